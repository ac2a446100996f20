/*
 * Checks the MD5 class and the text digest built on it against fixed values. Bytes go in through
 * one or more Update calls and come out as upper-case hex or in GUID form, while the tables mostly
 * hold lower-case md5sum output that is raised to upper case before comparing. Digest hashes a
 * message in one call; knownDigests proves it against the tables, and the chunking test then uses
 * it as its reference. UpdateText hashes UTF-8, whereas MD5HexOfText works on ANSI code page
 * bytes, so their results differ for text outside ASCII.
 */
#include "store/MD5Hashs.h"

#include <QtTest>

namespace {

QString Digest(const QByteArray &message)
{
    // A new TMD5 is ready for Update; Init is needed only to reuse one.
    TMD5 md5;
    md5.Update(message.constData(), size_t(message.size()));
    return md5.HexDigest();
}

// 300 bytes covering every byte value, so chunking mistakes change the digest.
QByteArray Pattern()
{
    // The step 7 is odd, so i * 7 + 3 modulo 256 takes each value once in the first 256 steps: 3,
    // 10, ... 255 at i = 36, then 6. The 300 bytes make four 64-byte blocks and a rest of 44.
    QByteArray bytes;
    for (int i = 0; i < 300; ++i)
        bytes.append(char((i * 7 + 3) & 0xff));
    return bytes;
}

} // namespace

class TestMD5Hashs : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test knows this name and runs the slot once before the tests.
    void initTestCase();

    void knownDigests_data();
    void knownDigests();
    void chunkedInputMatchesOneShot_data();
    void chunkedInputMatchesOneShot();
    void initStartsOver();
    void updateTextUsesUtf8();
    void guidDigest_data();
    void guidDigest();
    void md5HexOfText_data();
    void md5HexOfText();
};

void TestMD5Hashs::initTestCase()
{
    // The account digest reads the ANSI code page; these expectations are
    // for the default, 936.
    qunsetenv("TABDESK_ANSI_CODEPAGE");
}

void TestMD5Hashs::knownDigests_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("expected"); // as md5sum prints it

    // The RFC 1321 test suite.
    QTest::newRow("empty") << QByteArray() << QStringLiteral("d41d8cd98f00b204e9800998ecf8427e");
    QTest::newRow("a") << QByteArray("a") << QStringLiteral("0cc175b9c0f1b6a831c399e269772661");
    QTest::newRow("abc") << QByteArray("abc") << QStringLiteral("900150983cd24fb0d6963f7d28e17f72");
    QTest::newRow("message digest") << QByteArray("message digest")
                                    << QStringLiteral("f96b697d7cb7938d525a2f31aaf161d0");
    QTest::newRow("alphabet") << QByteArray("abcdefghijklmnopqrstuvwxyz")
                              << QStringLiteral("c3fcd3d76192e4007dfb496cca67e13b");
    QTest::newRow("alphanumeric") << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")
                                  << QStringLiteral("d174ab98d277d9f5a5611c2c9f419d9f");
    // 80 bytes: one whole block and 16 bytes that share the second with the padding.
    QTest::newRow("digits x 8") << QByteArray("1234567890").repeated(8)
                                << QStringLiteral("57edf4a22be3c955ac49da2e2107b67a");

    // Lengths around the padding boundaries: 55 still fits the length in the
    // same block, 56 to 63 need an extra one.
    QTest::newRow("55 bytes") << QByteArray(55, 'a') << QStringLiteral("ef1772b6dff9a122358552954ad0df65");
    // Padding needs a marker byte and 8 length bytes: 55 + 9 = 64 just fits, 56 + 9 = 65 does not.
    QTest::newRow("56 bytes") << QByteArray(56, 'a') << QStringLiteral("3b0c8ac703f828b04c6c197006d17218");
    QTest::newRow("63 bytes") << QByteArray(63, 'a') << QStringLiteral("b06521f39153d618550606be297466d5");
    // The message ends exactly at a block, so the second block holds nothing but padding.
    QTest::newRow("64 bytes") << QByteArray(64, 'a') << QStringLiteral("014842d480b571495a4a0363793f7367");
    QTest::newRow("65 bytes") << QByteArray(65, 'a') << QStringLiteral("c743a45e0d2e6a95cb859adae0248435");
    // The same edge one block later: 119 + 9 = 128 fits two blocks, 120 + 9 = 129 takes a third.
    QTest::newRow("119 bytes") << QByteArray(119, 'a') << QStringLiteral("8a7bd0732ed6a28ce75f6dabc90e1613");
    QTest::newRow("120 bytes") << QByteArray(120, 'a') << QStringLiteral("5f61c0ccad4cac44c75ff505e1f1e537");
    // 15625 whole blocks; the length of 8000000 bits takes three bytes of the length field.
    QTest::newRow("a million a") << QByteArray(1000000, 'a') << QStringLiteral("7707d6ae4e027c70eea2a935c2296f21");
}

void TestMD5Hashs::knownDigests()
{
    QFETCH(QByteArray, message);
    QFETCH(QString, expected);

    QCOMPARE(Digest(message), expected.toUpper());
}

