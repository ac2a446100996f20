#include "tools/codec/RdpHashs.h"

#include "store/Exceptions.h"
#include "store/TextUtils.h"

#include <QDir>
#include <QFile>
#include <QStringView>

#include <sodium.h>

#include <array>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Layout of a sealed blob (all counts in bytes, integers little-endian):
//
//   offset   size     field
//   0        4        magic "TDPB"
//   4        1        layout version, 1
//   5        2        d, length of the description
//   7        d        description, UTF-8 ("psw" for passwords)
//   7+d      24       nonce, random for every blob
//   31+d     n+16     the n data bytes sealed with XChaCha20-Poly1305
//                     (IETF construction), the 16-byte tag at the end
//
// The key is the user's 32-byte key (UserKeyFileName). The associated data
// is bytes 0 to 7+d, so a changed header or description fails to open like a
// changed cipher text or tag does.
//
// The user's key file holds exactly the 32 key bytes; it is made once, from
// the system's random source, with permissions 0600, and never replaced: a
// damaged key file makes sealing and opening fail instead of silently
// orphaning the blobs made with it.

namespace {

constexpr char Magic[4] = {'T', 'D', 'P', 'B'};
constexpr uint8_t LayoutVersion = 1;
constexpr qsizetype HeaderFixed = 7; // magic, version, description length
constexpr qsizetype NonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr qsizetype TagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr size_t KeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr qsizetype MaxDescription = 0xFFFF;

// The key in memory, wiped when it goes.
struct TUserKey
{
    std::array<unsigned char, KeyBytes> bytes{};
    TUserKey() = default;
    TUserKey(const TUserKey &) = delete;
    TUserKey &operator=(const TUserKey &) = delete;
    ~TUserKey() { sodium_memzero(bytes.data(), bytes.size()); }
};

// Why a key could not be had; the texts end up in "Error decrypting: %s".
enum class TKeyResult {
    Ok,
    Missing,
    Unusable
};

bool SodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

QString ConfigDir()
{
    const QString overridden = qEnvironmentVariable("TABDESK_CONFIG_DIR");
    if (!overridden.isEmpty())
        return overridden;
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return xdg + QStringLiteral("/tabdesk");
    return QDir::homePath() + QStringLiteral("/.config/tabdesk");
}

bool ReadAll(int fd, unsigned char *buffer, size_t count)
{
    while (count > 0) {
        const ssize_t got = ::read(fd, buffer, count);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        buffer += got;
        count -= size_t(got);
    }
    return true;
}

bool WriteAll(int fd, const unsigned char *buffer, size_t count)
{
    while (count > 0) {
        const ssize_t put = ::write(fd, buffer, count);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        buffer += put;
        count -= size_t(put);
    }
    return true;
}

// Reads the key file: a regular file of the current user holding exactly the
// key. Permissions wider than the user's own are narrowed to 0600.
TKeyResult ReadKey(const QByteArray &path, TUserKey &key)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno == ENOENT ? TKeyResult::Missing : TKeyResult::Unusable;
    struct stat info
    {
    };
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()
              && info.st_size == off_t(KeyBytes);
    if (ok && (info.st_mode & 077) != 0)
        ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    if (ok)
        ok = ReadAll(fd, key.bytes.data(), key.bytes.size());
    ::close(fd);
    return ok ? TKeyResult::Ok : TKeyResult::Unusable;
}

// Makes the key file: the key goes into a private file of its own first and
// is linked under the final name only when complete, so a reader never sees
// half a key, and of two processes making it at once the first one wins.
TKeyResult CreateKey(const QString &dir, const QByteArray &path, TUserKey &key)
{
    const QByteArray dirName = QFile::encodeName(dir);
    if (!QDir(dir).exists()) {
        QDir().mkpath(QFileInfo(dir).absolutePath());
        if (::mkdir(dirName.constData(), S_IRWXU) != 0 && errno != EEXIST)
            return TKeyResult::Unusable;
    }

    unsigned char tag[8];
    randombytes_buf(tag, sizeof tag);
    const QByteArray temp = path + ".new-" + QByteArray::number(::getpid()) + '-'
                            + QByteArray(reinterpret_cast<const char *>(tag), sizeof tag).toHex();
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return TKeyResult::Unusable;
    randombytes_buf(key.bytes.data(), key.bytes.size());
    const bool written = WriteAll(fd, key.bytes.data(), key.bytes.size()) && ::fsync(fd) == 0;
    ::close(fd);
    const bool linked = written && ::link(temp.constData(), path.constData()) == 0;
    const int linkError = errno;
    ::unlink(temp.constData());
    if (!linked) {
        // Someone else made it first: theirs is the key.
        if (written && linkError == EEXIST)
            return ReadKey(path, key);
        return TKeyResult::Unusable;
    }
    const int dirFd = ::open(dirName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return TKeyResult::Ok;
}

TKeyResult UserKey(bool create, TUserKey &key)
{
    if (!SodiumReady())
        return TKeyResult::Unusable;
    const QString dir = ConfigDir();
    const QByteArray path = QFile::encodeName(UserKeyFileName());
    const TKeyResult result = ReadKey(path, key);
    if (result == TKeyResult::Missing && create)
        return CreateKey(dir, path, key);
    return result;
}

[[noreturn]] void DecryptError(const QString &reason)
{
    throw EConvertError(QStringLiteral("Error decrypting: %1").arg(reason));
}

} // namespace

QString UserKeyFileName()
{
    return ConfigDir() + QStringLiteral("/rdp-blob.key");
}

