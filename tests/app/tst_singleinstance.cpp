#include "app/SingleInstance.h"
#include "tests/support/ModalDriver.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

// One copy per user: the second copy's notice and requests, and a crashed
// copy's socket taken over; with the real program as the other process.
class TestSingleInstance : public QObject
{
    Q_OBJECT

private:
    QString m_name;
    QTemporaryDir m_dir;

    // The real program, started as the first copy.
    std::unique_ptr<QProcess> StartProgram()
    {
        auto program = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TABDESK_DATA_DIR"), m_dir.path());
        env.insert(QStringLiteral("TABDESK_INSTANCE_NAME"), m_name);
        program->setProcessEnvironment(env);
        program->start(QStringLiteral(TABDESK_EXE), {});
        return program;
    }

    bool Listening() const
    {
        QLocalSocket socket;
        socket.connectToServer(TSingleInstance::DefaultName());
        return socket.waitForConnected(200);
    }

private slots:
    void initTestCase()
    {
        m_name = QStringLiteral("tabdesk-test-%1").arg(QCoreApplication::applicationPid());
        qputenv("TABDESK_INSTANCE_NAME", m_name.toUtf8());
    }

    void secondCopyRestoresAndNotifies()
    {
        QWidget window;
        window.showMinimized();
        TSingleInstance first;
        QVERIFY(first.Claim());
        first.SetMainWindow(&window);

        TSingleInstance second;
        QVERIFY(!second.Claim());
        TModalDriver driver;
        driver.Box();
        second.NotifyRunningCopy();
        QVERIFY(driver.Finished());
        QCOMPARE(driver.Titles, QStringList{QStringLiteral("提示")});
        QCOMPARE(driver.Texts, QStringList{QStringLiteral("当前程序已经运行!")});
        QCOMPARE(driver.Icons, QList<QMessageBox::Icon>{QMessageBox::Information});
        QTRY_VERIFY(!window.isMinimized());
    }

    void realProgramIsTheFirstCopy()
    {
        auto program = StartProgram();
        QVERIFY(program->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(Listening(), 10000);
        // The program created its database; a second copy would not get here.
        QTRY_VERIFY(QFile::exists(m_dir.filePath(QStringLiteral("tabdesk.db"))));
        TSingleInstance second;
        QVERIFY(!second.Claim());

        // A copy that dies leaves its socket behind; the next start takes it over.
        ::kill(pid_t(program->processId()), SIGKILL);
        QVERIFY(program->waitForFinished(5000));
        TSingleInstance next;
        QVERIFY(next.Claim());
    }
};

QTEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
