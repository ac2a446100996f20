#include "store/AnsiCodePage.h"

#include "store/Exceptions.h"

#include <QList>
#include <QtGlobal>

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <memory>
#include <optional>

namespace AnsiCodePage {
namespace {

constexpr int DefaultCodePage = 936;

// iconv's name for a Windows code page number.
QByteArray IconvName(int codePage)
{
    if (codePage == 65001)
        return QByteArrayLiteral("UTF-8");
    return QByteArrayLiteral("CP") + QByteArray::number(codePage);
}

struct IconvCloser
{
    void operator()(void *cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using IconvHandle = std::unique_ptr<void, IconvCloser>;

IconvHandle OpenIconv(const QByteArray &to, const QByteArray &from)
{
    iconv_t cd = iconv_open(to.constData(), from.constData());
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw Exception(QStringLiteral("不支持的代码页：%1（请检查 TABDESK_ANSI_CODEPAGE）").arg(Current()));
    return IconvHandle(cd);
}

// Runs one iconv step; returns false when iconv stopped on a bad sequence
// (or an incomplete one at the end of the input).
bool Convert(iconv_t cd, const char *&in, size_t &inLeft, QByteArray &out)
{
    while (inLeft > 0) {
        char buffer[1024];
        char *outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t rc = iconv(cd, const_cast<char **>(&in), &inLeft, &outPtr, &outLeft);
        out.append(buffer, outPtr - buffer);
        if (rc == static_cast<size_t>(-1) && errno != E2BIG)
            return false;
    }
    return true;
}

} // namespace

int Current()
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue("TABDESK_ANSI_CODEPAGE", &ok);
    return ok && value > 0 ? value : DefaultCodePage;
}

namespace {

// Text to code page bytes, "?" for each code point the code page lacks;
// firstBad, when given, receives the first such code point.
QByteArray Encode(const QString &text, std::optional<uint> *firstBad)
{
    QByteArray result;
    if (text.isEmpty())
        return result;
    // UTF-32 input makes "skip one code point" a fixed four bytes.
    const QList<uint> codePoints = text.toUcs4();
    const IconvHandle cd = OpenIconv(IconvName(Current()), QByteArrayLiteral("UTF-32LE"));
    QByteArray utf32;
    utf32.reserve(codePoints.size() * 4);
    for (uint cp : codePoints) {
        // Surrogates reach us as U+FFFD from toUcs4(); keep them unrepresentable.
        const char bytes[4] = {char(cp & 0xff), char((cp >> 8) & 0xff), char((cp >> 16) & 0xff),
                               char((cp >> 24) & 0xff)};
        utf32.append(bytes, 4);
    }
    const char *in = utf32.constData();
    size_t inLeft = size_t(utf32.size());
    result.reserve(text.size() * 2);
    while (!Convert(static_cast<iconv_t>(cd.get()), in, inLeft, result)) {
        if (firstBad && !*firstBad)
            *firstBad = codePoints[(utf32.size() - qsizetype(inLeft)) / 4];
        result.append('?');
        in += 4;
        inLeft -= 4;
    }
    // The UTF-32 copy held a password: do not leave it in freed memory.
    explicit_bzero(utf32.data(), size_t(utf32.size()));
    return result;
}

} // namespace

QByteArray FromUnicode(const QString &text)
{
    return Encode(text, nullptr);
}

QString FirstUnrepresentable(const QString &text)
{
    std::optional<uint> bad;
    QByteArray bytes = Encode(text, &bad);
    explicit_bzero(bytes.data(), size_t(bytes.size()));
    if (!bad)
        return {};
    const char32_t cp = char32_t(*bad);
    return QString::fromUcs4(&cp, 1);
}

QByteArray PasswordBytes(const QString &password)
{
    std::optional<uint> bad;
    QByteArray bytes = Encode(password, &bad);
    if (!bad)
        return bytes;
    explicit_bzero(bytes.data(), size_t(bytes.size()));
    const char32_t cp = char32_t(*bad);
    throw Exception(QStringLiteral("密码中的字符“%1”（U+%2）无法用当前代码页 %3 表示，请换用其他字符。")
                        .arg(QString::fromUcs4(&cp, 1))
                        .arg(QString::number(*bad, 16).toUpper().rightJustified(4, u'0'))
                        .arg(Current()));
}

QString ToUnicode(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {};
    const IconvHandle cd = OpenIconv(QByteArrayLiteral("UTF-8"), IconvName(Current()));
    QByteArray utf8;
    const char *in = bytes.constData();
    size_t inLeft = size_t(bytes.size());
    while (!Convert(static_cast<iconv_t>(cd.get()), in, inLeft, utf8)) {
        utf8.append("\xEF\xBF\xBD");
        ++in;
        --inLeft;
        iconv(static_cast<iconv_t>(cd.get()), nullptr, nullptr, nullptr, nullptr);
    }
    return QString::fromUtf8(utf8);
}

} // namespace AnsiCodePage
