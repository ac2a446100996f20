/*
 * Checks DES at three levels: single blocks against published vectors, the string functions that
 * pad, encrypt and hex-encode, and the hex number parser. The block routine has no key argument:
 * DesKeySchedule fills process-wide round keys which later DesBlock calls use, so a test on blocks
 * must schedule its key first. The string functions take the key with each call and leave the
 * round keys zeroed afterwards. Tables come from the slots ending in _data, and failures are
 * compared by message text through ErrorOf.
 */
#include "store/DesUtils.h"

#include "store/Exceptions.h"

#include <QtTest>

#include <functional>

namespace {

// The message of the Exception the call raises; empty if it raises none.
template <typename Call>
QString ErrorOf(Call call)
{
    // Only Exception is turned into a message; anything else thrown passes through to the caller.
    // A call that wrongly succeeds gives an empty string, which then differs from the expected
    // message.
    try {
        call();
    } catch (const Exception &e) {
        return e.Message();
    }
    return {};
}

// Compared as whole strings, so rewording a message in the store code breaks these tests.
const QString NotHex = QStringLiteral("Error: not a Hex String");
const QString NullLast = QStringLiteral("Error: the last char is NULL char.");

} // namespace

class TestDesUtils : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with its _data slot by name and runs it once per row, so both must be
    // renamed together.
    void knownAnswers_data();
    void knownAnswers();
    void stringWrapping_data();
    void stringWrapping();
    void emptyPlaintext();
    void trailingPartsIgnored();
    void decryptStripsEveryTrailingZero();
    void lastCharNullRejected();
    void nonHexCipherRejected();
    void roundKeysWipedAfterUse();
    void parseHexNumber_data();
    void parseHexNumber();
    void parseHexNumberRejects_data();
    void parseHexNumberRejects();
};

void TestDesUtils::knownAnswers_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("cipher");

    // Each value needs 16 hex digits: knownAnswers passes bare pointers without a length, and
    // fromHex skips characters that are not hex digits instead of failing.
    auto row = [](const char *name, const char *key, const char *plain, const char *cipher) {
        QTest::newRow(name) << QByteArray::fromHex(key) << QByteArray::fromHex(plain) << QByteArray::fromHex(cipher);
    };
    // The worked example of the standard, and the well-known all-zero output.
    row("worked example", "133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405");
    row("zero output", "0E329232EA6D0D73", "8787878787878787", "0000000000000000");
    // Every parity bit of the worked example's key flipped: same cipher.
    row("parity bits ignored", "123556789ABDDEF0", "0123456789ABCDEF", "85E813540F0AB405");
    // NBS variable-plaintext table (key of zero bits, parity set).
    row("plain bit 1", "0101010101010101", "8000000000000000", "95F8A5E5DD31D900");
    // Bits are numbered from 1 at the top of the first byte, so 0x40 there is bit 2 and 0x01 in
    // the last byte is bit 64.
    row("plain bit 2", "0101010101010101", "4000000000000000", "DD7F121CA5015619");
    row("plain bit 64", "0101010101010101", "0000000000000001", "166B40B44ABA4BD6");
    // NBS variable-key table: the first and the last key bit.
    row("key bit 1", "8001010101010101", "0000000000000000", "95A8D72813DAA94D");
    // The lowest bit of each key byte is parity. Bit 64 therefore has no effect, and 0x02 in the
    // last byte, bit 63, is the last one that matters.
    row("key bit 63", "0101010101010102", "0000000000000000", "869EFD7F9F265A09");
    row("all ones", "FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "7359B2163E4EDC58");
}

void TestDesUtils::knownAnswers()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, cipher);

    uint8_t out[8];
    // Must come before both DesBlock calls. One schedule serves encryption and decryption, so the
    // key is not set again in between.
    DesKeySchedule(reinterpret_cast<const uint8_t *>(key.constData()));
    DesBlock(TDesDirection::Encrypt, reinterpret_cast<const uint8_t *>(plain.constData()), out);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(out), 8).toHex().toUpper(), cipher.toHex().toUpper());

    // Starts from the table's cipher, not from out, so decryption is checked against the vector by
    // itself.
    DesBlock(TDesDirection::Decrypt, reinterpret_cast<const uint8_t *>(cipher.constData()), out);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(out), 8).toHex().toUpper(), plain.toHex().toUpper());
}

