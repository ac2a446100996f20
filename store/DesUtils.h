#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// DES (FIPS 46) for the machine passwords stored in the database, with the
// wrapping the file format needs: ECB, zero padding, key zero-padded or cut to
// 8 bytes, upper-case hex. Errors are raised as Exception.

enum class TDesDirection {
    Encrypt,
    Decrypt
};

// Fills the process-wide round-key table from the first 8 bytes of key. The
// string functions below wipe the table (and their copies of key and plain
// text) when they are done.
void DesKeySchedule(const uint8_t key[8]);
// One block with the current round keys.
void DesBlock(TDesDirection direction, const uint8_t in[8], uint8_t out[8]);

QByteArray DesEncryptString(const QByteArray &plaintext, const QByteArray &key);
QByteArray DesDecryptString(const QByteArray &ciphertext, const QByteArray &key);
QString DesEncryptToHex(const QByteArray &plaintext, const QByteArray &key);
QByteArray DesDecryptFromHex(const QString &hex, const QByteArray &key);

// Hex digits to a number; anything else raises "Error: not a Hex String".
int ParseHexNumber(const QString &text);
