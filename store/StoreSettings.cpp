#include "store/StoreSettings.h"

#include "store/DataFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace StoreSettings {
namespace {

struct NoticeBoard
{
    QStringList pending;
    QSet<QString> said;
};

NoticeBoard &Notices()
{
    static NoticeBoard board;
    return board;
}

void Notice(const QString &text)
{
    NoticeBoard &board = Notices();
    if (!board.said.contains(text)) {
        board.said.insert(text);
        board.pending.append(text);
    }
}

// Removes a variable from the environment, its value wiped first: the
// environment block stays in memory and ends up in core files.
void Unset(const char *name)
{
    if (char *value = std::getenv(name))
        explicit_bzero(value, std::strlen(value));
    ::unsetenv(name);
}

QByteArray SecretFromFile(const QString &path)
{
    QByteArray bytes;
    struct stat info = {};
    const QByteArray local = QFile::encodeName(path);
    if (DataFiles::ReadRegularFile(path, 4096, bytes) != DataFiles::ReadStatus::Read
        || ::stat(local.constData(), &info) != 0) {
        Notice(QStringLiteral("无法读取密钥文件“%1”（须为普通文件，不能是链接），已改用默认值。").arg(path));
        return {};
    }
    if (info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
        explicit_bzero(bytes.data(), size_t(bytes.size()));
        Notice(QStringLiteral("密钥文件“%1”须属于当前用户且权限为 0600，已忽略，改用默认值。").arg(path));
        return {};
    }
    while (bytes.endsWith('\n') || bytes.endsWith('\r'))
        bytes.chop(1);
    return bytes;
}

// The secret from its file or its variable; an empty value would silently
// mean "no cipher", so only a real value counts.
QByteArray TakeSecret(const char *name, const char *defaultValue)
{
    const QByteArray fileVariable = QByteArray(name) + "_FILE";
    QByteArray value;
    if (qEnvironmentVariableIsSet(fileVariable.constData()))
        value = SecretFromFile(qEnvironmentVariable(fileVariable.constData()));
    else
        value = qgetenv(name);
    Unset(name);
    Unset(fileVariable.constData());
    return value.isEmpty() ? QByteArray(defaultValue) : value;
}

struct Secrets
{
    QByteArray passPhrase = TakeSecret("TABDESK_DB_PASSPHRASE", "QMT-rWZKPOHaG7Bs");
    QByteArray passwordKey = TakeSecret("TABDESK_PASSWORD_KEY", "KQZ-wHt5PmXa2cLe");
};

const Secrets &TakenSecrets()
{
    static const Secrets secrets;
    return secrets;
}

} // namespace

void TakeSecretsFromEnvironment()
{
    TakenSecrets();
}

QString ExecutablePath()
{
    // Taken once: when the binary is replaced while the program runs (a
    // package upgrade), /proc/self/exe no longer resolves, and the settings
    // must still go to the same file at close.
    static const QString path = [] {
        QString target = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
        const QString deleted = QStringLiteral(" (deleted)");
        if (target.endsWith(deleted))
            target.chop(deleted.size());
        return target;
    }();
    return path;
}

QString DataFolder()
{
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME", QDir::homePath() + QStringLiteral("/.local/share"));
    const QString userFolder = dataHome + QStringLiteral("/tabdesk");
    // Others must not be able to swap the database or the trusted
    // certificates under the program.
    auto safe = [&](const QString &folder) {
        QString reason;
        if (DataFiles::IsOwnFolder(folder, &reason))
            return true;
        Notice(QStringLiteral("数据文件夹不安全：%1。改用“%2”。").arg(reason, userFolder));
        return false;
    };
    const QString overridden = qEnvironmentVariable("TABDESK_DATA_DIR");
    if (!overridden.isEmpty()) {
        const QString folder = QDir(overridden).absolutePath();
        DataFiles::MakeOwnFolder(folder);
        if (safe(folder))
            return folder;
    } else {
        // A copy installed system-wide keeps its data per user, also when the
        // user could write there (root): one user's list never lands in /usr.
        const QFileInfo executableFolder(QFileInfo(ExecutablePath()).absolutePath());
        const QString folder = executableFolder.absoluteFilePath();
        const bool systemWide = folder.startsWith(QLatin1String("/usr/")) || folder.startsWith(QLatin1String("/opt/"));
        if (executableFolder.isWritable() && !systemWide && safe(folder))
            return folder;
    }
    DataFiles::MakeOwnFolder(userFolder);
    return userFolder;
}

QString DatabaseFileName()
{
    return DataFolder() + QStringLiteral("/tabdesk.db");
}

QByteArray DatabasePassPhrase()
{
    return TakenSecrets().passPhrase;
}

QByteArray PasswordCipherKey()
{
    return TakenSecrets().passwordKey;
}

QStringList TakeNotices()
{
    return std::exchange(Notices().pending, {});
}

} // namespace StoreSettings
