#pragma once

#include <QList>
#include <QPoint>
#include <QPointF>
#include <QSize>
#include <Qt>

// Keyboard and mouse translation from Qt to RDP input events, without any
// session or display: what the view sends, as pure functions.

// Scan codes are RDP scan codes; 0x100 marks an extended key (KBDEXT).
// 0 means "no scan code for this key".
constexpr quint32 kRdpExtended = 0x100;
// Returned for the Pause key, which RDP sends as its own sequence
// (TRdpSession::SendPause()).
constexpr quint32 kRdpPauseKey = 0xFFFF;

// PTR_FLAGS_MOVE: a mouse move without buttons.
constexpr quint16 kRdpMouseMove = 0x0800;

// The scan code for a native key code as X11 and Wayland report it in
// QKeyEvent::nativeScanCode() (the XKB key code: evdev code + 8).
quint32 RdpScanCodeFromNative(quint32 nativeScanCode);

// The scan code for a Qt key on platforms without native codes (offscreen,
// VNC, tests): US layout positions. Keypad keys need Qt::KeypadModifier.
quint32 RdpScanCodeFromQtKey(int key, Qt::KeyboardModifiers modifiers);

// Mouse button flags: PTR_FLAGS_BUTTON1..3 (+ PTR_FLAGS_DOWN) for the three
// main buttons, PTR_XFLAGS_BUTTON1/2 (+ PTR_XFLAGS_DOWN) with *extended set
// for back/forward. 0 for buttons RDP does not know.
quint16 RdpMouseButtonFlags(Qt::MouseButton button, bool down, bool *extended);

// A widget position in remote desktop coordinates: scaled when the desktop
// is stretched over the widget (smart sizing), 1:1 from the top-left
// otherwise; clamped to the desktop.
QPoint RdpMapToRemote(const QPointF &local, const QSize &widgetSize, const QSize &desktopSize,
                      bool smartSizing);

// Collects wheel movement (QWheelEvent::angleDelta(), 120 per notch) and
// hands out whole notches as RDP wheel flags. Never yields flags 0.
class TRdpWheel
{
public:
    QList<quint16> Add(const QPoint &angleDelta);

private:
    int m_x = 0;
    int m_y = 0;
};

// One wheel event's flags for a signed rotation (-256..255, 120 = a notch
// away from the user, or to the right when horizontal).
quint16 RdpWheelFlags(int rotation, bool horizontal);
