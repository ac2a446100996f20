#pragma once

#include <QString>

// A machine's "computer" text split into host and port. The forms accepted:
//   host              name or IPv4 address, port 3389
//   host:port
//   [v6]              IPv6 literal in brackets, port 3389
//   [v6]:port
//   v6                a bare IPv6 literal (two or more colons), port 3389
// A host is an ASCII name (letters, digits, "-", "_", ".") or an IP literal;
// a port is a decimal number from 1 to 65535. The properties dialog checks a
// text with it before saving, the session before connecting, and the search
// box decides with it whether a text can be connected to directly.
struct TServerAddress
{
    enum Problem {
        None,
        Empty,     // nothing but blanks
        BadHost,   // characters no host name or address has
        BadPort,   // the text after ":" is not a decimal number
        PortRange, // a number outside 1..65535
    };

    QString Host;
    int Port = DefaultPort;
    Problem Error = None;
    // For the user, in Chinese; empty when the text is valid.
    QString Message;

    static constexpr int DefaultPort = 3389;

    bool Valid() const { return Error == None; }
    // host, host:port or [v6]:port; the port is left out when it is 3389.
    QString ToString() const;
};

TServerAddress ParseServerAddress(const QString &text);