void TestDesUtils::stringWrapping_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("hex"); // DES-ECB of the zero-padded text and key

    QTest::newRow("1-byte text") << QByteArray("a") << QByteArray("k") << QStringLiteral("8BA14468351F16BC");
    QTest::newRow("short key = zero-padded key")
        << QByteArray("a") << QByteArray("k\0\0\0", 4) << QStringLiteral("8BA14468351F16BC");
    // A text that fills its block gets no extra padding block: 8 bytes give 16 hex digits, while
    // the 9 bytes of the next row are padded to 16 and give 32.
    QTest::newRow("8-byte text") << QByteArray("abcdefgh") << QByteArray("12345678")
                                 << QStringLiteral("94D4436BC3B5B693");
    QTest::newRow("9-byte text") << QByteArray("abcdefghi") << QByteArray("key")
                                 << QStringLiteral("ABB6EF06F554AA319D6B9A61A732C449");
    QTest::newRow("8-byte key") << QByteArray("P@ssw0rd!") << QByteArray("12345678")
                                << QStringLiteral("E604061E0006688C320C7AA6F4D897AB");
    // Key bytes after the eighth have no effect, hence the same cipher as the row above.
    QTest::newRow("20-byte key, same first 8") << QByteArray("P@ssw0rd!") << QByteArray("12345678ABCDEFGHIJKL")
                                               << QStringLiteral("E604061E0006688C320C7AA6F4D897AB");
    QTest::newRow("empty key") << QByteArray("secret") << QByteArray() << QStringLiteral("25383DD46DDCA780");
    // A zero inside the text is kept; only trailing ones are refused.
    QTest::newRow("inner zero") << QByteArray("a\0b", 3) << QByteArray("k") << QStringLiteral("AF83D58110C0C05E");
}

void TestDesUtils::stringWrapping()
{
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, key);
    QFETCH(QString, hex);

    QCOMPARE(DesEncryptToHex(plain, key), hex);
    QCOMPARE(DesEncryptString(plain, key), QByteArray::fromHex(hex.toLatin1()));
    QCOMPARE(DesDecryptFromHex(hex, key), plain);
    // Encryption writes upper-case digits, but decryption must take either case.
    QCOMPARE(DesDecryptFromHex(hex.toLower(), key), plain);
}

void TestDesUtils::emptyPlaintext()
{
    // No text means no blocks: the result is empty and the check on the last character does not
    // raise.
    QCOMPARE(DesEncryptString(QByteArray(), "key"), QByteArray());
    QCOMPARE(DesEncryptToHex(QByteArray(), "key"), QString());
    QCOMPARE(DesDecryptFromHex(QString(), "key"), QByteArray());
}

void TestDesUtils::trailingPartsIgnored()
{
    // An odd last hex digit, even a non-hex one, is never read.
    QCOMPARE(DesDecryptFromHex(QStringLiteral("8BA14468351F16BCF"), "k"), QByteArray("a"));
    // The 17 digits form 8 whole pairs, and the Z is left over. Inside a pair it would raise, as
    // nonHexCipherRejected shows for G.
    QCOMPARE(DesDecryptFromHex(QStringLiteral("8BA14468351F16BCZ"), "k"), QByteArray("a"));
    // Bytes after the last whole block are dropped.
    const QByteArray cipher = QByteArray::fromHex("8BA14468351F16BC") + QByteArray("xyz");
    // Of these 11 bytes the first 8 make a block and the last 3 are dropped.
    QCOMPARE(DesDecryptString(cipher, "k"), QByteArray("a"));
}

void TestDesUtils::decryptStripsEveryTrailingZero()
{
    // Two blocks no encryption by DesEncryptString would make: text, zeros,
    // then a block of zeros only.
    const QByteArray plain = QByteArray("ab\0c", 4) + QByteArray(12, '\0');
    // DesKeySchedule reads 8 raw bytes, so the key is padded here by hand to match what
    // DesDecryptString makes of "k".
    const uint8_t key[8] = {'k', 0, 0, 0, 0, 0, 0, 0};
    DesKeySchedule(key);
    // May start uninitialized because the 4 + 12 = 16 bytes are a multiple of 8, so the loop
    // writes all of them.
    QByteArray cipher(plain.size(), Qt::Uninitialized);
    for (int i = 0; i < plain.size(); i += 8)
        DesBlock(TDesDirection::Encrypt, reinterpret_cast<const uint8_t *>(plain.constData() + i),
                 reinterpret_cast<uint8_t *>(cipher.data() + i));

    // Stripping runs back across the block boundary and stops at the c, so 12 zeros go and the one
    // before the c stays.
    QCOMPARE(DesDecryptString(cipher, "k"), QByteArray("ab\0c", 4));
}

