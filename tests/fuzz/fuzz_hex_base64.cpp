#include "store/Exceptions.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tools/codec/RdpHashs.h"
#include "tools/frmTools.h"

#include <QApplication>

// Hex and Base64 decoding: any text either decodes to what its length
// allows or fails with a conversion error; encoded bytes come back whole.
namespace {

TToolForm *Form()
{
    static TToolForm *form = new TToolForm;
    return form;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(*argc, *argv); // lives as long as the process
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    FUZZ_CHECK(HexToBytes(BytesToHex(bytes)) == bytes);
    const QString text = QString::fromLatin1(bytes);
    try {
        FUZZ_CHECK(HexToBytes(text).size() == text.size() / 2);
    } catch (const EConvertError &) {
    }

    // The Base64 decoder of the tool window, on any text and on the
    // encoding of plain letters, which must come back as they were.
    Form()->SetMemoText(text);
    Form()->DecodeBase64ButtonClick();
    QByteArray letters = bytes;
    for (char &c : letters)
        c = char('a' + uint8_t(c) % 26);
    Form()->SetMemoText(QString::fromLatin1(letters.toBase64()));
    Form()->DecodeBase64ButtonClick();
    FUZZ_CHECK(Form()->MemoText() == QString::fromLatin1(letters));
    return 0;
}
