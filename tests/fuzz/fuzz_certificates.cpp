#include "session/engine/CertificateStore.h"
#include "tests/fuzz/FuzzSupport.h"

// The trusted-certificate file on any bytes: reading never fails, and a
// certificate just accepted is the one trusted afterwards.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = ScratchFolder() + QStringLiteral("/tabdesk.certs");
    if (!WriteBytes(path, QByteArray(reinterpret_cast<const char *>(data), qsizetype(size))))
        return 0;
    TCertificateStore store(path);
    store.Fingerprint(QStringLiteral("srv"), 3389);
    TTrustedCertificate accepted;
    accepted.Host = QStringLiteral("fuzz-host");
    accepted.Port = 4000;
    accepted.Fingerprint = QStringLiteral("sha256:") + QStringLiteral("ab:").repeated(31) + QStringLiteral("cd");
    accepted.Subject = QStringLiteral("CN=fuzz-host");
    if (store.Remember(accepted))
        FUZZ_CHECK(store.Fingerprint(QStringLiteral("fuzz-host"), 4000) == accepted.Fingerprint);
    return 0;
}
