#include "app/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QMessageBox>
#include <QWidget>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int ConnectTimeoutMs = 500;
// Two copies starting at the same instant wait this long for each other;
// a lock held for longer is not ours to wait for.
constexpr int LockTimeoutMs = 3000;
const QByteArray RestoreRequest = "restore\n";
const QByteArray ActivateRequest = "activate\n";
// "open " + Base64 of the UTF-8 target + "\n".
const QByteArray OpenRequest = "open ";
// Far more than any path or name; a longer line is not a request of ours.
constexpr qint64 MaxRequestLine = 64 * 1024;

// A folder only this user can reach: $XDG_RUNTIME_DIR (made by the session
// for exactly this), or a 0700 folder of the user's own in the shared
// temporary folder. Empty when neither can be trusted.
QString PrivateFolder()
{
    auto ownerOnly = [](const QString &folder) {
        struct stat info = {};
        return ::lstat(QFile::encodeName(folder).constData(), &info) == 0 && S_ISDIR(info.st_mode)
               && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
    };
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && ownerOnly(runtime))
        return runtime;
    // Anyone may create this name first; it is used only when it turns out
    // to be ours and closed to others.
    const QString own = QDir::tempPath() + QStringLiteral("/tabdesk-%1").arg(::geteuid());
    ::mkdir(QFile::encodeName(own).constData(), 0700);
    return ownerOnly(own) ? own : QString();
}

// Whether the other end of a connected local socket runs as this user.
bool PeerIsThisUser(qintptr descriptor)
{
    struct ucred credentials = {};
    socklen_t length = sizeof credentials;
    return ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0
           && credentials.uid == ::geteuid();
}

} // namespace

TSingleInstance::TSingleInstance(QString name)
    : m_name(std::move(name))
{}

TSingleInstance::~TSingleInstance() = default;

QString TSingleInstance::DefaultName()
{
    // TABDESK_INSTANCE_NAME gives test runs a guard of their own.
    const QString base = qEnvironmentVariable("TABDESK_INSTANCE_NAME", QStringLiteral("tabdesk-TMainForm"));
    const QString folder = PrivateFolder();
    return folder.isEmpty() ? QString() : folder + u'/' + base;
}

bool TSingleInstance::Send(const QByteArray &request) const
{
    if (m_name.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(ConnectTimeoutMs) || !PeerIsThisUser(socket.socketDescriptor()))
        return false;
    socket.write(request);
    socket.waitForBytesWritten(ConnectTimeoutMs);
    socket.disconnectFromServer();
    return true;
}

bool TSingleInstance::Claim()
{
    // Without a private folder the program still runs; only the guard is lost.
    if (m_name.isEmpty())
        return true;
    // The lock closes the gap between "nobody answers" and "listening" when
    // two copies start at the same instant; a stuck holder is not waited
    // for beyond a few seconds.
    QLockFile lock(m_name + QStringLiteral(".lock"));
    lock.tryLock(LockTimeoutMs);
    QLocalSocket probe;
    probe.connectToServer(m_name);
    if (probe.waitForConnected(ConnectTimeoutMs)) {
        // Only a copy of this user's counts as "already running".
        const bool running = PeerIsThisUser(probe.socketDescriptor());
        probe.disconnectFromServer();
        if (running)
            return false;
    }
    QLocalServer::removeServer(m_name); // a crashed copy's socket, or a stranger's
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_name)) {
        m_server.reset();
        return true;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, &TSingleInstance::HandleConnection);
    return true;
}

void TSingleInstance::HandleConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (!PeerIsThisUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            while (socket->canReadLine())
                HandleRequest(socket->readLine(MaxRequestLine));
            if (socket->bytesAvailable() > MaxRequestLine)
                socket->abort();
        });
    }
}

void TSingleInstance::HandleRequest(const QByteArray &request)
{
    if (!m_mainWindow)
        return;
    if (request == RestoreRequest && m_mainWindow->isMinimized()) {
        m_mainWindow->showNormal();
    } else if (request == ActivateRequest && m_mainWindow->isVisible()) {
        m_mainWindow->raise();
        m_mainWindow->activateWindow();
    } else if (request.startsWith(OpenRequest) && request.endsWith('\n') && OnOpenRequest) {
        const QByteArray encoded = request.mid(OpenRequest.size()).chopped(1);
        const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
        // From the event loop: opening may ask questions, and a modal loop
        // must not run inside this socket's handler.
        if (decoded)
            QMetaObject::invokeMethod(
                this, [this, target = QString::fromUtf8(*decoded)] { OnOpenRequest(target); }, Qt::QueuedConnection);
    }
}

bool TSingleInstance::SendOpenRequests(const QStringList &targets)
{
    QByteArray requests = RestoreRequest;
    for (const QString &target : targets)
        requests += OpenRequest + target.toUtf8().toBase64() + '\n';
    requests += ActivateRequest;
    return Send(requests);
}

void TSingleInstance::NotifyRunningCopy()
{
    Send(RestoreRequest);
    QMessageBox box(QMessageBox::Information, QStringLiteral("提示"), QStringLiteral("当前程序已经运行!"),
                    QMessageBox::Ok);
    box.setObjectName(QStringLiteral("AlreadyRunningBox"));
    box.exec();
    Send(ActivateRequest);
}
