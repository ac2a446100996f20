#include "store/Exceptions.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tools/codec/RdpHashs.h"

// The RDP password blob decoder on any text and any blob: it opens what was
// sealed for this user and refuses everything else with a conversion error.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qputenv("TABDESK_CONFIG_DIR", QFile::encodeName(ScratchFolder()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        RdpDecryptPassword(QString::fromLatin1(bytes));
    } catch (const EConvertError &) {
    }
    try {
        UnprotectUserData(bytes);
    } catch (const EConvertError &) {
    }
    // A password is read up to its first zero code unit.
    QString password(reinterpret_cast<const QChar *>(data), qsizetype(size / 2));
    password.truncate(password.indexOf(QChar(0)) < 0 ? password.size() : password.indexOf(QChar(0)));
    const QString blob = RdpEncryptPassword(password);
    FUZZ_CHECK(!blob.isEmpty());
    FUZZ_CHECK(RdpDecryptPassword(blob) == password);
    return 0;
}
