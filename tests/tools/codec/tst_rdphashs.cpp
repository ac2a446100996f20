/*
 * Checks the password blob codec from hex text up to passwords sealed under a per-user key file.
 * Before each test function and data row, init makes a new temporary folder and points
 * TABDESK_CONFIG_DIR below it, so no key exists until an encryption creates one. Later calls in
 * the same test share that key unless UseKeyDir moves them to another folder. Two ways of failing
 * are pinned down: encryption returns an empty string, while decryption raises EConvertError,
 * whose text tells bad hex from a blob that would not open.
 */
#include "store/Exceptions.h"
#include "tools/codec/RdpHashs.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <climits>

#include <sys/stat.h>

// The password blob codec: hex text, sealing and opening under the user's key.
class TestRdpHashs : public QObject
{
    Q_OBJECT

private:
    // Replacing the pointer deletes the previous test's folder with its keys, since QTemporaryDir
    // removes its folder when destroyed.
    std::unique_ptr<QTemporaryDir> m_dir;

    // Makes the given subfolder of the test folder the user's key folder.
    QString UseKeyDir(const QString &name)
    {
        // The folder is just named here, not created; the first encryption has to make it. The
        // variable is process-wide and stays set until the next call.
        const QString dir = m_dir->filePath(name);
        qputenv("TABDESK_CONFIG_DIR", QFile::encodeName(dir));
        return dir;
    }

    // The message of the EConvertError that decrypting raises; empty when
    // it raises none.
    static QString DecryptError(const QString &blobText)
    {
        try {
            RdpDecryptPassword(blobText);
        } catch (const EConvertError &error) {
            return error.Message();
        }
        return QString();
    }

    static QString FlipByte(const QString &blobText, qsizetype pos)
    {
        QByteArray bytes = HexToBytes(blobText);
        // Negative positions count from the end: in a blob of 60 bytes, -1 becomes 59. The result
        // must lie inside the blob.
        if (pos < 0)
            pos += bytes.size();
        // Inverting one bit changes the byte whatever its value was and keeps the blob's length.
        bytes[pos] = char(bytes.at(pos) ^ 0x01);
        return BytesToHex(bytes);
    }

    static QByteArray ReadFile(const QString &path)
    {
        QFile file(path);
        // A file that cannot be opened reads as empty, so two unreadable files would compare
        // equal.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        UseKeyDir(QStringLiteral("user1"));
    }

    void hexPairToByte_data()
    {
        QTest::addColumn<QString>("pair");
        QTest::addColumn<int>("value"); // -1: rejected
        QTest::newRow("00") << QStringLiteral("00") << 0x00;
        QTest::newRow("0A") << QStringLiteral("0A") << 0x0A;
        QTest::newRow("7F") << QStringLiteral("7F") << 0x7F;
        QTest::newRow("FF") << QStringLiteral("FF") << 0xFF;
        QTest::newRow("lower-case letter") << QStringLiteral("0a") << -1;
        QTest::newRow("lower-case first") << QStringLiteral("f0") << -1;
        QTest::newRow("not a digit") << QStringLiteral("G1") << -1;
        QTest::newRow("blank") << QStringLiteral(" 1") << -1;
        // These count as decimal digits in Unicode, so a check built on QChar::isDigit would let
        // them through.
        QTest::newRow("full-width digits") << QStringLiteral("１２") << -1;
        QTest::newRow("one character") << QStringLiteral("A") << -1;
        QTest::newRow("three characters") << QStringLiteral("ABC") << -1;
        QTest::newRow("empty") << QString() << -1;
    }
    void hexPairToByte()
    {
        QFETCH(QString, pair);
        QFETCH(int, value);
        // A missing rejection is caught too: a byte value returned for a -1 row fails the
        // comparison, just as an exception on a valid row fails the one in the handler.
        try {
            const int got = HexPairToByte(pair);
            QCOMPARE(got, value);
        } catch (const EConvertError &error) {
            QCOMPARE(value, -1);
            QCOMPARE(error.Message(), pair + QStringLiteral(" is not a Hexformatstring"));
        }
    }

