#include "session/MsTscEx.h"
#include "session/RdpView.h"
#include "session/engine/RdpMapping.h"
#include "tests/support/LoopbackServerTest.h"
#include "tests/support/SessionHost.h"
#include "tests/support/WestonServer.h"

#include <QPointer>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>

// What a user sees against a third-party server that builds its desktop at
// the size the client asks for (weston's RDP back-end): the picture fills
// the session's view to every edge, neither a corner of it nor stretched.
class TestWestonSession : public QObject
{
    Q_OBJECT

private:
    // Generous: CI shares two cores among several test programs.
    static constexpr int kTimeout = 30000;
    TLoopbackServerTest<TWestonServer> m_fixture;

    int AddMachine(const QString &name) { return AddLoopbackMachine(name, m_fixture.Server().Port()); }

    // The server's plain background, within what a lossy codec changes.
    bool IsBackground(QRgb pixel) const
    {
        const QColor expected = m_fixture.Server().Background();
        const QColor got(pixel);
        return std::abs(got.red() - expected.red()) <= 8 && std::abs(got.green() - expected.green()) <= 8
               && std::abs(got.blue() - expected.blue()) <= 8;
    }

    // Empty when area of the view's viewport (all of it when null) shows
    // the server's background at its four corners, the middle of each edge
    // and its centre; otherwise the first place that does not, for the
    // test's failure to name.
    QString Unfilled(TRdpView *view, QRect area = QRect()) const
    {
        const QImage image = view->viewport()->grab().toImage();
        if (area.isNull())
            area = image.rect();
        if (image.isNull() || area.width() < 100 || area.height() < 100 || !image.rect().contains(area))
            return QStringLiteral("no picture");
        const QPoint centre = area.center();
        const QPoint points[] = {area.topLeft(),
                                 area.topRight(),
                                 area.bottomLeft(),
                                 area.bottomRight(),
                                 {centre.x(), area.top()},
                                 {centre.x(), area.bottom()},
                                 {area.left(), centre.y()},
                                 {area.right(), centre.y()},
                                 centre};
        for (const QPoint point : points) {
            if (!IsBackground(image.pixel(point)))
                return QStringLiteral("%1,%2 of %3x%4 is %5")
                    .arg(point.x())
                    .arg(point.y())
                    .arg(image.width())
                    .arg(image.height())
                    .arg(QColor(image.pixel(point)).name());
        }
        return QString();
    }

    // Waits for area of the view to show the background to every edge.
    bool WaitFilled(TRdpView *view, QString &unfilled, const QRect &area = QRect()) const
    {
        return QTest::qWaitFor([&] { return (unfilled = Unfilled(view, area)).isEmpty(); }, kTimeout);
    }

private slots:
    void init()
    {
        if (!TWestonServer::Installed())
            QSKIP("weston is not installed");
        m_fixture.Start();
    }

    void cleanup() { m_fixture.Stop(); }

    // A docked tab gets a desktop of its own size, drawn 1:1 to every edge.
    // Shrunk, the session keeps the desktop this server gave it (it has no
    // display control) and stays connected; the whole desktop is shown
    // scaled down, its shape kept, centred.
    void dockedTabFillsItsPage()
    {
        TSessionHost host;
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        TMsRdpForm *form = host.Open(AddMachine(QStringLiteral("韦斯顿")));
        QVERIFY(form);
        TMsRdpClientEx *control = form->RDPClient();
        QVERIFY(TrustAndConnect(control, kTimeout));
        TRdpView *view = control->View();
        TRdpSession *session = control->Session();

        QString unfilled;
        QVERIFY2(WaitFilled(view, unfilled), qPrintable(unfilled));
        const QSize granted = session->DesktopSize();
        QCOMPARE(granted, RdpClampDesktopSize(control->size()));
        QCOMPARE(granted, control->size());
        QCOMPARE(view->viewport()->size(), control->size());
        QCOMPARE(view->Placement().target, QRect(QPoint(0, 0), granted));

        // Dragged smaller in steps faster than the resize delay.
        for (const QSize size : {QSize(950, 680), QSize(880, 640), QSize(800, 600)}) {
            host.window.resize(size);
            QTest::qWait(TMsRdpClientEx::ResizeDelayMs / 4);
        }
        // Time for a new size to be asked for and granted, which this
        // server cannot do: nothing to wait on.
        QTest::qWait(TMsRdpClientEx::ResizeDelayMs * 3);
        QCOMPARE(control->Connected(), short(1));
        QCOMPARE(session->DesktopSize(), granted);
        QVERIFY(view->SmartSizing());
        const QRect target = view->Placement().target;
        const QSize viewport = view->viewport()->size();
        QVERIFY2(target.width() == viewport.width() || target.height() == viewport.height(),
                 qPrintable(QStringLiteral("drawn at %1x%2").arg(target.width()).arg(target.height())));
        QVERIFY(std::abs(target.width() * granted.height() - target.height() * granted.width()) <= granted.width());
        QVERIFY(std::abs(target.center().x() - viewport.width() / 2) <= 1);
        QVERIFY(std::abs(target.center().y() - viewport.height() / 2) <= 1);
        QVERIFY2(WaitFilled(view, unfilled, target), qPrintable(unfilled));
    }

    // The stand-alone window asks for its control's size, or the screen's in
    // full screen, and the server's desktop of that size fills it.
    void standAloneFillsItsWindow_data()
    {
        QTest::addColumn<bool>("fullScreen");
        QTest::newRow("window") << false;
        QTest::newRow("full screen") << true;
    }

    void standAloneFillsItsWindow()
    {
        QFETCH(bool, fullScreen);
        TMsTscForm *form = ShowStandAlone(AddMachine(QStringLiteral("独立")), fullScreen);
        const QPointer<TMsTscForm> alive(form);
        const auto closeAtEnd = qScopeGuard([&alive] { delete alive.data(); });
        TMsRdpClientEx *control = form->MsTscAx();
        QVERIFY(control);
        QVERIFY(TrustAndConnect(control, kTimeout));

        // Full screen comes from the window system, in its own time.
        const QSize expected = fullScreen ? form->screen()->geometry().size() : QSize(1000, 700);
        TRdpView *view = control->View();
        (void)QTest::qWaitFor([&] { return view->viewport()->size() == expected; }, kTimeout);
        QCOMPARE(view->viewport()->size(), expected);
        QCOMPARE(control->Session()->DesktopSize(), RdpClampDesktopSize(expected));
        QString unfilled;
        QVERIFY2(WaitFilled(view, unfilled), qPrintable(unfilled));
    }
};

QTEST_MAIN(TestWestonSession)
#include "tst_westonsession.moc"