void TestDesUtils::lastCharNullRejected()
{
    // Padding is zeros too, so "abc\0" would decrypt to "abc"; such text is refused rather than
    // silently shortened.
    QCOMPARE(ErrorOf([] { DesEncryptString(QByteArray("abc\0", 4), "key"); }), NullLast);
    QCOMPARE(ErrorOf([] { DesEncryptToHex(QByteArray(1, '\0'), "key"); }), NullLast);
    // The rule looks at the text, not at the padding: 8 bytes need none and are still refused.
    QCOMPARE(ErrorOf([] { DesEncryptString(QByteArray(8, '\0'), QByteArray()); }), NullLast);
}

void TestDesUtils::nonHexCipherRejected()
{
    QCOMPARE(ErrorOf([] { DesDecryptFromHex(QStringLiteral("8BA14468351F16BG"), "k"); }), NotHex);
    // The length is an even 16 characters, so the space alone causes the error; it is not skipped
    // as a separator.
    QCOMPARE(ErrorOf([] { DesDecryptFromHex(QStringLiteral("8B A14468351F16B"), "k"); }), NotHex);
}

// After a string call the process-wide round keys hold no trace of the key:
// a block then comes out as under the all-zero key, whose round keys are 0.
void TestDesUtils::roundKeysWipedAfterUse()
{
    const uint8_t zeroKey[8] = {};
    const uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t underZero[8];
    // The reference block is made before the string calls, while the schedule is known.
    DesKeySchedule(zeroKey);
    DesBlock(TDesDirection::Encrypt, block, underZero);

    const std::function<void()> calls[] = {
        [] { DesEncryptToHex("secret", "the key"); },
        [] { DesDecryptFromHex(QStringLiteral("0123456789ABCDEF"), "the key"); },
    };
    for (const auto &call : calls) {
        call();
        uint8_t after[8];
        // No DesKeySchedule may be added before this line: it would overwrite the round keys left
        // by the call, and the test would pass whatever they were.
        DesBlock(TDesDirection::Encrypt, block, after);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(after), 8), QByteArray(reinterpret_cast<char *>(underZero), 8));
    }
}

void TestDesUtils::parseHexNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");

    // Empty text counts as 0 and is not an error.
    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("zero") << QStringLiteral("0") << 0;
    // Tells hex from decimal: 1 * 16 + 9 = 25, not 19.
    QTest::newRow("digits") << QStringLiteral("19") << 0x19;
    QTest::newRow("upper") << QStringLiteral("AF") << 0xAF;
    QTest::newRow("lower") << QStringLiteral("af") << 0xAF;
    QTest::newRow("mixed case") << QStringLiteral("fF") << 0xFF;
    QTest::newRow("leading zeros") << QStringLiteral("000a") << 10;
    QTest::newRow("eight digits") << QStringLiteral("12345678") << 0x12345678;
}

void TestDesUtils::parseHexNumber()
{
    QFETCH(QString, text);
    QFETCH(int, expected);

    QCOMPARE(ParseHexNumber(text), expected);
}

void TestDesUtils::parseHexNumberRejects_data()
{
    QTest::addColumn<QString>("text");

    // G directly follows F, so this catches a range check that is one too wide.
    QTest::newRow("letter after F") << QStringLiteral("G");
    // A valid first digit does not yield a partial result; one bad character rejects the whole
    // text.
    QTest::newRow("lower letter after f") << QStringLiteral("1g");
    QTest::newRow("space") << QStringLiteral(" 1");
    QTest::newRow("sign") << QStringLiteral("-1");
    QTest::newRow("0x prefix") << QStringLiteral("0x1F");
    // Unicode counts these last two as decimal digits and QChar::isDigit accepts them, so the
    // parser has to test for the ASCII ranges.
    QTest::newRow("full-width digit") << QStringLiteral("１");
    QTest::newRow("arabic-indic digit") << QStringLiteral("٣");
}

void TestDesUtils::parseHexNumberRejects()
{
    QFETCH(QString, text);

    QCOMPARE(ErrorOf([&] { ParseHexNumber(text); }), NotHex);
}

// Runs the tests without creating an application object. The moc include after it is needed
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_APPLESS_MAIN(TestDesUtils)
#include "tst_desutils.moc"
