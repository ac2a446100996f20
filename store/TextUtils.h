#pragma once

#include <QChar>
#include <QString>

// Small text routines every layer shares.

// The text without the characters up to U+0020 (blanks and control
// characters) at both ends.
QString TrimBlanks(const QString &text);

// Text that came from a server or a file, fit to show as one plain line:
// control and format characters (Unicode Cc, Cf) and line and paragraph
// separators removed, at most maxLength characters (an ellipsis marks a cut).
QString PlainServerText(const QString &text, qsizetype maxLength);

// Which letters a hexadecimal digit may be written with.
enum class THexLetters {
    AnyCase,
    UpperCase
};

// The value of a hexadecimal digit, -1 for any other character.
int HexDigitValue(QChar c, THexLetters letters = THexLetters::AnyCase);

// The upper-case hexadecimal digit for the low four bits of value.
QChar HexDigit(unsigned value);

// Overwrites a password copy's characters, then empties it. A copy that
// shares its characters with another gets zeros of its own: each holder
// wipes its own copy.
void WipeSecret(QString &secret);
void WipeSecret(QByteArray &secret);

// Wipes the password it guards when it goes, however its scope is left.
class TSecretWipe
{
public:
    explicit TSecretWipe(QString &secret)
        : m_secret(secret)
    {}
    ~TSecretWipe() { WipeSecret(m_secret); }
    TSecretWipe(const TSecretWipe &) = delete;
    TSecretWipe &operator=(const TSecretWipe &) = delete;

private:
    QString &m_secret;
};
