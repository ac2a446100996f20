#include "store/StoreSettings.h"

#include <QDir>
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
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString DataFolder()
{
    const QString overridden = qEnvironmentVariable("TABDESK_DATA_DIR");
    if (!overridden.isEmpty())
        return QDir(overridden).absolutePath();
    const QFileInfo executableFolder(QFileInfo(ExecutablePath()).absolutePath());
    if (executableFolder.isWritable())
        return executableFolder.absoluteFilePath();
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME",
                                                  QDir::homePath() + QStringLiteral("/.local/share"));
    const QString folder = dataHome + QStringLiteral("/tabdesk");
    QDir().mkpath(folder);
    return folder;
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
