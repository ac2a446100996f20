// The control's connection life: the connect time-out, winning a dropped
// session back over its last picture, and the one place a session ends.
#include "session/MsTscEx.h"

#include "session/engine/RdpMapping.h"
#include "session/SessionOverlay.h"
#include "session/StatusLine.h"
#include "store/TextUtils.h"

#include <QTimer>

namespace {

// Engine reasons that mean "something went wrong", as opposed to an end the
// user or the server chose.
bool IsFailure(TRdpDisconnectReason reason)
{
    switch (reason) {
    case TRdpDisconnectReason::LocalUser:
    case TRdpDisconnectReason::RemoteLogoff:
    case TRdpDisconnectReason::RemoteDisconnect:
        return false;
    default:
        return true;
    }
}

} // namespace

void TMsRdpClientEx::ConnectTick()
{
    ++m_connectSeconds;
    if (m_connectSeconds >= m_connectTimeout) {
        m_connectClock->stop();
        if (m_session)
            m_session->Disconnect(TRdpDisconnectReason::ConnectTimeout);
        return;
    }
    if (!IsReconnecting())
        ShowOverlay(QStringLiteral("%1\n已用时 %2 秒").arg(ConnectingText).arg(m_connectSeconds));
}

void TMsRdpClientEx::SessionShowsPicture()
{
    m_connectClock->stop();
    m_sawPicture = true;
    m_attempt = 0;
    WipeSecret(m_reconnectSettings.AutoReconnectCookie); // the next drop brings its own
    HideOverlay();
    // This machine is back: an old word about its end no longer holds.
    ClearSessionEnd(MachineName());
}

void TMsRdpClientEx::WaitingForUser()
{
    // The user's turn: no time-out while a question is open.
    m_connectClock->stop();
    HideOverlay();
}

void TMsRdpClientEx::Disconnect()
{
    if (IsReconnecting()) {
        StopAttempt();
        EndSession(TRdpDisconnectReason::LocalUser);
        return;
    }
    if (m_session)
        m_session->Disconnect();
}

void TMsRdpClientEx::Cancel()
{
    // Cancelling an attempt to win a session back ends it for the reason it
    // dropped; cancelling a first connection is the user's own end.
    if (IsReconnecting()) {
        StopAttempt();
        EndSession(m_dropReason);
        return;
    }
    if (m_session)
        m_session->Disconnect();
}

void TMsRdpClientEx::StopAttempt()
{
    m_reconnectTimer->stop();
    if (m_session) {
        m_session->disconnect(this); // its end is ours to report
        m_session->Disconnect();
    }
}

void TMsRdpClientEx::SessionDisconnected(TRdpDisconnectReason reason, quint32)
{
    m_connectClock->stop();
    m_connected = false;
    ClosePrompt();
    // The server's cookie lets it hand back the same logon; an attempt that
    // got in and dropped again brings the newer one.
    if (m_session) {
        if (QByteArray cookie = m_session->AutoReconnectCookie(); !cookie.isEmpty()) {
            WipeSecret(m_reconnectSettings.AutoReconnectCookie);
            m_reconnectSettings.AutoReconnectCookie = cookie;
        }
    }
    if (IsReconnecting()) {
        if (IsRetryable(reason) && m_attempt < m_reconnectAttempts) {
            ++m_attempt;
            ScheduleReconnect();
        } else {
            // Out of attempts, or the server now refuses for good reason.
            EndSession(IsRetryable(reason) ? m_dropReason : reason);
        }
        return;
    }
    if (m_sawPicture && IsReconnectable(reason) && m_reconnectAttempts > 0) {
        m_dropReason = reason;
        m_attempt = 1;
        ScheduleReconnect();
        if (m_session)
            m_overlay->SetPicture(m_session->Snapshot(), m_smartSizing);
        return;
    }
    EndSession(reason);
}

void TMsRdpClientEx::ScheduleReconnect()
{
    ShowOverlay(QStringLiteral("连接已断开，正在重新连接（第 %1 次，共 %2 次）…").arg(m_attempt).arg(m_reconnectAttempts));
    m_reconnectTimer->start(ReconnectDelaySeconds(m_attempt) * 1000);
}

void TMsRdpClientEx::Reconnect()
{
    TRdpSettings settings = m_reconnectSettings;
    settings.Password = QString(m_reconnectSettings.Password.constData(), m_reconnectSettings.Password.size());
    settings.AutoReconnectCookie = QByteArray(m_reconnectSettings.AutoReconnectCookie.constData(),
                                              m_reconnectSettings.AutoReconnectCookie.size());
    StartSession(settings);
}

void TMsRdpClientEx::EndSession(TRdpDisconnectReason reason)
{
    m_reconnectTimer->stop();
    m_connectClock->stop();
    m_attempt = 0;
    m_connected = false;
    WipeSecret(m_reconnectSettings.Password);
    WipeSecret(m_reconnectSettings.AutoReconnectCookie);
    ClosePrompt();
    HideOverlay();
    if (IsFailure(reason))
        ReportSessionEnd(MachineName(), ReasonText(reason));
    if (m_connectionBar || m_dockHome)
        LeaveFullScreen();
    if (OnDisconnected)
        OnDisconnected(this, DiscReasonFor(reason));
}
