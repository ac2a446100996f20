#include "session/MsTscEx.h"

#include "session/engine/CertificateStore.h"
#include "session/ConnectionBar.h"
#include "session/DockUtils.h"
#include "session/PromptPanel.h"
#include "session/engine/RdpMapping.h"
#include "session/RdpView.h"
#include "session/SessionOverlay.h"
#include "session/StatusLine.h"
#include "store/TextUtils.h"
#include "ui/settings/IniFile.h"
#include "ui/settings/SettingsKeys.h"

#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace {

const TControlData ControlDataRecords[] = {
    {1, "{A41A4187-5A86-4E26-B40A-856F9035D9CB}", "MsTscAxNotSafeForScripting"},
    {2, "{3523C2FB-4031-44E4-9A3B-F1E94986EE7F}", "MsRdpClient2NotSafeForScripting"},
    {4, "{6AE29350-321B-42BE-BBE5-12FB5270C0DE}", "MsRdpClient4NotSafeForScripting"},
    {6, "{D2EA46A7-C2BF-426B-AF24-E19C44456399}", "MsRdpClient6NotSafeForScripting"},
    {7, "{54D38BF7-B1EF-4479-9674-1BD6EA465258}", "MsRdpClient7NotSafeForScripting"},
};

} // namespace

const TControlData &ControlDataFor(int msTscVersion)
{
    for (const TControlData &record : ControlDataRecords) {
        if (record.Generation == msTscVersion)
            return record;
    }
    return ControlDataRecords[1];
}

// ------------------------------------------------------------ advanced settings

void TMsRdpClientExAdvancedSettings::put_Compress(int value)
{
    m_control.m_settings.Compression = value != 0;
}

void TMsRdpClientExAdvancedSettings::put_AcceleratorPassthrough(int)
{
    // Key combinations always go to the remote desktop while the view has
    // the focus; nothing to switch.
}

void TMsRdpClientExAdvancedSettings::put_RDPPort(int value)
{
    if (value > 0 && value <= 65535)
        m_control.m_settings.Port = quint32(value);
}

void TMsRdpClientExAdvancedSettings::put_DisableCtrlAltDel(int)
{
    // The Windows control showed its own Ctrl+Alt+Del screen unless told
    // not to; this one never does.
}

void TMsRdpClientExAdvancedSettings::put_ConnectToServerConsole(bool value)
{
    m_control.m_settings.ConsoleSession = value;
}

void TMsRdpClientExAdvancedSettings::put_SmartSizing(bool value)
{
    m_control.m_smartSizing = value;
    if (m_control.m_view)
        m_control.m_view->SetSmartSizing(value);
}

void TMsRdpClientExAdvancedSettings::put_ClearTextPassword(QString &value)
{
    WipeSecret(m_control.m_settings.Password);
    m_control.m_settings.Password = QString(value.constData(), value.size()); // a deep copy
    WipeSecret(value);
}

void TMsRdpClientExAdvancedSettings::put_DisplayConnectionBar(bool value)
{
    m_control.m_displayConnectionBar = value;
}

void TMsRdpClientExAdvancedSettings::put_RedirectDrives(bool value)
{
    m_control.m_settings.RedirectDrives = value;
}

void TMsRdpClientExAdvancedSettings::put_RedirectPrinters(bool value)
{
    m_control.m_settings.RedirectPrinters = value;
}

void TMsRdpClientExAdvancedSettings::put_RedirectSmartCards(bool value)
{
    m_control.m_settings.RedirectSmartCards = value;
}

void TMsRdpClientExAdvancedSettings::put_ConnectToAdministerServer(bool value)
{
    // FreeRDP's console switch is also its /admin switch.
    m_control.m_settings.ConsoleSession = m_control.m_settings.ConsoleSession || value;
}

// ---------------------------------------------------------------- the control

TMsRdpClientEx::TMsRdpClientEx(QWidget *parent)
    : QWidget(parent)
    , m_advancedSettings(*this)
    , m_resizeTimer(new QTimer(this))
{
    // A window dragged to a new size sends one layout, when it stops.
    m_resizeTimer->setSingleShot(true);
    m_resizeTimer->setInterval(ResizeDelayMs);
    connect(m_resizeTimer, &QTimer::timeout, this, [this] {
        // Also with smart sizing: a server that follows makes scaling
        // needless, one that does not is scaled.
        // A desktop over several screens keeps the layout it connected with.
        if (m_session && m_session->IsConnected() && !SpansScreens())
            m_session->SetDisplaySize(size());
    });
    setObjectName(QStringLiteral("MsRdpClient"));
    const TIniFile ini(SettingsFileName());
    m_controlVersion = ReadSetting(ini, SettingsKeys::MsTscVersion);
    m_settings.Lossless = ReadFlag(ini, SettingsKeys::Lossless);
    m_connectClock = new QTimer(this);
    m_connectClock->setInterval(1000);
    connect(m_connectClock, &QTimer::timeout, this, &TMsRdpClientEx::ConnectTick);
    m_reconnectTimer = new QTimer(this);
    m_reconnectTimer->setSingleShot(true);
    connect(m_reconnectTimer, &QTimer::timeout, this, &TMsRdpClientEx::Reconnect);
    m_controlData = &ControlDataFor(m_controlVersion);
    SetDesktopSize(0, 0);
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
}

