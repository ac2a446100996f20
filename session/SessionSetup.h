#pragma once

// The steps that both session windows take to set up their control, each
// window in its own order.

#include "session/MsTscEx.h"

class QWidget;
class TMachine;

// A control that fills the window (which has a layout), shown and laid out
// at once: Connect asks for the control's size, and a widget added to a
// visible window keeps its first size until the event loop lays it out.
TMsRdpClientEx *AddSessionControl(QWidget &window);

// Routes the three events every session window handles to its handlers.
template <typename Window>
void SetSessionHandlers(TMsRdpClientEx &control, Window *window, void (Window::*disconnected)(int),
                        void (Window::*loginComplete)(), void (Window::*leaveFullScreen)())
{
    control.OnDisconnected = [window, disconnected](TMsRdpClientEx *, int reason) { (window->*disconnected)(reason); };
    control.OnLoginComplete = [window, loginComplete](TMsRdpClientEx *) { (window->*loginComplete)(); };
    control.OnLeaveFullScreenMode = [window, leaveFullScreen](TMsRdpClientEx *) { (window->*leaveFullScreen)(); };
}

// The settings both session windows take from a machine record, in this
// order: server, user, domain, the password (only when not empty), the port
// (only when not 3389), the administrative session (generations 6 and 7),
// the console session and the connection bar. A server text that cannot be
// connected to (see ParseServerAddress) raises an Exception with the reason.
void ApplyMachineConnection(TMsRdpClientEx &control, TMachine &machine);

// What every session gets, whatever the machine: no Ctrl+Alt+Del of its
// own, key combinations to the remote desktop, compression; in this order.
void ApplyFixedSettings(TMsRdpClientEx &control);

// The machine's smart cards, drives and printers, then its smart sizing.
void ApplyMachineRedirections(TMsRdpClientEx &control, const TMachine &machine);

// Says which computer it connects to (the server text as stored, port
// included), connects and gives the session the keys.
void ConnectAndFocus(TMsRdpClientEx &control, const TMachine &machine);

// Back from full screen: the control fills the window again and has the keys.
void RefitAfterFullScreen(TMsRdpClientEx &control, const QWidget &window);
