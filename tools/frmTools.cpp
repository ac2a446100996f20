#include "tools/frmTools.h"

#include "session/ErrorBox.h"
#include "session/StdUtils.h"
#include "store/AnsiCodePage.h"
#include "store/Exceptions.h"
#include "store/MD5Hashs.h"
#include "tools/DeskCalculator.h"
#include "tools/codec/RdpHashs.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString CrLf = QStringLiteral("\r\n");

// Base64 lines are cut after this many characters.
constexpr qsizetype Base64LineLength = 76;

// The value of count hex digits at text[pos], or -1 when the text ends
// before them or one of them is not a hex digit.
int HexValueAt(const QString &text, qsizetype pos, int count)
{
    if (pos + count > text.size())
        return -1;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const int digit = HexDigitValue(text.at(pos + i));
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

// Word wrapping looks ahead for a break opportunity on every line it makes,
// which takes quadratic time on a long run without one (escaped, hex and
// Base64 text); a text with such a run is wrapped anywhere instead.
constexpr qsizetype LongRun = 1000;

bool HasLongRun(QStringView text)
{
    qsizetype run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        if (run >= LongRun)
            return true;
    }
    return false;
}

// The memo: pasted text is looked at before it is laid out.
class TCipherMemo : public QPlainTextEdit
{
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    void insertFromMimeData(const QMimeData *source) override
    {
        if (source->hasText() && HasLongRun(source->text()))
            setWordWrapMode(QTextOption::WrapAnywhere);
        QPlainTextEdit::insertFromMimeData(source);
    }
};

// Runs a converting handler: its errors are dropped without a word.
template <typename Body>
void Quietly(Body body)
{
    try {
        body();
    } catch (...) {
    }
}

// The MD5 button digests every code-page byte of the text, as a user of the
// tool expects. The account-password digest (MD5HexOfText) covers only as
// many bytes as the text has UTF-16 units, and stays so because stored
// digests depend on it.
QString MD5HexOfAllBytes(const QString &text)
{
    const QByteArray bytes = AnsiCodePage::FromUnicode(text);
    TMD5 md5;
    md5.Update(bytes.constData(), size_t(bytes.size()));
    return md5.HexDigest();
}

QPushButton *MakeButton(QWidget *parent, const char *name, const QString &caption)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    return button;
}

} // namespace

TToolForm::TToolForm(QWidget *owner)
    : TForm(owner)
{
    setObjectName(QStringLiteral("ToolForm"));
    QFont formFont(QStringLiteral("Tahoma"));
    formFont.setPixelSize(11);
    setFont(formFont);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button); // clBtnFace
    resize(DesignWidth, DesignHeight);

    GroupBox1 = new QGroupBox(QStringLiteral("加密&解密                        "), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->installEventFilter(this);
    CipherMemo = new TCipherMemo(QStringLiteral("CipherMemo"), GroupBox1);
    CipherMemo->setObjectName(QStringLiteral("CipherMemo"));
    auto *groupLayout = new QVBoxLayout(GroupBox1);
    groupLayout->setContentsMargins(6, 6, 6, 6);
    groupLayout->addWidget(CipherMemo);
    VerticalCheckBox = new QCheckBox(QStringLiteral("自动换行"), GroupBox1);
    VerticalCheckBox->setObjectName(QStringLiteral("VerticalCheckBox"));
    VerticalCheckBox->setGeometry(66, 0, 71, 17);
    VerticalCheckBox->setChecked(true);
    VerticalCheckBox->raise();

    RdpEncryptButton = MakeButton(this, "RdpEncryptButton", QStringLiteral("RDP加密(&E)"));
    RdpDecryptButton = MakeButton(this, "RdpDecryptButton", QStringLiteral("RDP解密(&D)"));
    MD5Button = MakeButton(this, "MD5Button", QStringLiteral("MD5加密(&M)"));
    EscapeButton = MakeButton(this, "EscapeButton", QStringLiteral("Escape"));
    UnescapeButton = MakeButton(this, "UnescapeButton", QStringLiteral("Unescape"));
    EncodeBase64Button = MakeButton(this, "EncodeBase64Button", QStringLiteral("Base64加密"));
    DecodeBase64Button = MakeButton(this, "DecodeBase64Button", QStringLiteral("Base64解密"));
    ClearButton = MakeButton(this, "ClearButton", QStringLiteral("清除(&C)"));
    CancelButton = MakeButton(this, "CancelButton", QStringLiteral("退出(&X)"));

    RzCalculator1 = new TDeskCalculator(this);
    RzCalculator1->setObjectName(QStringLiteral("RzCalculator1"));
    QFont calculatorFont(QStringLiteral("Tahoma"));
    calculatorFont.setPixelSize(16);
    RzCalculator1->setFont(calculatorFont);

    connect(VerticalCheckBox, &QCheckBox::toggled, this, Guarded([this] { VerticalCheckBoxClick(); }));
    connect(RdpEncryptButton, &QPushButton::clicked, this, Guarded([this] { RdpEncryptButtonClick(); }));
    connect(RdpDecryptButton, &QPushButton::clicked, this, Guarded([this] { RdpDecryptButtonClick(); }));
    connect(MD5Button, &QPushButton::clicked, this, Guarded([this] { MD5ButtonClick(); }));
    connect(EscapeButton, &QPushButton::clicked, this, Guarded([this] { EscapeButtonClick(); }));
    connect(UnescapeButton, &QPushButton::clicked, this, Guarded([this] { UnescapeButtonClick(); }));
    connect(EncodeBase64Button, &QPushButton::clicked, this, Guarded([this] { EncodeBase64ButtonClick(); }));
    connect(DecodeBase64Button, &QPushButton::clicked, this, Guarded([this] { DecodeBase64ButtonClick(); }));
    connect(ClearButton, &QPushButton::clicked, this, Guarded([this] { ClearButtonClick(); }));
    connect(CancelButton, &QPushButton::clicked, this, Guarded([this] { CancelButtonClick(); }));

    VerticalCheckBoxClick();
    PlaceControls();
    FormCreate();
    FormResize();
}