TMsRdpClientEx::~TMsRdpClientEx()
{
    WipeSecret(m_settings.Password);
    WipeSecret(m_reconnectSettings.Password);
    WipeSecret(m_reconnectSettings.AutoReconnectCookie);
    if (m_session) {
        // The session goes with the control; it reports nothing more to a
        // window that is being disposed of.
        m_session->disconnect(this);
        delete m_session;
        m_session = nullptr;
    }
}

void TMsRdpClientEx::SetDesktopSize(int width, int height)
{
    m_settings.DesktopWidth = width;
    m_settings.DesktopHeight = height;
}

short TMsRdpClientEx::Connected() const
{
    return m_connected ? 1 : 0;
}

int TMsRdpClientEx::DiscReasonFor(TRdpDisconnectReason reason)
{
    switch (reason) {
    case TRdpDisconnectReason::LocalUser: return 0x1;
    case TRdpDisconnectReason::RemoteLogoff: return 0x2;
    case TRdpDisconnectReason::RemoteDisconnect: return 0x3;
    case TRdpDisconnectReason::DnsFailure: return 0x104;
    case TRdpDisconnectReason::Refused: return 0x204;
    case TRdpDisconnectReason::Network: return 0x904;
    case TRdpDisconnectReason::Timeout: return 0x108;
    case TRdpDisconnectReason::CertificateRejected: return 0xB09;
    case TRdpDisconnectReason::AuthFailed: return 0x807;
    case TRdpDisconnectReason::CredentialsMissing: return 0x808;
    case TRdpDisconnectReason::ReplacedByOtherConnection: return 0x409;
    case TRdpDisconnectReason::Licensing: return 0x10C;
    case TRdpDisconnectReason::ConnectTimeout: return 0x108;
    case TRdpDisconnectReason::Internal: return 0x408;
    }
    return 0x408;
}

void TMsRdpClientEx::Connect()
{
    if ((m_session && m_session->IsActive()) || IsReconnecting())
        return;
    TRdpSettings settings = m_settings;
    WipeSecret(m_settings.Password);
    // The size asked for is the control's own, as laid out by now (the
    // session windows show it and lay it out before they connect).
    QScreen *screen = window()->screen() ? window()->screen() : QGuiApplication::primaryScreen();
    const QSize own = size().isEmpty() ? QSize(1024, 768) : size();
    const QSize fallback = m_fullScreen ? screen->geometry().size() : own;
    if (settings.DesktopWidth <= 0)
        settings.DesktopWidth = fallback.width();
    if (settings.DesktopHeight <= 0)
        settings.DesktopHeight = fallback.height();
    // In full screen on several screens, if asked: one remote monitor each.
    m_spannedScreens = QRect();
    if (m_fullScreen && m_multimon) {
        QList<QRect> screens;
        for (const QScreen *each : QGuiApplication::screens())
            screens << each->geometry();
        settings.Monitors = RdpMonitorLayout(screens, int(QGuiApplication::screens().indexOf(screen)));
        if (!settings.Monitors.isEmpty()) {
            const QRect bounds = RdpMonitorBounds(settings.Monitors);
            m_spannedScreens = bounds.translated(screen->geometry().topLeft());
            settings.DesktopWidth = bounds.width();
            settings.DesktopHeight = bounds.height();
        }
    }
    const QSize desktop = RdpClampDesktopSize(QSize(settings.DesktopWidth, settings.DesktopHeight));
    settings.DesktopWidth = desktop.width();
    settings.DesktopHeight = desktop.height();
    settings.AcceptedFingerprint = TCertificateStore().Fingerprint(settings.Server, settings.Port);
    m_lastConnectSize = desktop;

    const TIniFile ini(SettingsFileName());
    m_connectTimeout = std::max(1, ReadSetting(ini, SettingsKeys::ConnectTimeout));
    m_reconnectAttempts = std::max(0, ReadSetting(ini, SettingsKeys::ReconnectAttempts));
    m_sawPicture = false;

    m_lastConnect = settings;
    m_lastConnect.Password.clear();
    m_lastConnectHadPassword = !settings.Password.isEmpty();
    // A copy of its own (not shared with settings, which the engine wipes).
    WipeSecret(m_reconnectSettings.Password);
    WipeSecret(m_reconnectSettings.AutoReconnectCookie);
    m_reconnectSettings = settings;
    m_reconnectSettings.Password = QString(settings.Password.constData(), settings.Password.size());

    if (OnConnecting)
        OnConnecting(this);
    StartSession(settings); // wipes settings' password
}