void TestMD5Hashs::chunkedInputMatchesOneShot_data()
{
    QTest::addColumn<QList<int>>("chunkSizes"); // used in turn until the input runs out

    QTest::newRow("1 byte at a time") << QList<int>{1};
    QTest::newRow("63") << QList<int>{63};
    QTest::newRow("64") << QList<int>{64};
    // Each piece completes a block and leaves one more byte buffered than the piece before.
    QTest::newRow("65") << QList<int>{65};
    // 1 + 63 fills the buffer exactly, 64 then arrives with the buffer empty, and 65 leaves one
    // byte over for the next round.
    QTest::newRow("1, 63, 64, 65") << QList<int>{1, 63, 64, 65};
    // An Update of size 0 must change nothing, both on a fresh object and with 5 bytes buffered.
    QTest::newRow("empty pieces between") << QList<int>{0, 5, 0, 130};
    // 10 + 54 empties the buffer at 64, so the 128 bytes start on a block boundary.
    QTest::newRow("fill the buffer, then 2 blocks") << QList<int>{10, 54, 128};
}

void TestMD5Hashs::chunkedInputMatchesOneShot()
{
    QFETCH(QList<int>, chunkSizes);

    const QByteArray message = Pattern();
    TMD5 md5;
    qsizetype offset = 0;
    // Ends when the message is used up, so a row needs at least one size above 0 or the loop would
    // never finish.
    for (qsizetype i = 0; offset < message.size(); ++i) {
        // The sizes repeat in a cycle, and the last piece is cut to what is left. With 65, four
        // pieces cover 260 bytes and the fifth is 40.
        const qsizetype size = std::min<qsizetype>(chunkSizes[i % chunkSizes.size()], message.size() - offset);
        md5.Update(message.constData() + offset, size_t(size));
        offset += size;
    }
    QCOMPARE(md5.HexDigest(), Digest(message));
}

void TestMD5Hashs::initStartsOver()
{
    TMD5 md5;
    // 100 bytes are one processed block plus 36 buffered, so Init has to reset the running state
    // as well as the buffer and the count.
    const QByteArray junk(100, 'x'); // leaves bytes in the buffer and a bit count
    md5.Update(junk.constData(), size_t(junk.size()));
    md5.Init();
    md5.Update("abc", 3);
    QCOMPARE(md5.HexDigest(), QStringLiteral("900150983CD24FB0D6963F7D28E17F72"));
}

void TestMD5Hashs::updateTextUsesUtf8()
{
    TMD5 chinese;
    // Six bytes in UTF-8, E4 B8 AD E6 96 87, and all of them are digested.
    chinese.UpdateText(QStringLiteral("中文"));
    QCOMPARE(chinese.HexDigest(), QStringLiteral("A7BAC2239FCDCB3A067903D8077C4A07"));

    TMD5 withEmpty;
    // Null and empty text add no bytes, whether before or after the real input, so the result is
    // the digest of "abc".
    withEmpty.UpdateText(QString());
    withEmpty.UpdateText(QStringLiteral("abc"));
    withEmpty.UpdateText(QStringLiteral(""));
    QCOMPARE(withEmpty.HexDigest(), QStringLiteral("900150983CD24FB0D6963F7D28E17F72"));
}

void TestMD5Hashs::guidDigest_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("expected");

    // The 32 digits keep the order of HexDigest and are split 8-4-4-4-12; the first three groups
    // are not byte-swapped as in a GUID's memory layout.
    QTest::newRow("empty") << QByteArray() << QStringLiteral("{D41D8CD9-8F00-B204-E980-0998ECF8427E}");
    QTest::newRow("abc") << QByteArray("abc") << QStringLiteral("{90015098-3CD2-4FB0-D696-3F7D28E17F72}");
}

void TestMD5Hashs::guidDigest()
{
    QFETCH(QByteArray, message);
    QFETCH(QString, expected);

    TMD5 md5;
    md5.Update(message.constData(), size_t(message.size()));
    QCOMPARE(md5.GuidDigest(), expected);
}

// The rows pin down how many bytes count: as many as the text has UTF-16 code units, or fewer if
// the converted text is shorter.
void TestMD5Hashs::md5HexOfText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // md5sum of the bytes that count

    QTest::newRow("empty") << QString() << QStringLiteral("d41d8cd98f00b204e9800998ecf8427e");
    // One byte per code unit in ASCII, so the whole text is digested.
    QTest::newRow("ascii") << QStringLiteral("password") << QStringLiteral("5f933566e6a228758725650790720349");
    // GBK D6 D0 CE C4, two code units: only D6 D0 is digested.
    QTest::newRow("chinese") << QStringLiteral("中文") << QStringLiteral("5301da37e5ffca1823a5cef67488d4bf");
    // GBK 61 D6 D0, two code units: 61 D6.
    QTest::newRow("ascii then chinese") << QStringLiteral("a中") << QStringLiteral("384e259921ddc75406e5cbfd0dbcf665");
    // GBK A8 A6, one code unit: A8.
    QTest::newRow("latin e acute") << QStringLiteral("é") << QStringLiteral("85a46a5de17b19ac7eb29cacce9cbb04");
    // Two code units but a single "?" byte: the digest stops at the bytes.
    QTest::newRow("emoji") << QStringLiteral("\U0001F600") << QStringLiteral("d1457b72c3fb323a2671125aef3eab5d");
    // Three code units, but the converted text "a?" has two bytes, and those two are digested.
    QTest::newRow("ascii then emoji") << QStringLiteral("a\U0001F600")
                                      << QStringLiteral("771d1f0f5e79495265522d3392ffbadb");
}

void TestMD5Hashs::md5HexOfText()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);

    QCOMPARE(MD5HexOfText(text), expected.toUpper());
}

// No application object exists here, so the digest functions under test must work without one.
QTEST_APPLESS_MAIN(TestMD5Hashs)
#include "tst_md5hashs.moc"
