#pragma once

#include <QProcess>
#include <QString>

// Makes a self-signed RSA certificate for 127.0.0.1 with openssl, valid for
// two days, its unencrypted key beside it; empty on success, otherwise what
// went wrong.
inline QString MakeSelfSignedCertificate(const QString &keyPath, const QString &certificatePath)
{
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-days"), QStringLiteral("2"),
                   QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), certificatePath});
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        const QString said = QString::fromLocal8Bit(openssl.readAll());
        return QStringLiteral("openssl: ") + (said.isEmpty() ? openssl.errorString() : said);
    }
    return QString();
}
