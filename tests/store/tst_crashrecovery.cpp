#include "store/DataAccess.h"
#include "store/DesUtils.h"
#include "store/SQLiteTable.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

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

QString NameOf(int generation) { return QStringLiteral("gen %1 ").arg(generation) + Filler; }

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
                           {qint64(m.CateID), qint64(m.OrderID), m.MachineName, m.ServerName, m.UserName,
                            m.PassWord, m.Domains, qint64(m.Width), qint64(m.Height), qint64(m.ColorDepth),
                            qint64(id)});
            }
            db.Commit();
        }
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
        {
            TDataAccess store(path, PassPhrase, CipherKey);
            store.Database().Execute("DELETE FROM machines");
            store.Database().Execute("DELETE FROM sqlite_sequence WHERE name='machines'");
            for (int id = 1; id <= MachineCount; ++id)
                store.InsertMachine(MachineOf(id, 0));
        }

        const int rounds = 40;
        int hotJournals = 0;
        int lastGeneration = 0;
        for (int round = 0; round < rounds; ++round) {
            QProcess writer;
            writer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--writer"), path});
            QVERIFY(writer.waitForStarted());
            QVERIFY(writer.waitForReadyRead(10000));
            QThread::msleep(QRandomGenerator::global()->bounded(20, 300));
            ::kill(pid_t(writer.processId()), SIGKILL);
            QVERIFY(writer.waitForFinished(10000));
            QCOMPARE(writer.exitStatus(), QProcess::CrashExit);

            const QString journal = path + QStringLiteral("-journal");
            if (QFile::exists(journal) && QFileInfo(journal).size() > 0)
                ++hotJournals;

            TDataAccess store(path, PassPhrase, CipherKey);
            QCOMPARE(store.Database().GetTable(QStringLiteral("PRAGMA integrity_check"))->FieldAsString(0),
                     QStringLiteral("ok"));
            QList<int> generations;
            for (int id = 1; id <= MachineCount; ++id) {
                const TMachine m = store.GetMachine(id);
                const int g = m.OrderID;
                const TMachine expected = MachineOf(id, g);
                if (m.MachineName != expected.MachineName || m.ServerName != expected.ServerName
                    || m.UserName != expected.UserName || m.PassWord != QStringLiteral("pw %1").arg(g)
                    || m.Domains != expected.Domains || m.Width != expected.Width || m.Height != expected.Height
                    || m.CateID != expected.CateID || m.ColorDepth != expected.ColorDepth)
                    QFAIL(qPrintable(QStringLiteral("round %1: machine %2 mixes generations").arg(round).arg(id)));
                generations << g;
            }
            // Rows are written in id order, one generation at a time.
            for (int i = 1; i < generations.size(); ++i) {
                QVERIFY2(generations[i] <= generations[i - 1] && generations[i] >= generations[0] - 1,
                         qPrintable(QStringLiteral("round %1: generations out of order").arg(round)));
            }
            QVERIFY(generations[0] >= lastGeneration); // nothing committed was lost
            lastGeneration = generations[0];
        }
        // Recovery wrote the journal's plain pages back enciphered.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("gen "));
        qInfo("%d of %d kills left a journal to recover; last generation %d", hotJournals, rounds, lastGeneration);
        QVERIFY(hotJournals > 0);
        QVERIFY(lastGeneration > 0);
    }
};

int main(int argc, char *argv[])
{
    if (argc == 3 && std::strcmp(argv[1], "--writer") == 0)
        return RunWriter(QString::fromLocal8Bit(argv[2]));
    QCoreApplication app(argc, argv);
    TestCrashRecovery test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_crashrecovery.moc"
