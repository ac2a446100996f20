#include "session/ConnectionBar.h"
#include "session/DockUtils.h"
#include "session/MsTscEx.h"
#include "session/RdpView.h"
#include "session/engine/RdpMapping.h"
#include "session/frmMsRdp.h"
#include "tests/support/MainWindowClose.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/RecordingServerTest.h"
#include "tests/support/SessionHost.h"
#include "ui/frmMachine.h"
#include "ui/frmMain.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QTabBar>
#include <QTest>
#include <QTimer>

// A docked session goes full screen from the main window (View menu, the
// tab's context menu), on the window's screen, with the desktop following;
// the connection bar slides away and comes back at the top edge; 还原 puts
// the session back into its tab at the tab's size. Against our own small
// server, which grants and records every size it is asked for.
class TestFullScreen : public QObject
{
    Q_OBJECT

private:
    static constexpr int kTimeout = 20000;
    TRecordingServerTest m_fixture;

    int AddMachine() { return AddLoopbackMachine(QStringLiteral("全屏"), m_fixture.Server().Port()); }

    // Opens the machine in a tab of the main window and waits for its session.
    static TMsRdpClientEx *OpenConnected(TMainForm &form, int id)
    {
        form.MachineForm->UpdateMachineList();
        form.MachineForm->OpenMachine(QStringLiteral("全屏"), id);
        auto *rdp = form.RDPageControl->currentWidget()->findChild<TMsRdpForm *>();
        if (!rdp || !TrustAndConnect(rdp->RDPClient(), kTimeout))
            return nullptr;
        return rdp->RDPClient();
    }

    QList<QRect> LastLayout() const
    {
        const QList<QList<QRect>> layouts = m_fixture.Server().MonitorLayouts();
        return layouts.isEmpty() ? QList<QRect>() : layouts.last();
    }

    static QList<QRect> Desktop(const QSize &size) { return {QRect(QPoint(0, 0), RdpClampDesktopSize(size))}; }

    // Full screen on the main window's screen, and the desktop at its size.
    void VerifyFullScreen(TMainForm &form, TMsRdpClientEx *control)
    {
        QTRY_VERIFY_WITH_TIMEOUT(control->isWindow() && control->isFullScreen(), kTimeout);
        QVERIFY(control->FullScreen());
        const QRect screen = form.screen()->geometry();
        QTRY_COMPARE_WITH_TIMEOUT(control->geometry(), screen, kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(LastLayout(), Desktop(screen.size()), kTimeout);
    }

    // 还原: back in its tab, which is current, at the tab's size.
    void VerifyBackInItsTab(TMainForm &form, TMsRdpClientEx *control, QWidget *page)
    {
        QTRY_VERIFY_WITH_TIMEOUT(!control->isWindow(), kTimeout);
        QVERIFY(!control->FullScreen());
        QCOMPARE(control->window(), &form);
        QVERIFY(page->isAncestorOf(control));
        QCOMPARE(form.RDPageControl->currentWidget(), page);
        QTRY_COMPARE_WITH_TIMEOUT(LastLayout(), Desktop(control->size()), kTimeout);
        QVERIFY(control->size() != form.screen()->geometry().size()); // a layout of its own
        // Typing goes on where it left off: the view has the keyboard again.
        QTRY_COMPARE(QApplication::focusWidget(), control->View());
        QTRY_VERIFY(control->View()->KeyboardGrabbed());
    }

private slots:
    void init() { m_fixture.Start(); }
    void cleanup() { m_fixture.Stop(); }

    void fromTheViewMenuAndTheTab()
    {
        TMainForm form;
        form.ShowAtStart();
        form.resize(1000, 700);
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const int id = AddMachine();

        // No session in the current tab: nothing to show full screen.
        emit form.ViewMenu->aboutToShow();
        QVERIFY(!form.mnuViewFullScreen->isEnabled());

        TMsRdpClientEx *control = OpenConnected(form, id);
        QVERIFY(control);
        QWidget *page = form.RDPageControl->currentWidget();
        QTRY_VERIFY_WITH_TIMEOUT(m_fixture.Server().DisplayControlReady(), kTimeout);

        // From the View menu.
        emit form.ViewMenu->aboutToShow();
        QVERIFY(form.mnuViewFullScreen->isEnabled());
        form.mnuViewFullScreen->trigger();
        VerifyFullScreen(form, control);
        QCOMPARE(QApplication::focusWidget(), control->View());

        // The bar slides away unless pinned, and the top edge brings it back.
        TConnectionBar *bar = control->ConnectionBar();
        QVERIFY(bar && bar->IsOut());
        // Beside the bar and on the strip of it left in sight.
        for (const int x : {5, control->width() / 2}) {
            QTRY_VERIFY_WITH_TIMEOUT(!bar->IsOut(), TConnectionBar::HideDelayMs * 3);
            QTest::qWait(500); // slid all the way
            QTest::mouseMove(control, QPoint(x, 0));
            QTRY_VERIFY2(bar->IsOut(), qPrintable(QStringLiteral("pointer at %1, 0").arg(x)));
            QTest::mouseMove(control, QPoint(x, control->height() / 2));
        }

        emit bar->restoreClicked();
        VerifyBackInItsTab(form, control, page);

        // From the tab's context menu, with another tab current.
        OpenFormInTab([](QWidget *owner) { return new TForm(owner); }, form.RDPageControl, QStringLiteral("另一页"), 5);
        QVERIFY(form.RDPageControl->currentWidget() != page);
        QTimer::singleShot(100, &form, [] {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                QTest::keyClick(menu, Qt::Key_Down);
                QTest::keyClick(menu, Qt::Key_Return);
            }
        });
        QTabBar *tabs = form.RDPageControl->tabBar();
        emit tabs->customContextMenuRequested(tabs->tabRect(form.RDPageControl->indexOf(page)).center());
        VerifyFullScreen(form, control);

        emit control->ConnectionBar()->restoreClicked();
        VerifyBackInItsTab(form, control, page);
        CloseMainWindow(form);
    }

    // The connection bar's close puts the session back into its tab and
    // closes the tab as its close button does: after the question, and
    // not when the answer is Cancel.
    void closeFromTheConnectionBar()
    {
        TMainForm form;
        form.ShowAtStart();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const int id = AddMachine();
        const QPointer<TMsRdpClientEx> control = OpenConnected(form, id);
        QVERIFY(control);
        const QPointer<QWidget> page = form.RDPageControl->currentWidget();
        for (const QMessageBox::StandardButton answer : {QMessageBox::Cancel, QMessageBox::Ok}) {
            form.mnuViewFullScreen->trigger();
            VerifyFullScreen(form, control);
            TModalDriver driver(kTimeout);
            driver.Box(answer);
            emit control->ConnectionBar()->closeClicked(); // asks once the click is over
            QTRY_VERIFY_WITH_TIMEOUT(driver.Finished(), kTimeout);
            QCOMPARE(driver.Texts, QStringList{QStringLiteral("确定要关闭当前窗口吗?")});
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            if (answer == QMessageBox::Cancel) {
                QVERIFY(page && control && page->isAncestorOf(control));
                QCOMPARE(control->Connected(), short(1));
            }
        }
        QVERIFY(!page && !control);
        QCOMPARE(form.RDPageControl->count(), 0);
        CloseMainWindow(form);
    }
};

QTEST_MAIN(TestFullScreen)
#include "tst_fullscreen.moc"
