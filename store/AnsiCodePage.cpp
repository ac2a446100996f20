#include "store/AnsiCodePage.h"

#include "store/Exceptions.h"

#include <QList>
#include <QtGlobal>

#include <cerrno>
#include <iconv.h>
#include <memory>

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

QByteArray FromUnicode(const QString &text)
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
        result.append('?');
        in += 4;
        inLeft -= 4;
    }
    return result;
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
