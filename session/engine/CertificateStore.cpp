#include "session/engine/CertificateStore.h"

#include "store/DataFiles.h"
#include "store/StoreSettings.h"
#include "store/TextUtils.h"

bool IsWellFormedFingerprint(const QString &fingerprint)
{
    static const QLatin1String prefix("sha256:");
    constexpr qsizetype pairs = 32;
    if (fingerprint.size() != prefix.size() + pairs * 3 - 1 || !fingerprint.startsWith(prefix))
        return false;
    for (qsizetype i = prefix.size(), n = 0; i < fingerprint.size(); ++i, ++n) {
        const bool separator = n % 3 == 2;
        if (separator ? fingerprint.at(i) != u':' : HexDigitValue(fingerprint.at(i)) < 0)
            return false;
    }
    return true;
}

TCertificateDecision DecideCertificate(const QString &storedFingerprint, const QString &presentedFingerprint)
{
    if (storedFingerprint.isEmpty())
        return TCertificateDecision::Unknown;
    return storedFingerprint.compare(presentedFingerprint, Qt::CaseInsensitive) == 0 ? TCertificateDecision::Trusted
                                                                                     : TCertificateDecision::Changed;
}

namespace {

bool SameServer(const TTrustedCertificate &entry, const QString &host, quint32 port)
{
    return entry.Port == port && entry.Host.compare(host, Qt::CaseInsensitive) == 0;
}

} // namespace

TCertificateStore::TCertificateStore(QString fileName)
    : m_fileName(std::move(fileName))
{}

QString TCertificateStore::DefaultFileName()
{
    return StoreSettings::DataFolder() + QStringLiteral("/tabdesk.certs");
}

std::vector<TTrustedCertificate> TCertificateStore::Load() const
{
    std::vector<TTrustedCertificate> entries;
    // Never through a link, never a FIFO or device; a file this large is
    // not one we wrote.
    QByteArray bytes;
    if (DataFiles::ReadRegularFile(m_fileName, 16 << 20, bytes) != DataFiles::ReadStatus::Read)
        return entries;
    for (const QByteArray &line : bytes.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(' ');
        if (fields.size() != 7)
            continue; // not a line we wrote
        bool portOk = false;
        TTrustedCertificate entry;
        entry.Host = QString::fromUtf8(fields[0]);
        entry.Port = fields[1].toUInt(&portOk);
        entry.Fingerprint = QString::fromLatin1(fields[2]);
        entry.Subject = QString::fromUtf8(QByteArray::fromBase64(fields[3]));
        entry.Issuer = QString::fromUtf8(QByteArray::fromBase64(fields[4]));
        entry.FirstSeen = QDateTime::fromString(QString::fromLatin1(fields[5]), Qt::ISODate);
        entry.LastSeen = QDateTime::fromString(QString::fromLatin1(fields[6]), Qt::ISODate);
        if (!portOk || !IsWellFormedFingerprint(entry.Fingerprint))
            continue;
        entry.Fingerprint = entry.Fingerprint.toLower();
        // One entry per host and port: a later line replaces an earlier one.
        std::erase_if(entries,
                      [&entry](const TTrustedCertificate &e) { return SameServer(e, entry.Host, entry.Port); });
        entries.push_back(entry);
    }
    return entries;
}

bool TCertificateStore::Save(const std::vector<TTrustedCertificate> &entries) const
{
    QByteArray bytes;
    for (const TTrustedCertificate &e : entries) {
        bytes += e.Host.toUtf8() + ' ' + QByteArray::number(e.Port) + ' ' + e.Fingerprint.toLatin1() + ' '
                 + e.Subject.toUtf8().toBase64() + ' ' + e.Issuer.toUtf8().toBase64() + ' '
                 + e.FirstSeen.toUTC().toString(Qt::ISODate).toLatin1() + ' '
                 + e.LastSeen.toUTC().toString(Qt::ISODate).toLatin1() + '\n';
    }
    // Atomic and checked to the last byte: an emptied store would turn every
    // trusted server into an unknown one, and a forged certificate would
    // then meet the mild first-use question instead of the warning.
    return DataFiles::WriteFileAtomically(m_fileName, bytes);
}

QString TCertificateStore::Fingerprint(const QString &host, quint32 port) const
{
    for (const TTrustedCertificate &entry : Load()) {
        if (SameServer(entry, host, port))
            return entry.Fingerprint;
    }
    return {};
}

bool TCertificateStore::Remember(const TTrustedCertificate &certificate)
{
    // A host name with blanks could not be read back: such a host is never
    // remembered (and so asked about each time).
    if (certificate.Host.isEmpty() || certificate.Host.contains(u' ') || certificate.Host.contains(u'\n'))
        return false;
    if (!IsWellFormedFingerprint(certificate.Fingerprint))
        return false; // could not be read back
    std::vector<TTrustedCertificate> entries = Load();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    TTrustedCertificate stored = certificate;
    stored.Fingerprint = stored.Fingerprint.toLower();
    stored.FirstSeen = stored.LastSeen = now;
    for (const TTrustedCertificate &old : entries) {
        if (SameServer(old, certificate.Host, certificate.Port) && old.Fingerprint == stored.Fingerprint)
            stored.FirstSeen = old.FirstSeen.isValid() ? old.FirstSeen : now;
    }
    std::erase_if(entries, [&certificate](const TTrustedCertificate &e) {
        return SameServer(e, certificate.Host, certificate.Port);
    });
    entries.push_back(stored);
    return Save(entries);
}
