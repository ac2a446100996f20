#include "tests/support/RecordingServer.h"
#include "session/engine/RdpWarmUp.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/SelfSignedCertificate.h"

#include <QByteArray>
#include <QFile>

#include <freerdp/channels/channels.h>
#include <freerdp/channels/wtsvc.h>
#include <freerdp/freerdp.h>
#include <freerdp/listener.h>
#include <freerdp/peer.h>
#include <freerdp/server/cliprdr.h>
#include <freerdp/server/disp.h>
#include <freerdp/session.h>
#include <freerdp/settings.h>
#include <winpr/synch.h>
#include <winpr/user.h>
#include <winpr/wtsapi.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/socket.h>

struct TRecordingServer::Core
{
    QTemporaryDir dir;
    QString error;
    quint16 port = 0;
    std::thread thread;
    HANDLE stopEvent = nullptr;
    HANDLE offerEvent = nullptr;
    freerdp_listener *listener = nullptr;
    freerdp_peer *peer = nullptr;   // the one client, set by PeerAccepted

    mutable std::mutex mutex;
    QString offered;          // what we serve when the client asks
    bool offerPending = false;
    QString received;
    std::atomic<bool> ready{false};
    QSize requestedSize;
    QList<QPair<QRect, bool>> requestedMonitors;
    QList<QList<QRect>> layouts;
    QList<int> keys;
    QList<quint32> syncs;
    std::atomic<bool> dispReady{false};
    quint32 refuseWith = 0;   // set before the thread starts
    // Set before the thread starts: a picture and an auto-reconnect cookie
    // for every client, and a next client served after one went.
    bool serveReconnects = false;
    HANDLE dropEvent = nullptr;
    // Per connection, the client's answer to the cookie (ARC_CS_PRIVATE_PACKET
    // bytes), empty when it sent none.
    QList<QByteArray> clientCookies;

    struct PeerContext
    {
        rdpContext base;      // first: FreeRDP allocates ContextSize bytes and casts
        Core *core;
        HANDLE vcm;
        CliprdrServerContext *clip;
        DispServerContext *disp;
        bool activated;
        bool welcomed;
    };

    ~Core()
    {
        if (stopEvent)
            CloseHandle(stopEvent);
        if (offerEvent)
            CloseHandle(offerEvent);
        if (dropEvent)
            CloseHandle(dropEvent);
    }

    // --- the thread -----------------------------------------------------

    void Run()
    {
        do {
            Accept();
            if (!serveReconnects)
                listener->Close(listener);
            if (!peer)
                break;
            Serve(peer);
            peer = nullptr;
        } while (serveReconnects && WaitForSingleObject(stopEvent, 0) != WAIT_OBJECT_0);
        listener->Close(listener);
    }

    // The listener, until a client comes.
    void Accept()
    {
        while (!peer) {
            HANDLE handles[32] = {};
            DWORD count = listener->GetEventHandles(listener, handles, 31);
            if (count == 0)
                break;
            handles[count++] = stopEvent;
            if (WaitForMultipleObjects(count, handles, FALSE, INFINITE) == WAIT_FAILED)
                break;
            if (WaitForSingleObject(stopEvent, 0) == WAIT_OBJECT_0)
                break;
            if (!listener->CheckFileDescriptor(listener))
                break;
        }
    }