void TMsRdpClientEx::StartSession(TRdpSettings &settings)
{
    // A session that ended reports nothing more: its successor takes over.
    if (m_session)
        m_session->disconnect(this);
    delete m_view;
    delete m_session;
    m_session = new TRdpSession(this);
    m_view = new TRdpView(m_session, this);
    m_view->setObjectName(QStringLiteral("RdpView"));
    m_view->SetConnectingText(ConnectingText);
    m_view->SetSmartSizing(m_smartSizing);
    m_view->SetHostKey(quint32(ReadSetting(TIniFile(SettingsFileName()), SettingsKeys::HostKey)));
    m_view->viewport()->installEventFilter(this);
    // Before the focus: in an active window the grab comes with it.
    connect(m_view, &TRdpView::hostAction, this, &TMsRdpClientEx::HostAction);
    connect(m_view, &TRdpView::keyboardGrabChanged, this, [](bool grabbed) {
        ShowKeyboardState(grabbed ? QStringLiteral("键盘已由远程会话独占，单按主机键（默认右 Ctrl）释放") : QString());
    });
    m_view->setGeometry(rect());
    m_view->show();
    // A new child lands on top; the view belongs under the reconnect
    // notice, a question and the connection bar, which may be showing.
    m_view->lower();
    m_view->setFocus();

    connect(m_session, &TRdpSession::connected, this, [this] {
        m_connected = true;
        // Keys typed right away reach the session, without a click first;
        // a size changed while connecting goes out now.
        FocusView();
        if (RdpClampDesktopSize(size()) != m_lastConnectSize)
            m_resizeTimer->start();
        if (OnConnected)
            OnConnected(this);
        if (m_fullScreen)
            EnterFullScreen();
    });
    connect(m_session, &TRdpSession::firstFrame, this, &TMsRdpClientEx::SessionShowsPicture);
    connect(m_session, &TRdpSession::loginComplete, this, [this] {
        if (OnLoginComplete)
            OnLoginComplete(this);
    });
    connect(m_session, &TRdpSession::desktopResized, this, [this](const QSize &size) {
        if (OnRemoteDesktopSizeChange)
            OnRemoteDesktopSizeChange(this, size.width(), size.height());
    });
    connect(m_session, &TRdpSession::certificateQuestion, this, &TMsRdpClientEx::AskCertificate);
    connect(m_session, &TRdpSession::credentialsNeeded, this, &TMsRdpClientEx::AskCredentials);
    connect(m_session, &TRdpSession::remoteClipboardDropped, this, [this](quint64 bytes) {
        ShowStatusLine(QStringLiteral("%1：远程剪贴板中的文本过大（%2 MB），未复制。")
                           .arg(MachineName())
                           .arg(double(bytes) / (1024 * 1024), 0, 'f', 1));
    });
    connect(m_session, &TRdpSession::disconnected, this,
            [this](TRdpDisconnectReason reason, quint32 code, const QString &) { SessionDisconnected(reason, code); });

    m_connectSeconds = 0;
    m_connectClock->start();
    if (!IsReconnecting())
        ShowOverlay(ConnectingText);
    m_session->Connect(settings); // wipes settings' password
}

QString TMsRdpClientEx::MachineName() const
{
    return FullScreenTitle.isEmpty() ? Server() : FullScreenTitle;
}

QString TMsRdpClientEx::OverlayText() const
{
    return m_overlay && m_overlay->isVisible() ? m_overlay->Text() : QString();
}

void TMsRdpClientEx::ShowOverlay(const QString &text)
{
    if (!m_overlay) {
        m_overlay = new TSessionOverlay(this);
        connect(m_overlay, &TSessionOverlay::cancelled, this, &TMsRdpClientEx::Cancel);
    }
    m_overlay->SetText(text);
    m_overlay->setGeometry(rect());
    m_overlay->show();
    m_overlay->raise();
    if (m_prompt)
        m_prompt->raise();
    if (m_connectionBar)
        m_connectionBar->raise();
}

void TMsRdpClientEx::HideOverlay()
{
    if (m_overlay) {
        m_overlay->hide();
        m_overlay->SetPicture(QImage(), false);
    }
}

void TMsRdpClientEx::LayoutOverlays()
{
    if (m_view)
        m_view->setGeometry(rect());
    if (m_overlay)
        m_overlay->setGeometry(rect());
    if (m_prompt) {
        const QSize hint = m_prompt->sizeHint().expandedTo(QSize(360, 0)).boundedTo(size());
        m_prompt->setGeometry(QRect(QPoint((width() - hint.width()) / 2, (height() - hint.height()) / 2), hint));
    }
    if (m_connectionBar)
        m_connectionBar->Place();
}

void TMsRdpClientEx::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    LayoutOverlays();
    if (m_session && m_session->IsConnected())
        m_resizeTimer->start();
}