// ---------------------------------------------------------------------------
// Conversions

QString TToolForm::CheckString(const QString &text)
{
    if (text.isEmpty())
        return QString();
    QString result = text;
    result.remove(QChar(0));
    result.remove(CrLf);
    result.remove(u'\t');
    result.remove(u'\n');
    result.remove(u'\r');
    result.remove(QChar(0x7F));
    return TrimBlanks(result);
}

QString TToolForm::Escape(const QString &text)
{
    QString result;
    result.reserve(text.size() * 3);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool kept = u == u' ' || u == u'*' || u == u'+' || u == u'.' || u == u'/' || u == u'@' || u == u'_'
                          || (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
        if (kept) {
            result.append(c);
        } else if (u <= 0x7F) {
            result.append(u'%');
            result.append(HexDigit(u >> 4));
            result.append(HexDigit(u & 0xF));
        } else {
            result.append(u"%u");
            result.append(HexDigit(u >> 12));
            result.append(HexDigit((u >> 8) & 0xF));
            result.append(HexDigit((u >> 4) & 0xF));
            result.append(HexDigit(u & 0xF));
        }
    }
    return result;
}

QString TToolForm::Unescape(const QString &text)
{
    QString result;
    result.reserve(text.size());
    qsizetype pos = 0;
    const qsizetype size = text.size();
    while (pos < size) {
        const QChar c = text.at(pos);
        if (c != u'%') {
            result.append(c);
            ++pos;
            continue;
        }
        const bool wide = pos + 1 < size && text.at(pos + 1) == u'u';
        const qsizetype first = pos + (wide ? 2 : 1); // the first digit
        const int high = HexValueAt(text, first, 2);
        if (high < 0) {
            result.append(QChar::ReplacementCharacter);
        } else if (!wide) {
            result.append(QChar(char16_t(high)));
        } else {
            const int low = HexValueAt(text, first + 2, 2);
            result.append(QChar(char16_t(high << 8 | std::max(low, 0))));
        }
        pos = std::min(pos + (wide ? 6 : 3), size);
    }
    return result;
}

// ---------------------------------------------------------------------------
// The memo

QString TToolForm::MemoText() const
{
    // The raw text keeps no-break spaces and line separators as they are;
    // only the paragraph breaks become CR LF.
    QString text = CipherMemo->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, CrLf);
    return text;
}

void TToolForm::SetMemoText(const QString &text)
{
    // The word wrap comes back only once the new text is in, so that the old
    // text is never laid out by words again.
    const bool longRun = HasLongRun(text);
    if (longRun)
        CipherMemo->setWordWrapMode(QTextOption::WrapAnywhere);
    CipherMemo->setPlainText(text);
    if (!longRun)
        CipherMemo->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
}

// ---------------------------------------------------------------------------
// Layout

void TToolForm::PlaceControls()
{
    // Design positions; the group box follows the width, the clear and exit
    // buttons the right edge. A tab shorter than the design (the main window
    // at its smallest) takes the height from the memo, so that the buttons
    // and the calculator stay inside.
    const int w = width();
    const int toRight = w - DesignWidth;
    const int toBottom = std::clamp(height() - DesignHeight, -(281 - MinimumMemoBoxHeight), 0);
    const int row = 304 + toBottom;
    GroupBox1->setGeometry(8, 8, std::max(0, w - 16), 281 + toBottom);
    RdpEncryptButton->setGeometry(8, row, 75, 25);
    RdpDecryptButton->setGeometry(89, row, 75, 25);
    MD5Button->setGeometry(170, row, 75, 25);
    EscapeButton->setGeometry(251, row, 75, 25);
    UnescapeButton->setGeometry(332, row, 75, 25);
    // In the row once the window is wide enough for them there (see
    // FormResize); before that beside the calculator, never out of reach.
    const bool encodeInRow = w > 660;
    const bool decodeInRow = w > 740;
    EncodeBase64Button->setGeometry(encodeInRow ? 413 : 208, encodeInRow ? row : row + 31, 75, 25);
    DecodeBase64Button->setGeometry(decodeInRow ? 494 : 208, decodeInRow ? row : row + 31 + (encodeInRow ? 0 : 31), 75,
                                    25);
    ClearButton->setGeometry(458 + toRight, row, 75, 25);
    CancelButton->setGeometry(539 + toRight, row, 75, 25);
    RzCalculator1->setGeometry(8, row + 31, 192, 194);
}

