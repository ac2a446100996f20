#include "store/DesUtils.h"

#include "store/TextUtils.h"

#include "store/Exceptions.h"

#include <algorithm>
#include <array>
#include <cstring>

// Bits are numbered as in FIPS 46: bit 1 is the most significant bit of the
// first byte. An n-bit quantity is held right-aligned in a uint64_t, so its
// bit k is (value >> (n - k)) & 1.

namespace {

// Initial permutation: output bit i comes from input bit InitialPermutation[i].
constexpr uint8_t InitialPermutation[64] = {
    58, 50, 42, 34, 26, 18, 10, 2,  60, 52, 44, 36, 28, 20, 12, 4,  62, 54, 46, 38, 30, 22,
    14, 6,  64, 56, 48, 40, 32, 24, 16, 8,  57, 49, 41, 33, 25, 17, 9,  1,  59, 51, 43, 35,
    27, 19, 11, 3,  61, 53, 45, 37, 29, 21, 13, 5,  63, 55, 47, 39, 31, 23, 15, 7,
};

// Inverse of the initial permutation.
constexpr uint8_t FinalPermutation[64] = {
    40, 8,  48, 16, 56, 24, 64, 32, 39, 7,  47, 15, 55, 23, 63, 31, 38, 6,  46, 14, 54, 22,
    62, 30, 37, 5,  45, 13, 53, 21, 61, 29, 36, 4,  44, 12, 52, 20, 60, 28, 35, 3,  43, 11,
    51, 19, 59, 27, 34, 2,  42, 10, 50, 18, 58, 26, 33, 1,  41, 9,  49, 17, 57, 25,
};

// E: the 32-bit half block spread to 48 bits.
constexpr uint8_t Expansion[48] = {
    32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11, 12, 13, 12, 13, 14, 15, 16, 17,
    16, 17, 18, 19, 20, 21, 20, 21, 22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1,
};

// P: applied to the 32 bits that leave the S-boxes.
constexpr uint8_t RoundPermutation[32] = {
    16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
    2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25,
};

// PC-1: the 56 key bits (parity bits 8, 16, ..., 64 left out), C then D.
constexpr uint8_t PermutedChoice1[56] = {
    57, 49, 41, 33, 25, 17, 9,  1, 58, 50, 42, 34, 26, 18, 10, 2, 59, 51, 43, 35, 27, 19, 11, 3, 60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15, 7, 62, 54, 46, 38, 30, 22, 14, 6, 61, 53, 45, 37, 29, 21, 13, 5, 28, 20, 12, 4,
};

// PC-2: the 48 bits of a round key, chosen from C and D.
constexpr uint8_t PermutedChoice2[48] = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32,
};

// Left rotations of C and D before each round.
constexpr int KeyRotations[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// S-boxes, each as 4 rows of 16: the outer bits of the 6-bit input pick the
// row, the inner four the column.
constexpr uint8_t SBoxes[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8, 14, 6,  11, 3,  4, 9, 7, 2,  13, 12, 0, 5, 10, 3,  13, 4,  7, 15, 2,  8, 14, 12, 0, 1, 10, 6, 9, 11, 5,
     0,  14, 7, 11, 10, 4,  13, 1, 5, 8, 12, 6,  9,  3, 2, 15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6, 7, 12, 0, 5, 14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0, 8, 13, 3,  12, 9, 7, 5, 10, 6, 1, 13, 0,  11, 7, 4, 9, 1,  10, 14, 3, 5, 12, 2,  15, 8, 6,
     1, 4,  11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5,  9, 2, 6,  11, 13, 8, 1, 4, 10, 7,  9,  5, 0, 15, 14, 2,  3, 12},
    {13, 2,  8, 4, 6, 15, 11, 1, 10, 9, 3,  14, 5,  0, 12, 7, 1, 15, 13, 8, 10, 3,  7, 4,  12, 5,  6, 11, 0, 14, 9, 2,
     7,  11, 4, 1, 9, 12, 14, 2, 0,  6, 10, 13, 15, 3, 5,  8, 2, 1,  14, 7, 4,  10, 8, 13, 15, 12, 9, 0,  3, 5,  6, 11},
};

