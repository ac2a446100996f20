#pragma once

#include <QString>

#include <freerdp/freerdp.h>
#include <freerdp/server/cliprdr.h>

#include <atomic>
#include <mutex>

// The recording server's clipboard side, text only (CF_UNICODETEXT): it
// serves the text a test offers and fetches the text the client's
// clipboard announces. The channel's callbacks run on its own thread.
class TRecordingClipboard
{
public:
    TRecordingClipboard();
    ~TRecordingClipboard();

    // Starts the channel for a client that joined it; false when it failed.
    bool Open(HANDLE vcm, rdpContext *context);
    // Stops the channel of the client that goes.
    void Close();
    // Set when an offer waits to be announced: the server thread then
    // calls SendOffer().
    HANDLE OfferEvent() const { return m_offerEvent; }
    void SendOffer();

    bool Ready() const { return m_ready; }
    void Offer(const QString &text);
    QString Received() const;

private:
    static UINT ClientFormatList(CliprdrServerContext *channel, const CLIPRDR_FORMAT_LIST *list);
    static UINT ClientFormatDataRequest(CliprdrServerContext *channel, const CLIPRDR_FORMAT_DATA_REQUEST *request);
    static UINT ClientFormatDataResponse(CliprdrServerContext *channel, const CLIPRDR_FORMAT_DATA_RESPONSE *response);

    CliprdrServerContext *m_channel = nullptr; // the server thread's
    HANDLE m_offerEvent = nullptr;
    // The client sent its first format list: offers may go out.
    std::atomic<bool> m_ready{false};
    mutable std::mutex m_mutex;
    QString m_offered; // what we serve when the client asks
    bool m_offerPending = false;
    QString m_received;
};