void TToolForm::resizeEvent(QResizeEvent *event)
{
    TForm::resizeEvent(event);
    PlaceControls();
    FormResize();
}

bool TToolForm::eventFilter(QObject *watched, QEvent *event)
{
    // A click on the group box itself (its frame and caption line; the memo
    // and the check box take their own clicks).
    if (watched == GroupBox1 && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && GroupBox1->rect().contains(mouse->position().toPoint())) {
            Guarded([this] { GroupBox1Click(); })();
            return true;
        }
    }
    return TForm::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Handlers

void TToolForm::FormCreate()
{
    SetMemoText(QString());
}

void TToolForm::FormResize()
{
    // The Base64 buttons stay shown: PlaceControls puts them into the
    // button row from these widths on, beside the calculator below them.
    EncodeBase64Button->setVisible(true);
    DecodeBase64Button->setVisible(true);
}

void TToolForm::GroupBox1Click()
{
    ShowWarningFmt("当前字符长度 = %d 字节", int(MemoText().size()));
}

void TToolForm::VerticalCheckBoxClick()
{
    if (VerticalCheckBox->isChecked()) {
        CipherMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        CipherMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        CipherMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    } else {
        CipherMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
        CipherMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        CipherMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    }
}

void TToolForm::RdpEncryptButtonClick()
{
    const QString text = MemoText();
    if (text.isEmpty())
        return;
    // The whole text is the password, line breaks and blanks included. When
    // it cannot be sealed the result, and so the memo, is empty.
    Quietly([&] { SetMemoText(RdpEncryptPassword(text)); });
}

void TToolForm::RdpDecryptButtonClick()
{
    const QString text = MemoText();
    if (text.isEmpty())
        return;
    Quietly([&] { SetMemoText(RdpDecryptPassword(CheckString(TrimBlanks(text)))); });
}

void TToolForm::MD5ButtonClick()
{
    const QString text = MemoText();
    Quietly([&] {
        const QString digest = MD5HexOfAllBytes(text);
        const QString middle = digest.mid(8, 16);
        SetMemoText(digest + CrLf + digest.toLower() + CrLf + CrLf + middle + CrLf + middle.toLower() + CrLf);
    });
}

void TToolForm::EscapeButtonClick()
{
    const QString text = MemoText();
    if (text.isEmpty())
        return;
    try {
        const QString escaped = Escape(text);
        QString result = escaped;
        if (escaped.contains(u'%'))
            result += CrLf + CrLf
                      + QString(escaped).replace(QStringLiteral("%u"), QStringLiteral("\\u"), Qt::CaseInsensitive);
        SetMemoText(result);
    } catch (...) {
        SetMemoText(QString());
    }
}

void TToolForm::UnescapeButtonClick()
{
    QString text = MemoText();
    if (!text.contains(u'%') && !text.contains(u'\\'))
        return;
    Quietly([&] {
        text.replace(QStringLiteral("\\u"), QStringLiteral("%u"), Qt::CaseInsensitive);
        text.replace(QStringLiteral("%0D%0A"), CrLf, Qt::CaseInsensitive);
        SetMemoText(Unescape(text));
    });
}

void TToolForm::EncodeBase64ButtonClick()
{
    const QString text = MemoText();
    if (text.isEmpty())
        return;
    Quietly([&] {
        const QString encoded = QString::fromLatin1(AnsiCodePage::FromUnicode(text).toBase64());
        QString lines;
        lines.reserve(encoded.size() + encoded.size() / Base64LineLength * 2 + 2);
        for (qsizetype pos = 0; pos < encoded.size(); pos += Base64LineLength) {
            const QStringView line = QStringView(encoded).mid(pos, Base64LineLength);
            lines.append(line);
            if (line.size() == Base64LineLength)
                lines.append(CrLf);
        }
        SetMemoText(lines);
    });
}

void TToolForm::DecodeBase64ButtonClick()
{
    const QString text = MemoText();
    if (text.isEmpty())
        return;
    Quietly([&] {
        const QString cleaned = CheckString(TrimBlanks(text));
        QByteArray base64;
        base64.reserve(cleaned.size());
        for (const QChar c : cleaned) {
            const char16_t u = c.unicode();
            if ((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'+'
                || u == u'/' || u == u'=')
                base64.append(char(u));
        }
        const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
            base64, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
        if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
            throw EConvertError(QStringLiteral("Invalid Base64 text"));
        SetMemoText(AnsiCodePage::ToUnicode(decoded.decoded));
    });
}

void TToolForm::ClearButtonClick()
{
    SetMemoText(QString());
}

void TToolForm::CancelButtonClick()
{
    if (!PostCloseMyTab(this))
        close();
}
