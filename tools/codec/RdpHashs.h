#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// The password blob of RDP connection settings: a password sealed for the
// current user, written as upper-case hexadecimal text.
//
// Windows seals it with its Data Protection API; this program seals it with a
// secret key of the user's own, kept in the user's configuration folder (see
// UserKeyFileName), so only that user can open it again. The sealed blob's
// layout is written down in RdpHashs.cpp.

// The password's UTF-16LE code units, sealed for the current user, as
// upper-case hex text. Every call gives a different blob. When the password
// cannot be sealed (the user's key cannot be had) the result is empty; no
// error is raised.
QString RdpEncryptPassword(const QString &password);

// The password sealed in a blob text made by RdpEncryptPassword, read up to
// its first zero code unit. Raises EConvertError "%s is not a Hexformatstring"
// for a bad hex pair and "Error decrypting: %s" when the blob cannot be opened
// (changed, damaged, empty, made by another user or under another key).
QString RdpDecryptPassword(const QString &blobText);

// Two upper-case hex digits per byte, in order, no separators.
QString BytesToHex(const uint8_t *bytes, qsizetype count);
QString BytesToHex(const QByteArray &bytes);

// Byte k is HexPairToByte of characters 2k and 2k+1; a last, unpaired
// character is ignored.
QByteArray HexToBytes(const QString &text);

// The value of exactly two upper-case hex digits ("0A", "FF"); anything else
// raises EConvertError "%s is not a Hexformatstring" naming the text.
uint8_t HexPairToByte(const QString &pair);

// The layer under the two password operations.

// Seals data with the user's key, recording description in the blob (the
// description is authenticated, not secret). Returns false when the user's
// key cannot be had or the description is too long.
bool ProtectUserData(const QByteArray &data, const QString &description, QByteArray *blob);

// Opens a blob made by ProtectUserData. Raises EConvertError
// "Error decrypting: %s" when it cannot; description may be null.
QByteArray UnprotectUserData(const QByteArray &blob, QString *description = nullptr);

// The file that holds the current user's 32-byte key: in the folder named by
// TABDESK_CONFIG_DIR when set, else $XDG_CONFIG_HOME/tabdesk, else
// ~/.config/tabdesk. Made on first sealing, readable by the user only.
QString UserKeyFileName();
