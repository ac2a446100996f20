// The pure parts of the RDP engine: key and mouse translation, the settings
// handed to FreeRDP, and what an end code means.

#include "session/engine/RdpInput.h"
#include "session/engine/RdpMapping.h"
#include "session/engine/RdpSession.h"
#include "session/engine/RdpWarmUp.h"

#include <QDir>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <freerdp/error.h>
#include <freerdp/input.h>
#include <freerdp/primitives.h>
#include <freerdp/scancode.h>
#include <freerdp/settings.h>

#include <cstdlib>
#include <memory>

namespace {

struct TSettingsDeleter
{
    void operator()(rdpSettings *settings) const { freerdp_settings_free(settings); }
};
using TSettingsPtr = std::unique_ptr<rdpSettings, TSettingsDeleter>;

QString Text(const rdpSettings *settings, size_t id)
{
    const char *value = freerdp_settings_get_string(settings, id);
    return value ? QString::fromUtf8(value) : QString();
}

} // namespace

class TestRdpInput : public QObject
{
    Q_OBJECT

private slots:
    void nativeKeys_data()
    {
        QTest::addColumn<quint32>("native");
        QTest::addColumn<quint32>("scanCode");
        QTest::newRow("Escape") << 9u << 0x01u;
        QTest::newRow("A") << 38u << 0x1Eu;
        QTest::newRow("Return") << 36u << 0x1Cu;
        QTest::newRow("Control_L") << 37u << 0x1Du;
        QTest::newRow("Control_R") << 105u << 0x11Du;
        QTest::newRow("KP_Enter") << 104u << 0x11Cu;
        QTest::newRow("KP_1") << 87u << 0x4Fu;
        QTest::newRow("AltGr") << 108u << 0x138u;
        QTest::newRow("less/greater (102nd key)") << 94u << 0x56u;
        QTest::newRow("Up") << 111u << 0x148u;
        QTest::newRow("Delete") << 119u << 0x153u;
        QTest::newRow("Super_L") << 133u << 0x15Bu;
        QTest::newRow("Pause") << 127u << quint32(kRdpPauseKey);
        QTest::newRow("no native code") << 0u << 0u;
        QTest::newRow("beyond the table") << 300u << 0u;
    }

    void nativeKeys()
    {
        QFETCH(quint32, native);
        QFETCH(quint32, scanCode);
        QCOMPARE(RdpScanCodeFromNative(native), scanCode);
    }

