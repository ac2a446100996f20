#include "tests/fuzz/FuzzSupport.h"
#include "ui/settings/IniFile.h"

#include <QSet>

// The settings file on any bytes: reading never fails, and a write either
// fails leaving the file as it was, or reads back and keeps every line it
// did not write, byte for byte.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString path = ScratchFolder() + QStringLiteral("/tabdesk.ini");
    if (!WriteBytes(path, input))
        return 0;
    TIniFile ini(path);
    ini.ReadString(QStringLiteral("Main"), QStringLiteral("Top"), QString());
    ini.ReadInteger(QStringLiteral("Main"), QStringLiteral("MsTscVersion"), 2);
    ini.ReadBool(QStringLiteral("Control"), QStringLiteral("ShowMenuButton"), true);

    const QString value = QStringLiteral("v%1").arg(size);
    const bool written = ini.WriteString(QStringLiteral("Main"), QStringLiteral("Top"), value);
    const QByteArray after = ReadBytes(path);
    if (!written) {
        FUZZ_CHECK(after == input);
        return 0;
    }
    FUZZ_CHECK(ini.ReadString(QStringLiteral("Main"), QStringLiteral("Top"), QString()) == value);
    // At most one line (the key's own) may have changed; the rest only move.
    QList<QByteArray> remaining = after.split('\n');
    for (QByteArray &line : remaining)
        line = line.endsWith('\r') ? line.chopped(1) : line;
    int missing = 0;
    for (QByteArray line : input.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype at = remaining.indexOf(line);
        if (at < 0)
            ++missing;
        else
            remaining.removeAt(at);
    }
    FUZZ_CHECK(missing <= 1);
    return 0;
}