    void Serve(freerdp_peer *client)
    {
        client->ContextSize = sizeof(PeerContext);
        client->ContextNew = ContextNew;
        client->ContextFree = ContextFree;
        if (!freerdp_peer_context_new(client)) {
            freerdp_peer_free(client);
            return;
        }
        auto *pc = reinterpret_cast<PeerContext *>(client->context);
        pc->core = this;
        rdpSettings *settings = client->context->settings;
        const QByteArray cert = QFile::encodeName(dir.filePath(QStringLiteral("server.crt")));
        const QByteArray key = QFile::encodeName(dir.filePath(QStringLiteral("server.key")));
        bool ok = freerdp_settings_set_string(settings, FreeRDP_CertificateFile, cert.constData())
                  && freerdp_settings_set_string(settings, FreeRDP_PrivateKeyFile, key.constData())
                  && freerdp_settings_set_bool(settings, FreeRDP_RdpSecurity, FALSE)
                  && freerdp_settings_set_bool(settings, FreeRDP_TlsSecurity, TRUE)
                  && freerdp_settings_set_bool(settings, FreeRDP_NlaSecurity, FALSE)
                  && freerdp_settings_set_uint32(settings, FreeRDP_ColorDepth, 32);
        client->Capabilities = [](freerdp_peer *) -> BOOL { return TRUE; };
        client->context->input->KeyboardEvent = [](rdpInput *input, UINT16 flags, UINT16 code) -> BOOL {
            Core *core = reinterpret_cast<PeerContext *>(input->context)->core;
            const int scanCode = int(code & 0xFF) | ((flags & KBD_FLAGS_EXTENDED) ? 0x100 : 0);
            std::lock_guard lock(core->mutex);
            core->keys.append((flags & KBD_FLAGS_RELEASE) ? -scanCode : scanCode);
            return TRUE;
        };
        client->context->input->SynchronizeEvent = [](rdpInput *input, UINT32 flags) -> BOOL {
            Core *core = reinterpret_cast<PeerContext *>(input->context)->core;
            std::lock_guard lock(core->mutex);
            core->syncs.append(flags);
            return TRUE;
        };
        client->PostConnect = PostConnect;
        client->Activate = [](freerdp_peer *client) -> BOOL {
            auto *pc = reinterpret_cast<PeerContext *>(client->context);
            pc->activated = true;
            return TRUE;
        };
        ok = ok && client->Initialize(client);
        ResetEvent(dropEvent);

        while (ok) {
            HANDLE handles[32] = {};
            DWORD count = client->GetEventHandles(client, handles, 29);
            if (count == 0)
                break;
            handles[count++] = WTSVirtualChannelManagerGetEventHandle(pc->vcm);
            handles[count++] = offerEvent;
            handles[count++] = stopEvent;
            handles[count++] = dropEvent;
            // The dynamic channels get ready without an event of ours: look
            // again shortly until display control is open.
            const DWORD wait = pc->disp ? INFINITE : 50;
            if (WaitForMultipleObjects(count, handles, FALSE, wait) == WAIT_FAILED)
                break;
            if (WaitForSingleObject(stopEvent, 0) == WAIT_OBJECT_0)
                break;
            if (WaitForSingleObject(dropEvent, 0) == WAIT_OBJECT_0) {
                // As if the network broke: no goodbye, the socket just goes.
                shutdown(client->sockfd, SHUT_RDWR);
                break;
            }
            if (serveReconnects && pc->activated && !pc->welcomed)
                ok = pc->welcomed = Welcome(client);
            if (!client->CheckFileDescriptor(client))
                break;
            if (!WTSVirtualChannelManagerCheckFileDescriptor(pc->vcm))
                break;
            if (!pc->disp && WTSVirtualChannelManagerGetDrdynvcState(pc->vcm) == DRDYNVC_STATE_READY)
                OpenDisplayControl(pc);
            if (WaitForSingleObject(offerEvent, 0) == WAIT_OBJECT_0)
                SendOffer(pc->clip);
        }
        if (WaitForSingleObject(dropEvent, 0) != WAIT_OBJECT_0)
            client->Disconnect(client);
        freerdp_peer_context_free(client);
        freerdp_peer_free(client);
    }

    // A picture (a grey square, so that the client has seen the session)
    // and the logon's auto-reconnect cookie.
    static bool Welcome(freerdp_peer *client)
    {
        rdpContext *context = client->context;
        std::vector<BYTE> pixels(64 * 64 * 4, 0x80);
        BITMAP_DATA square = {};
        square.destRight = 63;
        square.destBottom = 63;
        square.width = 64;
        square.height = 64;
        square.bitsPerPixel = 32;
        square.bitmapLength = UINT32(pixels.size());
        square.bitmapDataStream = pixels.data();
        BITMAP_UPDATE update = {};
        update.number = 1;
        update.rectangles = &square;
        logon_info_ex logon = {};
        logon.haveCookie = TRUE;
        logon.LogonId = ReconnectLogonId;
        for (int i = 0; i < 16; ++i)
            logon.ArcRandomBits[i] = BYTE(i + 1);
        return context->update->BeginPaint(context) && context->update->BitmapUpdate(context, &update)
               && context->update->EndPaint(context)
               && context->update->SaveSessionInfo(context, INFO_TYPE_LOGON_EXTENDED_INF, &logon);
    }

