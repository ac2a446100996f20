#pragma once

#include <QMetaType>

// Where a client control's connection stands, one state at a time:
//
//   Idle --Connect()--> Connecting --picture--> Connected --end--> Ended
//                          |                     |    ^
//                       question        network  |    | picture
//                          v             drop    v    |
//                        Asking --picture-->  Reconnecting
//
// Connecting, Asking and Reconnecting go to Ended when the connection ends
// without a picture (refused, timed out, cancelled, out of attempts); a
// question put while winning a session back is Asking too. Ended holds until
// Connect() starts another connection.
enum class TSessionState {
    Idle,         // made, not connected yet
    Connecting,   // the first connection is under way, timed
    Asking,       // a question (certificate, credentials) was put to the user;
                  // the connection waits on the answer and then goes on to
                  // the picture untimed, as the user already took part
    Connected,    // the remote desktop shows its picture
    Reconnecting, // a session whose network dropped is being won back
    Ended,        // the connection is over
};
Q_DECLARE_METATYPE(TSessionState)
