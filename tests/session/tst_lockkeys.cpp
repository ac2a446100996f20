#include "session/LocalKeyboard.h"
#include "session/RdpView.h"
#include "tests/support/ClientDisplay.h"
#include "tests/support/RecordingServerTest.h"
#include "tests/support/SessionHost.h"

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QTest>

#include <freerdp/input.h>

#include <cstdio>

// The lock keys of the local keyboard in a session: whenever the session
// gets the keyboard, the server learns the Caps, Num and Scroll Lock states,
// also when they changed while another window had the keyboard. Runs on an
// Xvfb of its own (the states are the X server's keyboard lamps), against
// our own small RDP server, which records every synchronize event.
class TestLockKeys : public QObject
{
    Q_OBJECT

private:
    static constexpr int kTimeout = 20000;
    TRecordingServerTest m_fixture;

    // Key presses as the X server gets them from a keyboard (XTest), so
    // that its lamps change, to whichever window has the keyboard.
    static bool PressOnKeyboard(const QStringList &keys)
    {
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"), QStringList{QStringLiteral("key")} + keys);
        return xdotool.waitForFinished(10000) && xdotool.exitCode() == 0;
    }

    static bool Activate(QWidget *window)
    {
        window->activateWindow();
        return QTest::qWaitForWindowActive(window);
    }

private slots:
    void init() { m_fixture.Start(); }
    void cleanup() { m_fixture.Stop(); }

    void statesFollowTheKeyboard()
    {
        TRecordingServer &server = m_fixture.Server();
        TSessionHost host;
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        QVERIFY(Activate(&host.window));
        TMsRdpForm *form = host.Open(AddLoopbackMachine(QStringLiteral("锁定键"), server.Port()));
        TMsRdpClientEx *control = form->RDPClient();
        QVERIFY(TrustAndConnect(control, kTimeout));
        TRdpView *view = control->View();
        QTRY_COMPARE(QApplication::focusWidget(), view);

        // Connected with the keyboard: the states as they are, none lit.
        QVERIFY(LocalLockKeys().has_value());
        QVERIFY(!LocalLockKeys()->caps && !LocalLockKeys()->num);
        QTRY_VERIFY_WITH_TIMEOUT(!server.Syncs().isEmpty(), kTimeout);
        QCOMPARE(server.Syncs().last(), 0u);

        // Caps Lock and Num Lock pressed while another window has the
        // keyboard: nothing reaches the session then, the states do when
        // it gets the keyboard back; and so do they when both go off again.
        QLineEdit elsewhere;
        elsewhere.show();
        for (const quint32 expected : {quint32(KBD_SYNC_CAPS_LOCK | KBD_SYNC_NUM_LOCK), 0u}) {
            QVERIFY(Activate(&elsewhere));
            const QList<int> keys = server.Keys();
            const qsizetype syncs = server.Syncs().size();
            QVERIFY(PressOnKeyboard({QStringLiteral("Caps_Lock"), QStringLiteral("Num_Lock")}));
            QTRY_COMPARE(RdpSyncFlags(LocalLockKeys().value_or(TRdpLockKeys())), expected);
            QTest::qWait(200);
            QCOMPARE(server.Keys(), keys);

            QVERIFY(Activate(&host.window));
            QTRY_COMPARE(QApplication::focusWidget(), view);
            QTRY_VERIFY_WITH_TIMEOUT(server.Syncs().size() > syncs, kTimeout);
            QCOMPARE(server.Syncs().last(), expected);
        }
    }
};

int main(int argc, char *argv[])
{
    TClientDisplay display;
    if (!UseOwnXDisplay(display)) {
        std::fprintf(stderr, "tst_lockkeys: Xvfb did not start\n");
        return 1;
    }
    QApplication app(argc, argv);
    TestLockKeys test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lockkeys.moc"