    // Opens the display-control channel and tells the client what it may
    // ask for.
    void OpenDisplayControl(PeerContext *pc)
    {
        DispServerContext *disp = disp_server_context_new(pc->vcm);
        if (!disp)
            return;
        pc->disp = disp;
        disp->custom = this;
        disp->rdpcontext = &pc->base;
        disp->MaxNumMonitors = 16;
        disp->MaxMonitorAreaFactorA = 8192;
        disp->MaxMonitorAreaFactorB = 8192;
        disp->DispMonitorLayout = [](DispServerContext *context,
                                     const DISPLAY_CONTROL_MONITOR_LAYOUT_PDU *pdu) -> UINT {
            Core *core = static_cast<Core *>(context->custom);
            QList<QRect> monitors;
            for (UINT32 i = 0; i < pdu->NumMonitors; ++i) {
                const DISPLAY_CONTROL_MONITOR_LAYOUT &m = pdu->Monitors[i];
                monitors.append(QRect(m.Left, m.Top, int(m.Width), int(m.Height)));
            }
            std::lock_guard lock(core->mutex);
            core->layouts.append(monitors);
            return CHANNEL_RC_OK;
        };
        if (disp->Open(disp) == CHANNEL_RC_OK && disp->DisplayControlCaps(disp) == CHANNEL_RC_OK)
            dispReady = true;
    }

    // Announces the offered text once the client's side of the channel is up.
    void SendOffer(CliprdrServerContext *clip)
    {
        // Reset first: a SetEvent after this is seen on the next turn.
        ResetEvent(offerEvent);
        if (!clip || !ready)
            return;
        {
            std::lock_guard lock(mutex);
            if (!offerPending)
                return;
            offerPending = false;
        }
        CLIPRDR_FORMAT format = {};
        format.formatId = CF_UNICODETEXT;
        CLIPRDR_FORMAT_LIST list = {};
        list.msgType = CB_FORMAT_LIST;
        list.numFormats = 1;
        list.formats = &format;
        clip->ServerFormatList(clip, &list);
    }

    // --- FreeRDP callbacks (peer thread, or the channel's own thread) ----

    static Core *Of(CliprdrServerContext *clip) { return static_cast<Core *>(clip->custom); }

    static BOOL ContextNew(freerdp_peer *client, rdpContext *ctx)
    {
        auto *pc = reinterpret_cast<PeerContext *>(ctx);
        pc->vcm = WTSOpenServerA(reinterpret_cast<LPSTR>(client->context));
        return pc->vcm && pc->vcm != INVALID_HANDLE_VALUE;
    }

    static void ContextFree(freerdp_peer *, rdpContext *ctx)
    {
        auto *pc = reinterpret_cast<PeerContext *>(ctx);
        if (pc->disp) {
            disp_server_context_free(pc->disp); // closes it first
            pc->disp = nullptr;
        }
        if (pc->clip) {
            pc->clip->Stop(pc->clip);
            cliprdr_server_context_free(pc->clip);
            pc->clip = nullptr;
        }
        if (pc->vcm && pc->vcm != INVALID_HANDLE_VALUE)
            WTSCloseServer(pc->vcm);
        pc->vcm = nullptr;
    }

