#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

// A minimal RDP server for tests, made with FreeRDP's server library: it
// listens on a free 127.0.0.1 port with TLS (a self-signed certificate made
// on Start()) and no authentication, accepts one client, sends no graphics
// and speaks only the text side of the clipboard channel. Runs in its own
// thread; every member is safe to call from the test's thread.
class TClipboardServer
{
public:
    TClipboardServer();
    ~TClipboardServer();

    bool Start();              // certificate, listener and thread; false with Error() set
    void Stop();               // ends the thread and the client's connection
    quint16 Port() const;
    QString Error() const;

    // The client finished the clipboard channel's start (capabilities and
    // its first format list).
    bool ClipboardReady() const;
    // Offers text to the client as the server's clipboard (CF_UNICODETEXT);
    // sent once the channel is ready, served when the client asks for it.
    void OfferText(const QString &text);
    // The last text the client's clipboard gave us; fetched each time the
    // client announces a format list with text in it.
    QString ReceivedText() const;

private:
    struct Core;
    std::shared_ptr<Core> m_core;
};
