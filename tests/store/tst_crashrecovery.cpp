#include "store/DataAccess.h"
#include "store/DesUtils.h"
#include "store/SQLiteTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sqlite3.h>

#include <csignal>
#include <cstring>

// A writer killed in the middle of its transactions: the next open recovers
// through the journal and the page cipher, and no row is left half written.
namespace {

const QByteArray PassPhrase = QByteArrayLiteral("QMT-rWZKPOHaG7Bs");
const QByteArray CipherKey = QByteArrayLiteral("KQZ-wHt5PmXa2cLe");
constexpr int MachineCount = 60;
// Long names spread the rows over many pages, across the key table's wrap.
const QString Filler(400, u'x');

QString NameOf(int generation)
{
    return QStringLiteral("gen %1 ").arg(generation) + Filler;
}

// A row as generation g writes it: every field derives from g.
TMachine MachineOf(int id, int generation)
{
    TMachine m;
    m.MachineID = id;
    m.CateID = 1 + generation % 3;
    m.OrderID = generation;
    m.MachineName = NameOf(generation);
    m.ServerName = QStringLiteral("srv-%1:%2").arg(generation).arg(1000 + generation % 5000);
    m.UserName = QStringLiteral("user %1").arg(generation);
    m.PassWord = DesEncryptToHex("pw " + QByteArray::number(generation), CipherKey);
    m.Domains = QStringLiteral("domain %1").arg(generation);
    m.Width = generation;
    m.Height = generation + 1;
    m.ColorDepth = generation % 64;
    return m;
}

// The child: rewrites every machine, generation after generation, until it
// is killed. Odd generations update row by row (one transaction each), even
// ones all rows in one transaction.
int RunWriter(const QString &path)
{
    InitialiseSQLiteEngine();
    TDataAccess store(path, PassPhrase, CipherKey);
    int generation = store.GetMachine(1).OrderID;
    fputs("ready\n", stdout);
    fflush(stdout);
    for (;;) {
        ++generation;
        if (generation % 2) {
            for (int id = 1; id <= MachineCount; ++id)
                store.UpdateMachine(MachineOf(id, generation));
        } else {
            TSQLiteDatabase &db = store.Database();
            db.BeginTransaction();
            for (int id = 1; id <= MachineCount; ++id) {
                const TMachine m = MachineOf(id, generation);
                db.Execute("UPDATE machines SET CateID=?,OrderID=?,MachineName=?,ServerName=?,UserName=?,"
                           "PassWord=?,Domains=?,Width=?,Height=?,ColorDepth=? WHERE MachineID=?",
                           {qint64(m.CateID), qint64(m.OrderID), m.MachineName, m.ServerName, m.UserName, m.PassWord,
                            m.Domains, qint64(m.Width), qint64(m.Height), qint64(m.ColorDepth), qint64(id)});
            }
            db.Commit();
        }
    }
}

// Kills a writer at a random moment of its work.
bool KillWriterAtRandom(const QString &path)
{
    QProcess writer;
    writer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--writer"), path});
    if (!writer.waitForStarted() || !writer.waitForReadyRead(10000))
        return false;
    QThread::msleep(QRandomGenerator::global()->bounded(20, 300));
    ::kill(pid_t(writer.processId()), SIGKILL);
    return writer.waitForFinished(10000) && writer.exitStatus() == QProcess::CrashExit;
}

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A journal the engine will roll back: it starts with the journal's magic
// (a finished one is deleted or has its header zeroed).
bool HasHotJournal(const QString &path)
{
    return ReadAll(path + QStringLiteral("-journal")).startsWith("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7");
}

// Opens the file after a kill: empty when every row is whole and the rows
// stand in the order they are written; generation is machine 1's.
QString Recovered(const QString &path, int &generation)
{
    TDataAccess store(path, PassPhrase, CipherKey);
    if (store.Database().GetTable(QStringLiteral("PRAGMA integrity_check"))->FieldAsString(0) != u"ok")
        return QStringLiteral("integrity check failed");
    QList<int> generations;
    for (int id = 1; id <= MachineCount; ++id) {
        const TMachine m = store.GetMachine(id);
        const int g = m.OrderID;
        const TMachine expected = MachineOf(id, g);
        if (m.MachineName != expected.MachineName || m.ServerName != expected.ServerName
            || m.UserName != expected.UserName || m.PassWord != QStringLiteral("pw %1").arg(g)
            || m.Domains != expected.Domains || m.Width != expected.Width || m.Height != expected.Height
            || m.CateID != expected.CateID || m.ColorDepth != expected.ColorDepth)
            return QStringLiteral("machine %1 mixes generations").arg(id);
        generations << g;
    }
    // Rows are written in id order, one generation at a time.
    for (int i = 1; i < generations.size(); ++i) {
        if (generations[i] > generations[i - 1] || generations[i] < generations[0] - 1)
            return QStringLiteral("generations out of order");
    }
    generation = generations[0];
    return {};
}

void FillMachines(const QString &path)
{
    TDataAccess store(path, PassPhrase, CipherKey);
    store.Database().Execute("DELETE FROM machines");
    store.Database().Execute("DELETE FROM sqlite_sequence WHERE name='machines'");
    for (int id = 1; id <= MachineCount; ++id)
        store.InsertMachine(MachineOf(id, 0));
}

// The child of the first-start test: creates databases in fresh folders of
// dir, one after another, until it is killed.
int RunCreator(const QString &dir)
{
    InitialiseSQLiteEngine();
    fputs("ready\n", stdout);
    fflush(stdout);
    for (int i = 0;; ++i) {
        const QString folder = QStringLiteral("%1/%2").arg(dir).arg(i);
        QDir().mkpath(folder);
        TDataAccess store(folder + QStringLiteral("/tabdesk.db"), PassPhrase, CipherKey);
        fputs("made\n", stdout);
        fflush(stdout);
    }
}

} // namespace

