#include "store/StoreSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace StoreSettings {
namespace {

QByteArray SecretSetting(const char *name, const char *defaultValue)
{
    // An empty value would silently mean "no cipher"; only a real value counts.
    const QByteArray value = qgetenv(name);
    return value.isEmpty() ? QByteArray(defaultValue) : value;
}

} // namespace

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
    const QString overridden = qEnvironmentVariable("TABDESK_DATA_DIR");
    if (!overridden.isEmpty())
        return QDir(overridden).absolutePath();
    // A copy installed system-wide keeps its data per user, also when the
    // user could write there (root): one user's list never lands in /usr.
    const QFileInfo executableFolder(QFileInfo(ExecutablePath()).absolutePath());
    const QString folder = executableFolder.absoluteFilePath();
    const bool systemWide = folder.startsWith(QLatin1String("/usr/")) || folder.startsWith(QLatin1String("/opt/"));
    if (executableFolder.isWritable() && !systemWide)
        return folder;
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME",
                                                  QDir::homePath() + QStringLiteral("/.local/share"));
    const QString userFolder = dataHome + QStringLiteral("/tabdesk");
    QDir().mkpath(userFolder);
    return userFolder;
}

QString DatabaseFileName()
{
    return DataFolder() + QStringLiteral("/tabdesk.db");
}

QByteArray DatabasePassPhrase()
{
    return SecretSetting("TABDESK_DB_PASSPHRASE", "QMT-rWZKPOHaG7Bs");
}

QByteArray PasswordCipherKey()
{
    return SecretSetting("TABDESK_PASSWORD_KEY", "KQZ-wHt5PmXa2cLe");
}

} // namespace StoreSettings