    void hexToBytes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        QTest::newRow("two bytes") << QStringLiteral("0A1B") << QByteArray("\x0A\x1B") << QString();
        QTest::newRow("odd length: last one never looked at")
            << QStringLiteral("0A1Bz") << QByteArray("\x0A\x1B") << QString();
        // One character holds no full pair, so the result is empty without an error, although
        // HexPairToByte refuses the same text.
        QTest::newRow("single character") << QStringLiteral("z") << QByteArray() << QString();
        QTest::newRow("empty") << QString() << QByteArray() << QString();
        QTest::newRow("lower-case first pair")
            << QStringLiteral("0a1B") << QByteArray() << QStringLiteral("0a is not a Hexformatstring");
        // The good first pair 0A must not lead to a partial result; the error names the second
        // pair.
        QTest::newRow("bad second pair") << QStringLiteral("0A1b") << QByteArray()
                                         << QStringLiteral("1b is not a Hexformatstring");
    }
    void hexToBytes()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        try {
            QCOMPARE(HexToBytes(text), bytes);
            QVERIFY(error.isEmpty());
        } catch (const EConvertError &raised) {
            QCOMPARE(raised.Message(), error);
        }
    }

    void bytesToHex()
    {
        const uint8_t three[] = {0x00, 0x7F, 0xFF};
        QCOMPARE(BytesToHex(three, 3), QStringLiteral("007FFF"));
        QCOMPARE(BytesToHex(QByteArray()), QString());

        QByteArray all;
        // From 128 on, char(b) is negative where char is signed, so a conversion that extends the
        // sign would show up here. The 256 bytes give 512 digits, two for each.
        for (int b = 0; b < 256; ++b)
            all.append(char(b));
        const QString hex = BytesToHex(all);
        QCOMPARE(hex.size(), 512);
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]+$")).match(hex).hasMatch());
        QCOMPARE(HexToBytes(hex), all);
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("empty") << QString();
        QTest::newRow("ascii") << QStringLiteral("Secret-123");
        QTest::newRow("chinese") << QStringLiteral("密码：中文口令");
        QTest::newRow("outside the basic plane") << QStringLiteral("😀𠀀 x");
        QTest::newRow("line breaks and blanks") << QStringLiteral("  line 1\r\nline 2\t ");
        // A surrogate without its partner has no valid UTF-8 form, so this row passes only if the
        // UTF-16 units are sealed as they are.
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) + QStringLiteral("a");
        QTest::newRow("long") << QString(20000, QChar(0x4E2D));
    }
    void roundTrip()
    {
        QFETCH(QString, password);
        const QString first = RdpEncryptPassword(password);
        const QString second = RdpEncryptPassword(password);
        // Holds for the empty password too, because an empty string from RdpEncryptPassword stands
        // for failure.
        QVERIFY(!first.isEmpty());
        QVERIFY(first.size() % 2 == 0);
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]+$")).match(first).hasMatch());
        QVERIFY(first != second); // a fresh nonce every time
        QCOMPARE(RdpDecryptPassword(first), password);
        QCOMPARE(RdpDecryptPassword(second), password);

        QString description;
        // RdpDecryptPassword does not hand out the description, so the blob is opened one layer
        // lower to read it.
        UnprotectUserData(HexToBytes(first), &description);
        QCOMPARE(description, QStringLiteral("psw"));
    }

    void passwordEndsAtZeroUnit()
    {
        // The explicit length 5 keeps the zero unit and "cd" in the sealed string; decrypting then
        // stops at the zero.
        QCOMPARE(RdpDecryptPassword(RdpEncryptPassword(QString::fromUtf16(u"ab\0cd", 5))), QStringLiteral("ab"));
        // An odd last byte is no unit.
        QByteArray blob;
        // Length 3 is given because the text would otherwise end at its zero byte. Bytes 41 00
        // form the little-endian unit for A, and 42 is left over.
        QVERIFY(ProtectUserData(QByteArray("A\0B", 3), QStringLiteral("psw"), &blob));
        QCOMPARE(RdpDecryptPassword(BytesToHex(blob)), QStringLiteral("A"));
    }

    void keyFileIsPrivateAndKept()
    {
        const QString dir = UseKeyDir(QStringLiteral("deeper/config/tabdesk"));
        const QString keyFile = UserKeyFileName();
        QCOMPARE(QFileInfo(keyFile).absolutePath(), QFileInfo(dir).absoluteFilePath());
        // Asking for the name must not create the file; the encryption below does, along with the
        // missing parent folders.
        QVERIFY(!QFile::exists(keyFile));

        const QString blob = RdpEncryptPassword(QStringLiteral("pw"));
        QVERIFY(!blob.isEmpty());
        struct stat info
        {
        };
        QCOMPARE(::stat(QFile::encodeName(keyFile).constData(), &info), 0);
        // The mask drops the file type bits that st_mode also carries.
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
        QCOMPARE(info.st_size, off_t(32));
        QCOMPARE(::stat(QFile::encodeName(dir).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0700));
        // Only the key file is left in the folder.
        QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList(QStringLiteral("rdp-blob.key")));

        const QByteArray key = ReadFile(keyFile);
        // A second encryption must reuse the key, since a new one would leave the earlier blob
        // unreadable.
        RdpEncryptPassword(QStringLiteral("again"));
        QCOMPARE(ReadFile(keyFile), key);

        // Too wide permissions are narrowed on the next use.
        QVERIFY(::chmod(QFile::encodeName(keyFile).constData(), 0644) == 0);
        // Decrypting alone has to bring 0644 back to 0600; no encryption runs before the next
        // check.
        QCOMPARE(RdpDecryptPassword(blob), QStringLiteral("pw"));
        QCOMPARE(::stat(QFile::encodeName(keyFile).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
    }

    void changedBlobIsRefused_data()
    {
        QTest::addColumn<qsizetype>("pos"); // byte flipped; negative: from the end
        // Layout: magic 0-3, version 4, description length 5-6, "psw" 7-9,
        // nonce 10-33, sealed data from 34, tag in the last 16 bytes.
        QTest::newRow("magic") << qsizetype(0);
        QTest::newRow("version") << qsizetype(4);
        QTest::newRow("description length") << qsizetype(5);
        // Byte 8 is the s of "psw" and becomes r, so the header is held to the same check as the
        // sealed part.
        QTest::newRow("description") << qsizetype(8);
        QTest::newRow("nonce") << qsizetype(20);
        QTest::newRow("sealed data") << qsizetype(34);
        QTest::newRow("tag") << qsizetype(-1);
    }
    void changedBlobIsRefused()
    {
        QFETCH(qsizetype, pos);
        const QString blob = RdpEncryptPassword(QStringLiteral("password"));
        QVERIFY(DecryptError(FlipByte(blob, pos)).startsWith(QStringLiteral("Error decrypting: ")));
    }

    void damagedTextIsRefused_data()
    {
        // Made from a fresh blob: the number of hex digits kept (negative:
        // dropped from the end), and digits appended.
        QTest::addColumn<int>("keep");
        QTest::addColumn<QString>("append");
        QTest::newRow("empty") << 0 << QString();
        // Two hex digits make one byte, so the text stays valid hex and fails at the opening step.
        QTest::newRow("one byte short") << -2 << QString();
        // left() returns the whole string for a count beyond its size, so INT_MAX keeps the blob
        // complete before the extra byte.
        QTest::newRow("one byte more") << INT_MAX << QStringLiteral("00");
        // 20 digits are 10 bytes: magic, version, description length and "psw", ending just before
        // the nonce.
        QTest::newRow("header only") << 20 << QString();
        QTest::newRow("not a blob") << 0 << QStringLiteral("0123456789ABCDEF");
    }
    void damagedTextIsRefused()
    {
        QFETCH(int, keep);
        QFETCH(QString, append);
        const QString blob = RdpEncryptPassword(QStringLiteral("password"));
        // The size is added first because left() with a negative count would return the whole
        // string: for 120 digits, -2 keeps 118.
        const QString text = (keep < 0 ? blob.left(blob.size() + keep) : blob.left(keep)) + append;
        QVERIFY(DecryptError(text).startsWith(QStringLiteral("Error decrypting: ")));
    }

    void badHexIsRefusedBeforeOpening()
    {
        const QString blob = RdpEncryptPassword(QStringLiteral("password"));
        // Which pair is named depends on the blob, as it is the first one holding a letter, so
        // just the end of the message is compared.
        QVERIFY(DecryptError(blob.toLower()).endsWith(QStringLiteral(" is not a Hexformatstring")));
        QCOMPARE(DecryptError(QStringLiteral("0a1B")), QStringLiteral("0a is not a Hexformatstring"));
        // An odd blank at the end is never looked at.
        QCOMPARE(RdpDecryptPassword(blob + QStringLiteral(" ")), QStringLiteral("password"));
    }

    void anotherUsersBlobIsRefused()
    {
        const QString blob = RdpEncryptPassword(QStringLiteral("mine"));
        // Taken before the switch, because the name follows the current key folder.
        const QString user1Key = UserKeyFileName();

        const QString other = UseKeyDir(QStringLiteral("user2"));
        // A user without a key gets none made by a decryption.
        QVERIFY(DecryptError(blob).startsWith(QStringLiteral("Error decrypting: ")));
        QVERIFY(!QFile::exists(UserKeyFileName()));
        // Nor does a key of their own open it.
        QVERIFY(!RdpEncryptPassword(QStringLiteral("theirs")).isEmpty());
        QVERIFY(ReadFile(UserKeyFileName()) != ReadFile(user1Key));
        QVERIFY(DecryptError(blob).startsWith(QStringLiteral("Error decrypting: ")));

        // Going back shows that the failed attempts did no harm and that the key is looked up in
        // the folder now set, not remembered from user2.
        UseKeyDir(QStringLiteral("user1"));
        QCOMPARE(RdpDecryptPassword(blob), QStringLiteral("mine"));
    }

    void unusableKeyIsNeverReplaced()
    {
        const QString blob = RdpEncryptPassword(QStringLiteral("pw"));
        QFile key(UserKeyFileName());
        // Truncating leaves a five-byte file in place of the 32-byte key.
        QVERIFY(key.open(QIODevice::WriteOnly | QIODevice::Truncate));
        key.write("short");
        key.close();

        // Making a new key here would look helpful but would lose every blob sealed under the old
        // one, so encryption must give up instead.
        QCOMPARE(RdpEncryptPassword(QStringLiteral("pw")), QString());
        QVERIFY(DecryptError(blob).startsWith(QStringLiteral("Error decrypting: ")));
        QCOMPARE(ReadFile(UserKeyFileName()), QByteArray("short"));

        // A key folder that cannot be made: nothing sealed, nothing raised.
        QFile plain(m_dir->filePath(QStringLiteral("plain")));
        // A plain file occupies the parent's name, so creating the folder fails whatever rights
        // the test runs with.
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        UseKeyDir(QStringLiteral("plain/tabdesk"));
        QCOMPARE(RdpEncryptPassword(QStringLiteral("pw")), QString());
        QVERIFY(DecryptError(blob).startsWith(QStringLiteral("Error decrypting: ")));
    }
};

// The codec needs no window, so a QCoreApplication is enough and no display is required.
QTEST_GUILESS_MAIN(TestRdpHashs)
#include "tst_rdphashs.moc"