    void qtKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("keypad");
        QTest::addColumn<quint32>("scanCode");
        QTest::newRow("a") << int(Qt::Key_A) << false << 0x1Eu;
        QTest::newRow("z") << int(Qt::Key_Z) << false << 0x2Cu;
        QTest::newRow("1") << int(Qt::Key_1) << false << 0x02u;
        QTest::newRow("0") << int(Qt::Key_0) << false << 0x0Bu;
        QTest::newRow("keypad 1") << int(Qt::Key_1) << true << 0x4Fu;
        QTest::newRow("keypad End (NumLock off)") << int(Qt::Key_End) << true << 0x4Fu;
        QTest::newRow("End") << int(Qt::Key_End) << false << 0x14Fu;
        QTest::newRow("Return") << int(Qt::Key_Return) << false << 0x1Cu;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << true << 0x11Cu;
        QTest::newRow("keypad /") << int(Qt::Key_Slash) << true << 0x135u;
        QTest::newRow("/") << int(Qt::Key_Slash) << false << 0x35u;
        QTest::newRow("Tab") << int(Qt::Key_Tab) << false << 0x0Fu;
        QTest::newRow("Backtab is Tab") << int(Qt::Key_Backtab) << false << 0x0Fu;
        QTest::newRow("Escape") << int(Qt::Key_Escape) << false << 0x01u;
        QTest::newRow("F12") << int(Qt::Key_F12) << false << 0x58u;
        QTest::newRow("Alt") << int(Qt::Key_Alt) << false << 0x38u;
        QTest::newRow("AltGr") << int(Qt::Key_AltGr) << false << 0x138u;
        QTest::newRow("Meta") << int(Qt::Key_Meta) << false << 0x15Bu;
        QTest::newRow("Left") << int(Qt::Key_Left) << false << 0x14Bu;
        QTest::newRow("Pause") << int(Qt::Key_Pause) << false << quint32(kRdpPauseKey);
        QTest::newRow("shifted symbol: no position") << int(Qt::Key_Exclam) << false << 0u;
        QTest::newRow("non-Latin: no position") << int(Qt::Key_Eacute) << false << 0u;
    }

    void qtKeys()
    {
        QFETCH(int, key);
        QFETCH(bool, keypad);
        QFETCH(quint32, scanCode);
        QCOMPARE(RdpScanCodeFromQtKey(key, keypad ? Qt::KeypadModifier : Qt::NoModifier), scanCode);
    }

    void mouseButtons_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("down");
        QTest::addColumn<int>("flags");
        QTest::addColumn<bool>("extended");
        QTest::newRow("left down") << int(Qt::LeftButton) << true << (PTR_FLAGS_BUTTON1 | PTR_FLAGS_DOWN) << false;
        QTest::newRow("left up") << int(Qt::LeftButton) << false << PTR_FLAGS_BUTTON1 << false;
        QTest::newRow("right down") << int(Qt::RightButton) << true << (PTR_FLAGS_BUTTON2 | PTR_FLAGS_DOWN) << false;
        QTest::newRow("middle up") << int(Qt::MiddleButton) << false << PTR_FLAGS_BUTTON3 << false;
        QTest::newRow("back down") << int(Qt::BackButton) << true << (PTR_XFLAGS_BUTTON1 | PTR_XFLAGS_DOWN) << true;
        QTest::newRow("forward up") << int(Qt::ForwardButton) << false << PTR_XFLAGS_BUTTON2 << true;
        QTest::newRow("unknown") << int(Qt::ExtraButton5) << true << 0 << false;
    }

    void mouseButtons()
    {
        QFETCH(int, button);
        QFETCH(bool, down);
        QFETCH(int, flags);
        QFETCH(bool, extended);
        bool isExtended = !extended;
        QCOMPARE(int(RdpMouseButtonFlags(Qt::MouseButton(button), down, &isExtended)), flags);
        QCOMPARE(isExtended, extended);
    }

    // Where a desktop lands in a view, and where a click in the view lands
    // on the desktop.
    void placement_data()
    {
        QTest::addColumn<QSize>("view");
        QTest::addColumn<QSize>("desktop");
        QTest::addColumn<bool>("smart");
        QTest::addColumn<QPoint>("scroll");
        QTest::addColumn<QRect>("target");
        QTest::addColumn<QPoint>("scrollMax");
        QTest::addColumn<QPointF>("click");
        QTest::addColumn<QPoint>("remote");
        const QSize xga(1024, 768);
        QTest::newRow("exact fit") << xga << xga << false << QPoint() << QRect(0, 0, 1024, 768) << QPoint()
                                   << QPointF(100.7, 50.2) << QPoint(100, 50);
        QTest::newRow("larger: scrolls, top-left first")
            << QSize(800, 600) << xga << false << QPoint() << QRect(0, 0, 1024, 768) << QPoint(224, 168)
            << QPointF(799, 599) << QPoint(799, 599);
        QTest::newRow("larger: scrolled to the far corner")
            << QSize(800, 600) << xga << false << QPoint(224, 168) << QRect(-224, -168, 1024, 768) << QPoint(224, 168)
            << QPointF(799, 599) << QPoint(1023, 767);
        QTest::newRow("larger: scroll beyond the end is clamped")
            << QSize(800, 600) << xga << false << QPoint(5000, -9) << QRect(-224, 0, 1024, 768) << QPoint(224, 168)
            << QPointF(0, 0) << QPoint(224, 0);
        QTest::newRow("smaller: centred") << QSize(1224, 868) << xga << false << QPoint(30, 30)
                                          << QRect(100, 50, 1024, 768) << QPoint() << QPointF(99, 50) << QPoint(0, 0);
        QTest::newRow("wider, lower: centred across, scrolled down")
            << QSize(1124, 600) << xga << false << QPoint(0, 10) << QRect(50, -10, 1024, 768) << QPoint(0, 168)
            << QPointF(1073.5, 0) << QPoint(1023, 10);
        QTest::newRow("smart: half size") << QSize(512, 384) << xga << true << QPoint() << QRect(0, 0, 512, 384)
                                          << QPoint() << QPointF(256, 192) << QPoint(512, 384);
        QTest::newRow("smart: bands left and right")
            << QSize(1000, 384) << xga << true << QPoint(7, 7) << QRect(244, 0, 512, 384) << QPoint()
            << QPointF(244 + 255.5, 100.25) << QPoint(511, 200);
        QTest::newRow("smart: bands top and bottom, a click in the band")
            << QSize(512, 584) << xga << true << QPoint() << QRect(0, 100, 512, 384) << QPoint() << QPointF(600, 20)
            << QPoint(1023, 0);
        QTest::newRow("smart: enlarged") << QSize(2048, 1536) << xga << true << QPoint() << QRect(0, 0, 2048, 1536)
                                         << QPoint() << QPointF(2047.9, 3) << QPoint(1023, 1);
        QTest::newRow("no desktop yet") << QSize(800, 600) << QSize() << false << QPoint() << QRect() << QPoint()
                                        << QPointF(10, 10) << QPoint();
    }

    void placement()
    {
        QFETCH(QSize, view);
        QFETCH(QSize, desktop);
        QFETCH(bool, smart);
        QFETCH(QPoint, scroll);
        QFETCH(QRect, target);
        QFETCH(QPoint, scrollMax);
        QFETCH(QPointF, click);
        QFETCH(QPoint, remote);
        const TRdpPlacement placement = RdpPlaceDesktop(view, desktop, smart, scroll);
        QCOMPARE(placement.target, target);
        QCOMPARE(placement.scrollMax, scrollMax);
        QCOMPARE(RdpMapToRemote(click, placement.target, desktop), remote);
    }

    // The host key's rules, fed one key at a time: Right Ctrl alone toggles
    // the grab, with another key it is a shortcut, and nothing of a
    // shortcut reaches the server (its releases neither).
    void hostKey_data()
    {
        QTest::addColumn<QList<int>>("keys"); // scan code, negative for a release
        QTest::addColumn<QList<int>>("actions");
        using A = TRdpHostAction;
        const int host = int(RDP_SCANCODE_RCONTROL), right = int(RDP_SCANCODE_RIGHT), pgUp = int(RDP_SCANCODE_PRIOR),
                  enter = int(RDP_SCANCODE_RETURN), padEnter = int(RDP_SCANCODE_RETURN_KP), f4 = int(RDP_SCANCODE_F4),
                  a = int(RDP_SCANCODE_KEY_A), leftCtrl = int(RDP_SCANCODE_LCONTROL), shift = int(RDP_SCANCODE_LSHIFT);
        const auto row = [](const char *name, QList<int> keys, QList<A> actions) {
            QList<int> codes;
            for (A action : actions)
                codes.append(int(action));
            QTest::newRow(name) << keys << codes;
        };
        row("alone", {host, -host}, {A::Swallow, A::ToggleGrab});
        row("held with auto-repeat, alone", {host, host, host, -host},
            {A::Swallow, A::Swallow, A::Swallow, A::ToggleGrab});
        row("Host+Right", {host, right, -right, -host}, {A::Swallow, A::NextTab, A::Swallow, A::Swallow});
        row("Host+PgUp, the host let go first", {host, pgUp, -host, -pgUp},
            {A::Swallow, A::PreviousTab, A::Swallow, A::Swallow});
        row("Host+Enter, Host+keypad Enter", {host, enter, -enter, padEnter, -host},
            {A::Swallow, A::ToggleFullScreen, A::Swallow, A::ToggleFullScreen, A::Swallow});
        row("Host+F4", {host, f4, -host}, {A::Swallow, A::CloseTab, A::Swallow});
        row("Host with another key does nothing", {host, a, -a, -host},
            {A::Swallow, A::Swallow, A::Swallow, A::Swallow});
        row("left Ctrl is an ordinary key", {leftCtrl, right, -right, -leftCtrl}, {A::Send, A::Send, A::Send, A::Send});
        row("a key held before the host key is released to the server", {shift, host, -shift, -host, a},
            {A::Send, A::Swallow, A::Send, A::ToggleGrab, A::Send});
    }

    void hostKey()
    {
        QFETCH(QList<int>, keys);
        QFETCH(QList<int>, actions);
        TRdpHostKey hostKey;
        QList<int> got;
        for (int key : keys)
            got.append(int(hostKey.Feed(quint32(std::abs(key)), key > 0)));
        QCOMPARE(got, actions);
    }

    void wheelFlags_data()
    {
        QTest::addColumn<int>("rotation");
        QTest::addColumn<bool>("horizontal");
        QTest::addColumn<int>("flags");
        QTest::newRow("one notch up") << 120 << false << (PTR_FLAGS_WHEEL | 0x78);
        QTest::newRow("one notch down") << -120 << false << (PTR_FLAGS_WHEEL | PTR_FLAGS_WHEEL_NEGATIVE | 0x88);
        QTest::newRow("right") << 120 << true << (PTR_FLAGS_HWHEEL | 0x78);
        QTest::newRow("left") << -120 << true << (PTR_FLAGS_HWHEEL | PTR_FLAGS_WHEEL_NEGATIVE | 0x88);
        QTest::newRow("largest up") << 255 << false << (PTR_FLAGS_WHEEL | 0xFF);
        QTest::newRow("largest down") << -256 << false << (PTR_FLAGS_WHEEL | PTR_FLAGS_WHEEL_NEGATIVE);
        QTest::newRow("too large is clamped") << 1000 << false << (PTR_FLAGS_WHEEL | 0xFF);
        QTest::newRow("-1") << -1 << false << (PTR_FLAGS_WHEEL | PTR_FLAGS_WHEEL_NEGATIVE | 0xFF);
    }

    void wheelFlags()
    {
        QFETCH(int, rotation);
        QFETCH(bool, horizontal);
        QFETCH(int, flags);
        QCOMPARE(int(RdpWheelFlags(rotation, horizontal)), flags);
    }

    // Touchpads send small steps: they add up to notches, nothing is sent
    // in between, and no event ever has flags 0.
    void wheelAccumulates()
    {
        TRdpWheel wheel;
        QVERIFY(wheel.Add(QPoint(0, 40)).isEmpty());
        QVERIFY(wheel.Add(QPoint(0, 40)).isEmpty());
        QCOMPARE(wheel.Add(QPoint(0, 50)), QList<quint16>{quint16(PTR_FLAGS_WHEEL | 0x78)});
        // 10 left over; three notches down at once come as three events
        const QList<quint16> down = wheel.Add(QPoint(0, -370));
        QCOMPARE(down.size(), 3);
        for (quint16 flags : down)
            QCOMPARE(int(flags), PTR_FLAGS_WHEEL | PTR_FLAGS_WHEEL_NEGATIVE | 0x88);
        // Qt's positive x is a turn to the left: negative for RDP
        QCOMPARE(wheel.Add(QPoint(120, 0)),
                 QList<quint16>{quint16(PTR_FLAGS_HWHEEL | PTR_FLAGS_WHEEL_NEGATIVE | 0x88)});
        QVERIFY(wheel.Add(QPoint(0, 0)).isEmpty());
        QVERIFY(!wheel.Add(QPoint(0, 1200)).contains(0));
    }

    void settingsMapping_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("expectedWidth");
        QTest::addColumn<int>("expectedHeight");
        QTest::addColumn<QString>("password");
        QTest::newRow("plain") << 1280 << 720 << 1280 << 720 << QStringLiteral("pw");
        QTest::newRow("odd width made even") << 1025 << 769 << 1024 << 769 << QString();
        QTest::newRow("too small") << 10 << 0 << 200 << 200 << QString();
        QTest::newRow("too large") << 20000 << 9000 << 8192 << 8192 << QString();
    }

    void settingsMapping()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, expectedWidth);
        QFETCH(int, expectedHeight);
        QFETCH(QString, password);
        QTemporaryDir config;
        TRdpSettings source;
        source.Server = QStringLiteral("rdp.example.test");
        source.Port = 3390;
        source.UserName = QStringLiteral("张三");
        source.Domain = QStringLiteral("CORP");
        source.Password = password;
        source.ConsoleSession = true;
        source.RedirectDrives = true;
        source.RedirectPrinters = false;
        source.RedirectSmartCards = true;
        source.RedirectClipboard = false;
        source.Compression = false;
        source.DesktopWidth = width;
        source.DesktopHeight = height;
        source.ColorDepth = 16;
        source.AcceptedFingerprint = QStringLiteral("sha256:ab:cd");
        source.ConfigPath = config.path();

        TSettingsPtr settings(freerdp_settings_new(0));
        QVERIFY(settings);
        rdpSettings *s = settings.get();
        QVERIFY(ApplyRdpSettings(s, source));

        QCOMPARE(Text(s, FreeRDP_ServerHostname), source.Server);
        QCOMPARE(freerdp_settings_get_uint32(s, FreeRDP_ServerPort), 3390u);
        QCOMPARE(Text(s, FreeRDP_Username), source.UserName);
        QCOMPARE(Text(s, FreeRDP_Domain), source.Domain);
        QCOMPARE(Text(s, FreeRDP_Password), password);
        QCOMPARE(bool(freerdp_settings_get_bool(s, FreeRDP_AutoLogonEnabled)), !password.isEmpty());
        QVERIFY(freerdp_settings_get_bool(s, FreeRDP_ConsoleSession));
        // Sharing local disks shares the home folder, never "*" (the root),
        // which FreeRDP would add for its own RedirectDrives.
        QVERIFY(freerdp_settings_get_bool(s, FreeRDP_DeviceRedirection));
        QVERIFY(!freerdp_settings_get_bool(s, FreeRDP_RedirectDrives));
        const auto *drive = reinterpret_cast<const RDPDR_DRIVE *>(freerdp_device_collection_find(s, "home"));
        QVERIFY(drive);
        QCOMPARE(QString::fromUtf8(drive->Path), QDir::homePath());
        QCOMPARE(freerdp_settings_get_uint32(s, FreeRDP_DeviceCount), 1u);
        QVERIFY(!freerdp_settings_get_bool(s, FreeRDP_RedirectPrinters));
        QVERIFY(freerdp_settings_get_bool(s, FreeRDP_RedirectSmartCards));
        QVERIFY(!freerdp_settings_get_bool(s, FreeRDP_RedirectClipboard));
        QVERIFY(!freerdp_settings_get_bool(s, FreeRDP_CompressionEnabled));
        QCOMPARE(int(freerdp_settings_get_uint32(s, FreeRDP_DesktopWidth)), expectedWidth);
        QCOMPARE(int(freerdp_settings_get_uint32(s, FreeRDP_DesktopHeight)), expectedHeight);
        QCOMPARE(freerdp_settings_get_uint32(s, FreeRDP_ColorDepth), 16u);
        QVERIFY(freerdp_settings_get_bool(s, FreeRDP_SupportDisplayControl));
        QVERIFY(freerdp_settings_get_uint32(s, FreeRDP_KeyboardLayout) != 0);
        QCOMPARE(Text(s, FreeRDP_ConfigPath), config.path());
        // The accepted fingerprint stays with the session, which decides:
        // FreeRDP would accept it silently on its own.
        QVERIFY(Text(s, FreeRDP_CertificateAcceptedFingerprints).isEmpty());
        QVERIFY(!Text(s, FreeRDP_ClientHostname).isEmpty());
    }

    // What the server is offered: at 32 bits the pipeline with the lossy
    // codecs unless lossless; below 32 bits neither, at the depth asked.
    // All local screens as the remote desktop's monitors: placed relative
    // to the primary one, unusable screens left out, one screen is no
    // change at all.
    void monitorLayout_data()
    {
        QTest::addColumn<QList<QRect>>("screens");
        QTest::addColumn<int>("primary");
        QTest::addColumn<QList<QRect>>("monitors"); // primary first
        const QRect hd(0, 0, 1920, 1080);
        QTest::newRow("one screen") << QList<QRect>{hd} << 0 << QList<QRect>{};
        QTest::newRow("primary on the left")
            << QList<QRect>{hd, QRect(1920, 0, 1280, 1024)} << 0 << QList<QRect>{hd, QRect(1920, 0, 1280, 1024)};
        QTest::newRow("primary on the right: the left one is negative")
            << QList<QRect>{QRect(0, 0, 1280, 1024), QRect(1280, 0, 1920, 1080)} << 1
            << QList<QRect>{hd, QRect(-1280, 0, 1280, 1024)};
        QTest::newRow("above and below") << QList<QRect>{QRect(0, 0, 1920, 1080), QRect(0, 1080, 1920, 1080)} << 1
                                         << QList<QRect>{hd, QRect(0, -1080, 1920, 1080)};
        QTest::newRow("a screen too small for RDP is left out")
            << QList<QRect>{hd, QRect(1920, 0, 150, 600), QRect(-800, 0, 800, 600)} << 0
            << QList<QRect>{hd, QRect(-800, 0, 800, 600)};
        QTest::newRow("only one usable screen") << QList<QRect>{hd, QRect(1920, 0, 100, 100)} << 0 << QList<QRect>{};
        QTest::newRow("no such primary") << QList<QRect>{hd, hd.translated(1920, 0)} << 2 << QList<QRect>{};
        QList<QRect> many;
        for (int i = 0; i < 20; ++i)
            many << QRect(i * 800, 0, 800, 600);
        QList<QRect> sixteen;
        for (int i = 0; i < 16; ++i)
            sixteen << QRect(i * 800, 0, 800, 600);
        QTest::newRow("at most sixteen") << many << 0 << sixteen;
    }

    void monitorLayout()
    {
        QFETCH(QList<QRect>, screens);
        QFETCH(int, primary);
        QFETCH(QList<QRect>, monitors);
        const QList<TRdpMonitor> layout = RdpMonitorLayout(screens, primary);
        QList<QRect> rects;
        for (const TRdpMonitor &monitor : layout) {
            QCOMPARE(monitor.Primary, rects.isEmpty());
            rects << monitor.Rect;
        }
        QCOMPARE(rects, monitors);
        if (layout.isEmpty())
            return;

        // What FreeRDP is handed: every monitor, the desktop their bounds.
        QTemporaryDir config;
        TRdpSettings source;
        source.Server = QStringLiteral("rdp.example.test");
        source.ConfigPath = config.path();
        source.Monitors = layout;
        TSettingsPtr settings(freerdp_settings_new(0));
        rdpSettings *s = settings.get();
        QVERIFY(ApplyRdpSettings(s, source));
        QVERIFY(freerdp_settings_get_bool(s, FreeRDP_UseMultimon));
        QCOMPARE(int(freerdp_settings_get_uint32(s, FreeRDP_MonitorCount)), layout.size());
        for (int i = 0; i < layout.size(); ++i) {
            const rdpMonitor &m = s->MonitorDefArray[i];
            QCOMPARE(QRect(m.x, m.y, m.width, m.height), layout[i].Rect);
            QCOMPARE(m.is_primary != 0, layout[i].Primary);
        }
        const QSize bounds = RdpMonitorBounds(layout).size();
        QCOMPARE(QSize(int(freerdp_settings_get_uint32(s, FreeRDP_DesktopWidth)),
                       int(freerdp_settings_get_uint32(s, FreeRDP_DesktopHeight))),
                 RdpClampDesktopSize(bounds));
    }

    void codecs_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("lossless");
        QTest::addColumn<quint32>("expectedDepth");
        QTest::addColumn<bool>("pipeline");
        QTest::addColumn<bool>("lossy");
        QTest::newRow("32 bits") << 32 << false << 32u << true << true;
        QTest::newRow("32 bits, lossless") << 32 << true << 32u << true << false;
        QTest::newRow("24 bits") << 24 << false << 24u << false << false;
        QTest::newRow("16 bits") << 16 << false << 16u << false << false;
        QTest::newRow("15 bits, lossless") << 15 << true << 15u << false << false;
        QTest::newRow("8 bits") << 8 << false << 8u << false << false;
        QTest::newRow("unknown depth counts as 32") << 12 << false << 32u << true << true;
        QTest::newRow("no depth counts as 32") << 0 << true << 32u << true << false;
    }

    void codecs()
    {
        QFETCH(int, depth);
        QFETCH(bool, lossless);
        QFETCH(quint32, expectedDepth);
        QFETCH(bool, pipeline);
        QFETCH(bool, lossy);
        QTemporaryDir config;
        TRdpSettings source;
        source.Server = QStringLiteral("rdp.example.test");
        source.ColorDepth = depth;
        source.Lossless = lossless;
        source.ConfigPath = config.path();
        TSettingsPtr settings(freerdp_settings_new(0));
        rdpSettings *s = settings.get();
        QVERIFY(ApplyRdpSettings(s, source));

        QCOMPARE(freerdp_settings_get_uint32(s, FreeRDP_ColorDepth), expectedDepth);
        QCOMPARE(bool(freerdp_settings_get_bool(s, FreeRDP_SupportGraphicsPipeline)), pipeline);
        // H.264 only where this build decodes it (Debian's does, through libavcodec).
        const bool h264 = lossy && RdpCanDecodeH264();
        QCOMPARE(bool(freerdp_settings_get_bool(s, FreeRDP_GfxH264)), h264);
        QCOMPARE(bool(freerdp_settings_get_bool(s, FreeRDP_GfxAVC444)), h264);
        QCOMPARE(bool(freerdp_settings_get_bool(s, FreeRDP_GfxAVC444v2)), h264);
        QCOMPARE(bool(freerdp_settings_get_bool(s, FreeRDP_RemoteFxCodec)), lossy);
        QCOMPARE(bool(freerdp_settings_get_bool(s, FreeRDP_GfxProgressive)), lossy);
    }

    // Without an H.264 decoder the rest of the lossy codecs is still offered.
    void codecsWithoutH264()
    {
        const TRdpCodecs codecs = RdpCodecsFor(32, false, false);
        QVERIFY(codecs.GraphicsPipeline);
        QVERIFY(!codecs.H264);
        QVERIFY(codecs.RemoteFx);
        QVERIFY(codecs.Progressive);
    }

    // Frames go through the processor's fast pixel routines, chosen without
    // FreeRDP's start-up timing (which could only have picked them).
    void fastPixelRoutines()
    {
        RdpPreparePrimitives();
        QCOMPARE(primitives_get_hints(), PRIMITIVES_ONLY_CPU);
#if defined(__x86_64__)
        // SSE2 is part of x86-64: its routines stand in for the plain ones.
        const primitives_t *chosen = primitives_get();
        const primitives_t *plain = primitives_get_generic();
        QVERIFY(chosen->set_8u != plain->set_8u);
        QVERIFY(chosen->alphaComp_argb != plain->alphaComp_argb);
#endif
    }

    // A second connect with other values leaves nothing of the first.
    void settingsMappingClearsOldValues()
    {
        TRdpSettings first;
        first.Server = QStringLiteral("a");
        first.UserName = QStringLiteral("u");
        first.Password = QStringLiteral("secret");
        first.AcceptedFingerprint = QStringLiteral("sha256:00");
        TSettingsPtr settings(freerdp_settings_new(0));
        QVERIFY(ApplyRdpSettings(settings.get(), first));
        TRdpSettings second;
        second.Server = QStringLiteral("b");
        QVERIFY(ApplyRdpSettings(settings.get(), second));
        QVERIFY(Text(settings.get(), FreeRDP_Username).isEmpty());
        QVERIFY(Text(settings.get(), FreeRDP_Password).isEmpty());
        QVERIFY(!freerdp_settings_get_bool(settings.get(), FreeRDP_AutoLogonEnabled));
        QVERIFY(Text(settings.get(), FreeRDP_CertificateAcceptedFingerprints).isEmpty());
    }

    void reasons_data()
    {
        using R = TRdpDisconnectReason;
        QTest::addColumn<quint32>("lastError");
        QTest::addColumn<quint32>("errorInfo");
        QTest::addColumn<bool>("wasConnected"); // got past freerdp_connect
        QTest::addColumn<bool>("sessionUp");    // a picture or the logon seen
        QTest::addColumn<R>("reason");
        QTest::newRow("cancelled") << quint32(FREERDP_ERROR_CONNECT_CANCELLED) << 0u << true << true << R::LocalUser;
        QTest::newRow("nothing listening")
            << quint32(FREERDP_ERROR_CONNECT_TRANSPORT_FAILED) << 0u << false << false << R::Refused;
        QTest::newRow("connect failed") << quint32(FREERDP_ERROR_CONNECT_FAILED) << 0u << false << false << R::Refused;
        QTest::newRow("TLS failed") << quint32(FREERDP_ERROR_TLS_CONNECT_FAILED) << 0u << false << false << R::Refused;
        QTest::newRow("link lost") << quint32(FREERDP_ERROR_CONNECT_TRANSPORT_FAILED) << 0u << true << true
                                   << R::Network;
        QTest::newRow("DNS") << quint32(FREERDP_ERROR_DNS_NAME_NOT_FOUND) << 0u << false << false << R::DnsFailure;
        QTest::newRow("DNS error") << quint32(FREERDP_ERROR_DNS_ERROR) << 0u << false << false << R::DnsFailure;
        QTest::newRow("no credentials") << quint32(FREERDP_ERROR_CONNECT_NO_OR_MISSING_CREDENTIALS) << 0u << false
                                        << false << R::CredentialsMissing;
        QTest::newRow("logon failure") << quint32(FREERDP_ERROR_CONNECT_LOGON_FAILURE) << 0u << false << false
                                       << R::AuthFailed;
        QTest::newRow("wrong password") << quint32(FREERDP_ERROR_CONNECT_WRONG_PASSWORD) << 0u << false << false
                                        << R::AuthFailed;
        QTest::newRow("auth failed") << quint32(FREERDP_ERROR_AUTHENTICATION_FAILED) << 0u << false << false
                                     << R::AuthFailed;
        QTest::newRow("account locked") << quint32(FREERDP_ERROR_CONNECT_ACCOUNT_LOCKED_OUT) << 0u << false << false
                                        << R::AuthFailed;
        QTest::newRow("post connect") << quint32(FREERDP_ERROR_POST_CONNECT_FAILED) << 0u << false << false
                                      << R::Internal;
        QTest::newRow("logoff (code)") << quint32(FREERDP_ERROR_RPC_INITIATED_LOGOFF) << 0u << true << true
                                       << R::RemoteLogoff;
        QTest::newRow("logoff by user (info)") << quint32(FREERDP_ERROR_CONNECT_TRANSPORT_FAILED)
                                               << quint32(ERRINFO_LOGOFF_BY_USER) << true << true << R::RemoteLogoff;
        QTest::newRow("admin disconnect")
            << quint32(FREERDP_ERROR_RPC_INITIATED_DISCONNECT) << 0u << true << true << R::RemoteDisconnect;
        QTest::newRow("disconnect by user (info)")
            << 0u << quint32(ERRINFO_RPC_INITIATED_DISCONNECT_BY_USER) << true << true << R::RemoteDisconnect;
        QTest::newRow("idle") << quint32(FREERDP_ERROR_IDLE_TIMEOUT) << 0u << true << true << R::Timeout;
        QTest::newRow("logon timeout (info)") << 0u << quint32(ERRINFO_LOGON_TIMEOUT) << false << false << R::Timeout;
        QTest::newRow("other connection") << quint32(FREERDP_ERROR_DISCONNECTED_BY_OTHER_CONNECTION) << 0u << true
                                          << true << R::ReplacedByOtherConnection;
        QTest::newRow("no license") << 0u << quint32(ERRINFO_LICENSE_NO_LICENSE) << false << false << R::Licensing;
        QTest::newRow("no remote connections (license)")
            << 0u << quint32(ERRINFO_LICENSE_NO_REMOTE_CONNECTIONS) << false << false << R::Licensing;
        QTest::newRow("denied") << 0u << quint32(ERRINFO_SERVER_DENIED_CONNECTION) << false << false << R::Refused;
        QTest::newRow("no info is no info")
            << quint32(FREERDP_ERROR_CONNECT_TRANSPORT_FAILED) << quint32(ERRINFO_NONE) << true << true << R::Network;
        QTest::newRow("closed without a word") << 0u << 0u << true << true << R::RemoteDisconnect;
        // A logoff or disconnect code before the session was up is a refusal.
        QTest::newRow("logoff before the session (info)")
            << quint32(FREERDP_ERROR_CONNECT_TRANSPORT_FAILED) << quint32(ERRINFO_LOGOFF_BY_USER) << false << false
            << R::Refused;
        QTest::newRow("logoff before the session (code)")
            << quint32(FREERDP_ERROR_RPC_INITIATED_LOGOFF) << 0u << false << false << R::Refused;
        // Connected, and the server logs off before any picture or logon.
        QTest::newRow("logoff right after connecting")
            << quint32(FREERDP_ERROR_CONNECT_TRANSPORT_FAILED) << quint32(ERRINFO_LOGOFF_BY_USER) << true << false
            << R::Refused;
        QTest::newRow("server gone right after connecting")
            << quint32(FREERDP_ERROR_CONNECT_TRANSPORT_FAILED) << 0u << true << false << R::Network;
        QTest::newRow("disconnect before the session")
            << 0u << quint32(ERRINFO_RPC_INITIATED_DISCONNECT_BY_USER) << false << false << R::Refused;
    }

    void reasons()
    {
        QFETCH(quint32, lastError);
        QFETCH(quint32, errorInfo);
        QFETCH(bool, wasConnected);
        QFETCH(bool, sessionUp);
        QFETCH(TRdpDisconnectReason, reason);
        QCOMPARE(RdpReasonFromError(lastError, errorInfo, wasConnected, sessionUp), reason);
    }

    // Which ends are won back by themselves, which failed attempts are
    // tried again, and how long each attempt waits.
    void reconnectRules_data()
    {
        using R = TRdpDisconnectReason;
        QTest::addColumn<TRdpDisconnectReason>("reason");
        QTest::addColumn<bool>("reconnect"); // a session that was up ended so
        QTest::addColumn<bool>("retry");     // an attempt failed so
        QTest::newRow("network dropped") << R::Network << true << true;
        QTest::newRow("server not back yet") << R::Refused << false << true;
        QTest::newRow("name not found yet") << R::DnsFailure << false << true;
        QTest::newRow("silent server") << R::ConnectTimeout << false << true;
        QTest::newRow("logoff") << R::RemoteLogoff << false << false;
        QTest::newRow("other connection") << R::ReplacedByOtherConnection << false << false;
        QTest::newRow("admin disconnect") << R::RemoteDisconnect << false << false;
        QTest::newRow("wrong password") << R::AuthFailed << false << false;
        QTest::newRow("certificate refused") << R::CertificateRejected << false << false;
        QTest::newRow("user's own end") << R::LocalUser << false << false;
    }
    void reconnectRules()
    {
        QFETCH(TRdpDisconnectReason, reason);
        QFETCH(bool, reconnect);
        QFETCH(bool, retry);
        QCOMPARE(IsReconnectable(reason), reconnect);
        QCOMPARE(IsRetryable(reason), retry);
    }

    void reconnectDelays()
    {
        const QList<int> delays = {1, 2, 4, 8, 10, 10, 10};
        for (int attempt = 1; attempt <= delays.size(); ++attempt)
            QCOMPARE(ReconnectDelaySeconds(attempt), delays[attempt - 1]);
        QCOMPARE(ReconnectDelaySeconds(20), 10);
    }

    // Every reason has its own short text.
    void reasonTexts()
    {
        QSet<QString> texts;
        for (int r = int(TRdpDisconnectReason::LocalUser); r <= int(TRdpDisconnectReason::Internal); ++r) {
            const QString text = ReasonText(TRdpDisconnectReason(r));
            QVERIFY(!text.isEmpty());
            texts.insert(text);
        }
        QCOMPARE(texts.size(), int(TRdpDisconnectReason::Internal) + 1);
        QCOMPARE(ReasonText(TRdpDisconnectReason::Refused), QString::fromUtf8("无法连接到服务器"));
        QCOMPARE(ReasonText(TRdpDisconnectReason::LocalUser), QString::fromUtf8("已断开连接"));
        QCOMPARE(ReasonText(TRdpDisconnectReason::ConnectTimeout), QString::fromUtf8("连接超时"));
    }
};

QTEST_MAIN(TestRdpInput)
#include "tst_rdpinput.moc"