// Output bit i (1-based) of an outBits-wide result takes input bit table[i-1]
// of an inBits-wide value.
uint64_t Permute(uint64_t value, int inBits, const uint8_t *table, int outBits)
{
    uint64_t result = 0;
    for (int i = 0; i < outBits; ++i)
        result = (result << 1) | ((value >> (inBits - table[i])) & 1);
    return result;
}

// A bit permutation done a byte at a time: the result is the OR of one table
// entry per input byte, each entry holding where that byte's bits land.
template <int InBits>
class BytePermutation
{
public:
    BytePermutation(const uint8_t *table, int outBits)
    {
        static_assert(InBits % 8 == 0);
        for (int byte = 0; byte < InBytes; ++byte) {
            const int shift = 8 * (InBytes - 1 - byte);
            for (int v = 0; v < 256; ++v)
                m_lookup[byte][v] = Permute(uint64_t(v) << shift, InBits, table, outBits);
        }
    }

    uint64_t operator()(uint64_t value) const
    {
        uint64_t result = 0;
        for (int byte = 0; byte < InBytes; ++byte)
            result |= m_lookup[byte][(value >> (8 * (InBytes - 1 - byte))) & 0xff];
        return result;
    }

private:
    static constexpr int InBytes = InBits / 8;
    std::array<std::array<uint64_t, 256>, InBytes> m_lookup;
};

struct DesTables
{
    BytePermutation<64> initial{InitialPermutation, 64};
    BytePermutation<64> inverse{FinalPermutation, 64};
    BytePermutation<32> expansion{Expansion, 48};
    // S-box i followed by P: maps the i-th 6-bit group (i = 0 leftmost)
    // straight to its contribution to the 32-bit output of f.
    uint32_t sp[8][64];

    DesTables()
    {
        for (int box = 0; box < 8; ++box) {
            for (int six = 0; six < 64; ++six) {
                const int row = ((six >> 4) & 2) | (six & 1);
                const int column = (six >> 1) & 0xf;
                const uint64_t nibble = SBoxes[box][row * 16 + column];
                const uint64_t placed = nibble << (4 * (7 - box));
                sp[box][six] = uint32_t(Permute(placed, 32, RoundPermutation, 32));
            }
        }
    }
};

const DesTables &Tables()
{
    static const DesTables tables;
    return tables;
}

// The round keys set by the last DesKeySchedule(), 48 bits each.
uint64_t g_roundKeys[16];

uint32_t RoundFunction(uint32_t right, uint64_t roundKey, const DesTables &tables)
{
    const uint64_t mixed = tables.expansion(right) ^ roundKey;
    uint32_t result = 0;
    for (int box = 0; box < 8; ++box)
        result |= tables.sp[box][(mixed >> (6 * (7 - box))) & 0x3f];
    return result;
}

uint32_t Rotate28(uint32_t half, int count)
{
    return ((half << count) | (half >> (28 - count))) & 0x0fffffff;
}

uint64_t LoadBigEndian(const uint8_t bytes[8])
{
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

void StoreBigEndian(uint64_t value, uint8_t bytes[8])
{
    for (int i = 7; i >= 0; --i) {
        bytes[i] = uint8_t(value);
        value >>= 8;
    }
}

// The first 8 bytes of the key, zero-padded when shorter.
std::array<uint8_t, 8> KeyBytes(const QByteArray &key)
{
    std::array<uint8_t, 8> bytes{};
    for (qsizetype i = 0; i < key.size() && i < 8; ++i)
        bytes[size_t(i)] = uint8_t(key[i]);
    return bytes;
}

// Runs every whole 8-byte block of input through DesBlock; a trailing
// partial block is left out.
QByteArray RunBlocks(TDesDirection direction, const QByteArray &input)
{
    const qsizetype blocks = input.size() / 8;
    QByteArray output(blocks * 8, Qt::Uninitialized);
    const auto *in = reinterpret_cast<const uint8_t *>(input.constData());
    auto *out = reinterpret_cast<uint8_t *>(output.data());
    for (qsizetype i = 0; i < blocks; ++i)
        DesBlock(direction, in + i * 8, out + i * 8);
    return output;
}

// The round keys, the key bytes and the plain text are secrets: none of
// them stays in memory after a call (core files, swap, a later bug).
void Wipe(void *data, size_t size)
{
    explicit_bzero(data, size);
}

void Wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        Wipe(bytes.data(), size_t(bytes.size()));
}