    static BOOL PostConnect(freerdp_peer *client)
    {
        auto *pc = reinterpret_cast<PeerContext *>(client->context);
        {
            const ARC_CS_PRIVATE_PACKET *answer = client->context->settings->ClientAutoReconnectCookie;
            std::lock_guard lock(pc->core->mutex);
            pc->core->clientCookies.append(answer && answer->cbLen == 28
                                               ? QByteArray(reinterpret_cast<const char *>(answer), sizeof(*answer))
                                               : QByteArray());
        }
        if (pc->core->refuseWith != 0) {
            freerdp_set_error_info(client->context->rdp, pc->core->refuseWith);
            freerdp_send_error_info(client->context->rdp);
            return FALSE;
        }
        {
            rdpSettings *settings = client->context->settings;
            std::lock_guard lock(pc->core->mutex);
            pc->core->requestedSize = QSize(int(freerdp_settings_get_uint32(settings, FreeRDP_DesktopWidth)),
                                            int(freerdp_settings_get_uint32(settings, FreeRDP_DesktopHeight)));
            pc->core->requestedMonitors.clear();
            for (UINT32 i = 0; i < settings->MonitorCount && i < settings->MonitorDefArraySize; ++i) {
                const rdpMonitor &m = settings->MonitorDefArray[i];
                pc->core->requestedMonitors.append({QRect(m.x, m.y, m.width, m.height), m.is_primary != 0});
            }
        }
        if (!WTSVirtualChannelManagerIsChannelJoined(pc->vcm, CLIPRDR_SVC_CHANNEL_NAME))
            return TRUE;   // the client asked for no clipboard
        CliprdrServerContext *clip = cliprdr_server_context_new(pc->vcm);
        if (!clip)
            return FALSE;
        clip->custom = pc->core;
        clip->rdpcontext = client->context;
        clip->useLongFormatNames = TRUE;
        clip->ClientCapabilities = [](CliprdrServerContext *, const CLIPRDR_CAPABILITIES *) -> UINT {
            return CHANNEL_RC_OK;
        };
        clip->ClientFormatList = ClientFormatList;
        clip->ClientFormatListResponse = [](CliprdrServerContext *,
                                            const CLIPRDR_FORMAT_LIST_RESPONSE *) -> UINT {
            return CHANNEL_RC_OK;
        };
        clip->ClientFormatDataRequest = ClientFormatDataRequest;
        clip->ClientFormatDataResponse = ClientFormatDataResponse;
        pc->clip = clip;
        return clip->Start(clip) == CHANNEL_RC_OK;
    }

    // The client's clipboard changed (its first list ends the channel's start).
    static UINT ClientFormatList(CliprdrServerContext *clip, const CLIPRDR_FORMAT_LIST *list)
    {
        Core *core = Of(clip);
        CLIPRDR_FORMAT_LIST_RESPONSE response = {};
        response.msgType = CB_FORMAT_LIST_RESPONSE;
        response.msgFlags = CB_RESPONSE_OK;
        UINT rc = clip->ServerFormatListResponse(clip, &response);
        if (rc != CHANNEL_RC_OK)
            return rc;
        if (!core->ready.exchange(true))
            SetEvent(core->offerEvent);   // an offer made before now goes out
        for (UINT32 i = 0; i < list->numFormats; ++i) {
            if (list->formats[i].formatId == CF_UNICODETEXT) {
                CLIPRDR_FORMAT_DATA_REQUEST request = {};
                request.msgType = CB_FORMAT_DATA_REQUEST;
                request.dataLen = 4;   // the server side writes the header from this
                request.requestedFormatId = CF_UNICODETEXT;
                return clip->ServerFormatDataRequest(clip, &request);
            }
        }
        return CHANNEL_RC_OK;
    }

    static UINT ClientFormatDataRequest(CliprdrServerContext *clip,
                                        const CLIPRDR_FORMAT_DATA_REQUEST *request)
    {
        Core *core = Of(clip);
        QString text;
        {
            std::lock_guard lock(core->mutex);
            text = core->offered;
        }
        CLIPRDR_FORMAT_DATA_RESPONSE response = {};
        response.msgType = CB_FORMAT_DATA_RESPONSE;
        if (request->requestedFormatId != CF_UNICODETEXT) {
            response.msgFlags = CB_RESPONSE_FAIL;
            return clip->ServerFormatDataResponse(clip, &response);
        }
        response.msgFlags = CB_RESPONSE_OK;
        response.dataLen = UINT32((text.size() + 1) * 2);   // with the closing NUL
        response.requestedFormatData = reinterpret_cast<const BYTE *>(text.utf16());
        return clip->ServerFormatDataResponse(clip, &response);
    }

    static UINT ClientFormatDataResponse(CliprdrServerContext *clip,
                                         const CLIPRDR_FORMAT_DATA_RESPONSE *response)
    {
        Core *core = Of(clip);
        if (!(response->msgFlags & CB_RESPONSE_OK) || !response->requestedFormatData)
            return CHANNEL_RC_OK;
        QString text = QString::fromUtf16(
            reinterpret_cast<const char16_t *>(response->requestedFormatData),
            qsizetype(response->dataLen / 2));
        const qsizetype end = text.indexOf(QChar(0));
        if (end >= 0)
            text.truncate(end);
        std::lock_guard lock(core->mutex);
        core->received = text;
        return CHANNEL_RC_OK;
    }

