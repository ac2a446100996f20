#pragma once

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRegion>
#include <QSize>
#include <QString>

#include <memory>

class QPainter;

// One RDP connection made with FreeRDP 2: the FreeRDP instance, its worker
// thread and the remote framebuffer. Lives on the GUI thread; every signal
// reaches its slots on the GUI thread. Connect() returns at once.

// What a connection needs. The password is wiped from this object by
// Connect() once FreeRDP holds its own copy.
struct TRdpSettings
{
    QString Server;       // host name or address, without port
    quint32 Port = 3389;
    QString UserName;
    QString Domain;
    QString Password;     // empty: ask through credentialsNeeded() when the server needs it
    bool ConsoleSession = false;
    bool RedirectDrives = false;
    bool RedirectPrinters = false;
    bool RedirectSmartCards = false;
    bool RedirectClipboard = true;
    bool Compression = true;
    int DesktopWidth = 1024;  // the size asked of the server; it may choose another
    int DesktopHeight = 768;
    int ColorDepth = 32;
    // Trust: the fingerprint accepted before for this host and port
    // ("sha256:<lower-case colon hex>"), empty when none.
    QString AcceptedFingerprint;
    // FreeRDP's own configuration folder: private to the program, so that
    // other clients' known_hosts never decide for us.
    QString ConfigPath;
};

// The certificate the server presented, when it needs the user's word.
struct TRdpCertificate
{
    QString Host;
    quint32 Port = 0;
    QString CommonName;
    QString Subject;
    QString Issuer;
    QString Fingerprint;     // "sha256:<lower-case colon hex>"
    bool NameMismatch = false;
    bool Changed = false;    // another certificate was trusted before (AcceptedFingerprint differs)
};

// Why a session ended.
enum class TRdpDisconnectReason {
    LocalUser,          // Disconnect() or the window went away
    RemoteLogoff,       // the server logged the user off or ended the session
    RemoteDisconnect,   // the server disconnected the session
    Timeout,            // idle or logon time-out
    ReplacedByOtherConnection,
    Network,            // connection lost
    DnsFailure,
    Refused,            // nothing listening, transport failed
    CertificateRejected,
    AuthFailed,
    CredentialsMissing, // the user cancelled the credentials prompt
    Licensing,
    Internal,
};

class TRdpSession : public QObject
{
    Q_OBJECT

public:
    explicit TRdpSession(QObject *parent = nullptr);
    // Ends the session. Never blocks: a worker stuck in a connect that FreeRDP
    // cannot abort is left to finish on its own.
    ~TRdpSession() override;

    void Connect(TRdpSettings &settings);
    void Disconnect();
    bool IsConnected() const;   // between PostConnect and the end
    bool IsActive() const;      // between Connect() and disconnected()

    // The remote desktop as it is now; paints source (framebuffer
    // coordinates) into target under the framebuffer's lock.
    QSize DesktopSize() const;
    void Paint(QPainter &painter, const QRectF &target, const QRectF &source) const;
    QImage Snapshot() const;

    // Input, queued to the worker. Scan codes are RDP scan codes with
    // 0x100 marking extended keys (the KBDEXT flag).
    void SendKey(quint32 scanCode, bool down);
    void SendPause();
    void SendUnicode(char16_t unit, bool down);
    void SendSynchronize(quint32 lockFlags);
    void SendMouse(quint16 flags, quint16 x, quint16 y);
    void SendExtendedMouse(quint16 flags, quint16 x, quint16 y);
    // The local clipboard changed: offer its text to the server.
    void SetLocalClipboardText(const QString &text);

    // Answers to the questions below; an answer to no pending question is
    // ignored. Disconnect() answers every pending question with "no".
    void AnswerCertificate(bool accept);
    void AnswerCredentials(bool ok, const QString &user, const QString &domain, QString &password);

    // Waits up to timeoutMs for the worker threads of every session, also of
    // destroyed ones, to end; for the application's exit. True when none is left.
    static bool WaitForAllWorkers(int timeoutMs);

signals:
    void connected();
    void loginComplete();
    void firstFrame();
    void frameUpdated(const QRegion &region);
    void desktopResized(const QSize &size);
    void cursorChanged(const QImage &image, const QPoint &hotSpot); // null image: default cursor
    void remoteClipboardText(const QString &text);
    void certificateQuestion(const TRdpCertificate &certificate);
    void credentialsNeeded(const QString &user, const QString &domain);
    // Exactly once per Connect(). code is FreeRDP's last error.
    void disconnected(TRdpDisconnectReason reason, quint32 code, const QString &detail);

private:
    struct Core;
    std::shared_ptr<Core> m_core;
};

// The Chinese one-line text for a reason, for the status bar.
QString ReasonText(TRdpDisconnectReason reason);

Q_DECLARE_METATYPE(TRdpCertificate)
Q_DECLARE_METATYPE(TRdpDisconnectReason)