struct RoundKeysWiper
{
    ~RoundKeysWiper() { Wipe(g_roundKeys, sizeof g_roundKeys); }
};

} // namespace

void DesKeySchedule(const uint8_t key[8])
{
    const uint64_t selected = Permute(LoadBigEndian(key), 64, PermutedChoice1, 56);
    uint32_t c = uint32_t(selected >> 28) & 0x0fffffff;
    uint32_t d = uint32_t(selected) & 0x0fffffff;
    for (int round = 0; round < 16; ++round) {
        c = Rotate28(c, KeyRotations[round]);
        d = Rotate28(d, KeyRotations[round]);
        const uint64_t cd = (uint64_t(c) << 28) | d;
        g_roundKeys[round] = Permute(cd, 56, PermutedChoice2, 48);
    }
}

void DesBlock(TDesDirection direction, const uint8_t in[8], uint8_t out[8])
{
    const DesTables &tables = Tables();
    const uint64_t permuted = tables.initial(LoadBigEndian(in));
    uint32_t left = uint32_t(permuted >> 32);
    uint32_t right = uint32_t(permuted);
    for (int round = 0; round < 16; ++round) {
        const int keyIndex = direction == TDesDirection::Encrypt ? round : 15 - round;
        const uint32_t next = left ^ RoundFunction(right, g_roundKeys[keyIndex], tables);
        left = right;
        right = next;
    }
    // The halves are swapped once more before the final permutation.
    const uint64_t preOutput = (uint64_t(right) << 32) | left;
    StoreBigEndian(tables.inverse(preOutput), out);
}

QByteArray DesEncryptString(const QByteArray &plaintext, const QByteArray &key)
{
    if (!plaintext.isEmpty() && plaintext.back() == '\0')
        throw Exception(QStringLiteral("Error: the last char is NULL char."));
    std::array<uint8_t, 8> keyBytes = KeyBytes(key);
    QByteArray padded(plaintext.size() + (8 - plaintext.size() % 8) % 8, '\0');
    std::copy(plaintext.begin(), plaintext.end(), padded.begin());
    const RoundKeysWiper wiper;
    DesKeySchedule(keyBytes.data());
    Wipe(keyBytes.data(), keyBytes.size());
    QByteArray cipher = RunBlocks(TDesDirection::Encrypt, padded);
    Wipe(padded);
    return cipher;
}

QByteArray DesDecryptString(const QByteArray &ciphertext, const QByteArray &key)
{
    std::array<uint8_t, 8> keyBytes = KeyBytes(key);
    const RoundKeysWiper wiper;
    DesKeySchedule(keyBytes.data());
    Wipe(keyBytes.data(), keyBytes.size());
    QByteArray plain = RunBlocks(TDesDirection::Decrypt, ciphertext);
    qsizetype length = plain.size();
    while (length > 0 && plain[length - 1] == '\0')
        --length;
    plain.truncate(length);
    return plain;
}

QString DesEncryptToHex(const QByteArray &plaintext, const QByteArray &key)
{
    static const char digits[] = "0123456789ABCDEF";
    const QByteArray cipher = DesEncryptString(plaintext, key);
    QString hex;
    hex.reserve(cipher.size() * 2);
    for (char ch : cipher) {
        const auto byte = uint8_t(ch);
        hex += QLatin1Char(digits[byte >> 4]);
        hex += QLatin1Char(digits[byte & 0x0f]);
    }
    return hex;
}

QByteArray DesDecryptFromHex(const QString &hex, const QByteArray &key)
{
    const qsizetype count = hex.size() / 2;
    QByteArray cipher(count, Qt::Uninitialized);
    for (qsizetype i = 0; i < count; ++i)
        cipher[i] = char(ParseHexNumber(hex.mid(i * 2, 2)));
    return DesDecryptString(cipher, key);
}

int ParseHexNumber(const QString &text)
{
    // Unsigned so that an over-long text wraps instead of overflowing.
    uint32_t value = 0;
    for (QChar c : text) {
        const int digit = HexDigitValue(c);
        if (digit < 0)
            throw Exception(QStringLiteral("Error: not a Hex String"));
        value = value * 16 + uint32_t(digit);
    }
    return int(value);
}