    static BOOL PeerAccepted(freerdp_listener *listener, freerdp_peer *client)
    {
        Core *core = static_cast<Core *>(listener->info);
        if (core->peer) {
            freerdp_peer_free(client);
            return FALSE;
        }
        core->peer = client;
        return TRUE;
    }
};

TRecordingServer::TRecordingServer()
    : m_core(std::make_shared<Core>())
{
}

TRecordingServer::~TRecordingServer()
{
    Stop();
}

bool TRecordingServer::Start()
{
    Core &core = *m_core;
    if (!core.dir.isValid()) {
        core.error = QStringLiteral("no temporary folder");
        return false;
    }
    core.error = MakeSelfSignedCertificate(core.dir.filePath(QStringLiteral("server.key")),
                                           core.dir.filePath(QStringLiteral("server.crt")));
    if (!core.error.isEmpty())
        return false;

    // This server and the clients under test share one process.
    RdpPreparePrimitives();
    RdpPrepareTls();
    static std::once_flag wtsApi;
    std::call_once(wtsApi, [] { WTSRegisterWtsApiFunctionTable(FreeRDP_InitWtsApi()); });

    core.stopEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    core.offerEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    core.dropEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    core.listener = freerdp_listener_new();
    if (!core.stopEvent || !core.offerEvent || !core.dropEvent || !core.listener) {
        core.error = QStringLiteral("out of resources");
        return false;
    }
    core.listener->info = &core;
    core.listener->PeerAccepted = Core::PeerAccepted;

    // A free port: ask the system for one, then take it; another process
    // may win it in between, so try a few times.
    for (int attempt = 0; attempt < 10 && core.port == 0; ++attempt) {
        const quint16 port = FreeLoopbackPort();
        if (port != 0 && core.listener->Open(core.listener, "127.0.0.1", port))
            core.port = port;
    }
    if (core.port == 0) {
        core.error = QStringLiteral("no free port");
        freerdp_listener_free(core.listener);
        core.listener = nullptr;
        return false;
    }
    try {
        core.thread = std::thread([&core] { core.Run(); });
    } catch (...) {
        core.error = QStringLiteral("no thread");
        return false;
    }
    return true;
}

void TRecordingServer::Stop()
{
    Core &core = *m_core;
    if (core.stopEvent)
        SetEvent(core.stopEvent);
    if (core.thread.joinable())
        core.thread.join();
    if (core.listener) {
        freerdp_listener_free(core.listener);
        core.listener = nullptr;
    }
}

quint16 TRecordingServer::Port() const
{
    return m_core->port;
}

QString TRecordingServer::Error() const
{
    return m_core->error;
}

bool TRecordingServer::ClipboardReady() const
{
    return m_core->ready;
}

void TRecordingServer::OfferText(const QString &text)
{
    Core &core = *m_core;
    std::lock_guard lock(core.mutex);
    core.offered = text;
    core.offerPending = true;
    if (core.offerEvent)
        SetEvent(core.offerEvent);
}

QString TRecordingServer::ReceivedText() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->received;
}

void TRecordingServer::ServeReconnects()
{
    m_core->serveReconnects = true;
}

void TRecordingServer::DropClient()
{
    if (m_core->dropEvent)
        SetEvent(m_core->dropEvent);
}

QList<QByteArray> TRecordingServer::ClientCookies() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->clientCookies;
}

void TRecordingServer::RefuseWithErrorInfo(quint32 errorInfo)
{
    m_core->refuseWith = errorInfo;
}

QSize TRecordingServer::RequestedSize() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->requestedSize;
}

QList<QPair<QRect, bool>> TRecordingServer::RequestedMonitors() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->requestedMonitors;
}

bool TRecordingServer::DisplayControlReady() const
{
    return m_core->dispReady;
}

QList<QList<QRect>> TRecordingServer::MonitorLayouts() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->layouts;
}

QList<int> TRecordingServer::Keys() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->keys;
}

QList<quint32> TRecordingServer::Syncs() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->syncs;
}