class TestCrashRecovery : public QObject
{
    Q_OBJECT

private slots:
    void killedWriterLosesNothing()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("tabdesk.db"));
        InitialiseSQLiteEngine();
        FillMachines(path);

        const int rounds = 40;
        int hotJournals = 0;
        int lastGeneration = 0;
        for (int round = 0; round < rounds; ++round) {
            QVERIFY(KillWriterAtRandom(path));
            if (HasHotJournal(path))
                ++hotJournals;

            int generation = 0;
            const QString fault = Recovered(path, generation);
            QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("round %1: %2").arg(round).arg(fault)));
            QVERIFY(generation >= lastGeneration); // nothing committed was lost
            lastGeneration = generation;
        }
        // Recovery wrote the journal's plain pages back enciphered.
        QVERIFY(!ReadAll(path).contains("gen "));
        qInfo("%d of %d kills left a journal to recover; last generation %d", hotJournals, rounds, lastGeneration);
        QVERIFY(hotJournals > 0);
        QVERIFY(lastGeneration > 0);
    }

    // A first start killed at any moment leaves either no database (the next
    // start builds one) or a whole one, never a half-made file that would
    // be used for ever.
    void killedFirstStartLeavesNoHalfMadeDatabase()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        InitialiseSQLiteEngine();
        for (int round = 0; round < 5; ++round) {
            const QString roundDir = dir.filePath(QString::number(round));
            QVERIFY(QDir().mkpath(roundDir));
            QProcess creator;
            creator.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--creator"), roundDir});
            QVERIFY(creator.waitForStarted());
            // Killed somewhere in the making of a later database, however
            // slow the machine: after the first is whole.
            QByteArray output;
            while (!output.contains("made") && creator.waitForReadyRead(30000))
                output += creator.readAllStandardOutput();
            QVERIFY(output.contains("made"));
            QThread::msleep(QRandomGenerator::global()->bounded(0, 60));
            ::kill(pid_t(creator.processId()), SIGKILL);
            QVERIFY(creator.waitForFinished(10000));
        }
        int whole = 0;
        QDirIterator files(dir.path(), {QStringLiteral("tabdesk.db")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            if (QFileInfo(path).size() == 0)
                continue; // counts as missing
            TSQLiteDatabase db(path, PassPhrase);
            auto count = [&](const char *table) {
                return db.GetTable(QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table)))
                    ->FieldAsInt64(0);
            };
            QVERIFY2(count("category") == 3 && count("machines") == 2 && count("userconf") == 1, qPrintable(path));
            ++whole;
        }
        QVERIFY(whole > 0);
    }

    // A start under another pass phrase (a launcher that lost the variable)
    // must not roll the journal back through the wrong key table.
    void wrongPassPhraseLeavesHotJournalAlone()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("tabdesk.db"));
        const QString journal = path + QStringLiteral("-journal");
        InitialiseSQLiteEngine();
        FillMachines(path);
        for (int round = 0; round < 60 && !HasHotJournal(path); ++round)
            QVERIFY(KillWriterAtRandom(path));
        QVERIFY2(HasHotJournal(path), "no kill left a hot journal");

        const QByteArray file = ReadAll(path);
        const QByteArray journalBytes = ReadAll(journal);
        for (const QByteArray &wrong : {QByteArrayLiteral("another pass phrase"), QByteArray()}) {
            try {
                TDataAccess store(path, wrong, CipherKey);
                store.GetMachineList(0); // what the navigator does first
                QFAIL("opened under a wrong pass phrase");
            } catch (const ESQLException &e) {
                QCOMPARE(e.ErrorCode, SQLITE_NOTADB);
                QCOMPARE(e.Message(), QStringLiteral("数据库密码不正确，文件未被修改。"));
            }
            QCOMPARE(ReadAll(path), file);
            QCOMPARE(ReadAll(journal), journalBytes);
        }
        int generation = 0;
        const QString fault = Recovered(path, generation);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QVERIFY(!HasHotJournal(path));
    }
};

int main(int argc, char *argv[])
{
    if (argc == 3 && std::strcmp(argv[1], "--writer") == 0)
        return RunWriter(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "--creator") == 0)
        return RunCreator(QString::fromLocal8Bit(argv[2]));
    QCoreApplication app(argc, argv);
    TestCrashRecovery test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_crashrecovery.moc"
