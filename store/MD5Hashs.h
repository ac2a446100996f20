#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

// MD5 as published in RFC 1321. One object makes one digest: after Final()
// (or HexDigest()/GuidDigest(), which call it) the object is spent.
class TMD5
{
public:
    TMD5();

    void Init();
    void Update(const void *data, size_t count);
    // Adds the text's UTF-8 bytes; an empty text adds nothing.
    void UpdateText(const QString &text);
    std::array<uint8_t, 16> Final();

    // 32 upper-case hex digits, digest byte order.
    QString HexDigest();
    // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", digest byte order, no swapping.
    QString GuidDigest();

private:
    void Transform(const uint8_t block[64]);

    uint32_t m_state[4];
    uint32_t m_count[2]; // message length in bits: low word, high word
    uint8_t m_buffer[64];
};

// The account-password digest: the first L bytes of the text in the ANSI code
// page, L being the text's length in UTF-16 code units (never more bytes than
// the conversion gave). Stored digests depend on this exact rule.
QString MD5HexOfText(const QString &text);