bool ProtectUserData(const QByteArray &data, const QString &description, QByteArray *blob)
{
    const QByteArray descriptionBytes = description.toUtf8();
    if (descriptionBytes.size() > MaxDescription)
        return false;
    TUserKey key;
    if (UserKey(true, key) != TKeyResult::Ok)
        return false;

    const qsizetype headerSize = HeaderFixed + descriptionBytes.size();
    QByteArray out(headerSize + NonceBytes + data.size() + TagBytes, Qt::Uninitialized);
    auto *bytes = reinterpret_cast<unsigned char *>(out.data());
    std::copy(std::begin(Magic), std::end(Magic), bytes);
    bytes[4] = LayoutVersion;
    bytes[5] = uint8_t(descriptionBytes.size() & 0xFF);
    bytes[6] = uint8_t(descriptionBytes.size() >> 8);
    std::copy(descriptionBytes.cbegin(), descriptionBytes.cend(), bytes + HeaderFixed);
    unsigned char *nonce = bytes + headerSize;
    randombytes_buf(nonce, NonceBytes);

    unsigned long long sealedSize = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        nonce + NonceBytes, &sealedSize, reinterpret_cast<const unsigned char *>(data.constData()),
        (unsigned long long)data.size(), bytes, (unsigned long long)headerSize, nullptr, nonce, key.bytes.data());
    *blob = out;
    return true;
}

QByteArray UnprotectUserData(const QByteArray &blob, QString *description)
{
    if (blob.isEmpty())
        DecryptError(QStringLiteral("the data is empty"));
    const auto *bytes = reinterpret_cast<const unsigned char *>(blob.constData());
    if (blob.size() < HeaderFixed || !std::equal(std::begin(Magic), std::end(Magic), bytes))
        DecryptError(QStringLiteral("the data is not a password blob"));
    if (bytes[4] != LayoutVersion)
        DecryptError(QStringLiteral("the blob's layout version %1 is not known").arg(bytes[4]));
    const qsizetype descriptionSize = bytes[5] | (qsizetype(bytes[6]) << 8);
    const qsizetype headerSize = HeaderFixed + descriptionSize;
    if (blob.size() < headerSize + NonceBytes + TagBytes)
        DecryptError(QStringLiteral("the blob is cut short"));

    TUserKey key;
    switch (UserKey(false, key)) {
    case TKeyResult::Ok: break;
    case TKeyResult::Missing: DecryptError(QStringLiteral("this user has no key for password blobs"));
    case TKeyResult::Unusable: DecryptError(QStringLiteral("this user's key for password blobs cannot be read"));
    }

    const unsigned char *nonce = bytes + headerSize;
    const unsigned char *sealed = nonce + NonceBytes;
    const qsizetype sealedSize = blob.size() - headerSize - NonceBytes;
    QByteArray data(sealedSize - TagBytes, Qt::Uninitialized);
    unsigned long long dataSize = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char *>(data.data()), &dataSize, nullptr,
                                                   sealed, (unsigned long long)sealedSize, bytes,
                                                   (unsigned long long)headerSize, nonce, key.bytes.data())
        != 0) {
        sodium_memzero(data.data(), size_t(data.size()));
        DecryptError(QStringLiteral("the blob was changed or was made by another user"));
    }
    if (description)
        *description = QString::fromUtf8(blob.constData() + HeaderFixed, descriptionSize);
    return data;
}

QString BytesToHex(const uint8_t *bytes, qsizetype count)
{
    QString text(count * 2, Qt::Uninitialized);
    QChar *out = text.data();
    for (qsizetype i = 0; i < count; ++i) {
        *out++ = HexDigit(bytes[i] >> 4);
        *out++ = HexDigit(bytes[i]);
    }
    return text;
}

QString BytesToHex(const QByteArray &bytes)
{
    return BytesToHex(reinterpret_cast<const uint8_t *>(bytes.constData()), bytes.size());
}

uint8_t HexPairToByte(const QString &pair)
{
    const int high = pair.size() == 2 ? HexDigitValue(pair.at(0), THexLetters::UpperCase) : -1;
    const int low = pair.size() == 2 ? HexDigitValue(pair.at(1), THexLetters::UpperCase) : -1;
    if (high < 0 || low < 0)
        throw EConvertError(QStringLiteral("%1 is not a Hexformatstring").arg(pair));
    return uint8_t(high * 16 + low);
}

QByteArray HexToBytes(const QString &text)
{
    const qsizetype count = text.size() / 2;
    QByteArray bytes(count, Qt::Uninitialized);
    for (qsizetype k = 0; k < count; ++k)
        bytes[k] = char(HexPairToByte(text.mid(2 * k, 2)));
    return bytes;
}

QString RdpEncryptPassword(const QString &password)
{
    // UTF-16LE, no terminating zero unit.
    QByteArray data(password.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < password.size(); ++i) {
        const char16_t unit = password.at(i).unicode();
        data[2 * i] = char(unit & 0xFF);
        data[2 * i + 1] = char(unit >> 8);
    }
    QByteArray blob;
    const bool sealed = ProtectUserData(data, QStringLiteral("psw"), &blob);
    sodium_memzero(data.data(), size_t(data.size()));
    return sealed ? BytesToHex(blob) : QString();
}

QString RdpDecryptPassword(const QString &blobText)
{
    QByteArray data = UnprotectUserData(HexToBytes(blobText));
    // UTF-16LE up to the first zero unit; an odd last byte is ignored.
    QString password;
    password.reserve(data.size() / 2);
    for (qsizetype i = 0; i + 1 < data.size(); i += 2) {
        const char16_t unit = char16_t(uint8_t(data.at(i)) | (uint8_t(data.at(i + 1)) << 8));
        if (unit == 0)
            break;
        password.append(QChar(unit));
    }
    sodium_memzero(data.data(), size_t(data.size()));
    return password;
}
