#pragma once

#include "session/engine/RdpTypes.h"

#include <QDateTime>
#include <QString>

#include <vector>

// The server certificates the user accepted, trust on first use: one file
// of the program's own beside the database ("tabdesk.certs", owner-only,
// replaced atomically), never FreeRDP's known_hosts.
//
// File format, one line per host and port, fields separated by blanks:
//   host port fingerprint subject-base64 issuer-base64 first-seen last-seen
// fingerprint is "sha256:<lower-case colon hex>"; times are ISO 8601 UTC.
// Lines that do not have this form are dropped when read; of several lines
// for one host and port the last one counts.

// A fingerprint as the file may hold it: "sha256:" and 32 colon-separated
// pairs of hex digits. Anything else (FreeRDP would read a comma in it as a
// list separator) is not a fingerprint.
bool IsWellFormedFingerprint(const QString &fingerprint);

TCertificateDecision DecideCertificate(const QString &storedFingerprint, const QString &presentedFingerprint);

struct TTrustedCertificate
{
    QString Host;
    quint32 Port = 0;
    QString Fingerprint;
    QString Subject;
    QString Issuer;
    QDateTime FirstSeen;
    QDateTime LastSeen;
};

class TCertificateStore
{
public:
    explicit TCertificateStore(QString fileName = DefaultFileName());

    // The accepted fingerprint for host and port, empty when none.
    QString Fingerprint(const QString &host, quint32 port) const;
    // Stores (or replaces) the certificate the user accepted. False when the
    // file could not be written.
    bool Remember(const TTrustedCertificate &certificate);

    static QString DefaultFileName();

private:
    std::vector<TTrustedCertificate> Load() const;
    bool Save(const std::vector<TTrustedCertificate> &entries) const;

    QString m_fileName;
};
