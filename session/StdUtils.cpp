#include "session/StdUtils.h"

#include "session/DockUtils.h"

#include <QApplication>
#include <QMessageBox>
#include <QStringView>

#include <algorithm>
#include <climits>

#include <malloc.h>

int NonNegative(int value)
{
    return value > 0 ? value : 0;
}

int TrimStrToInt(const QString &text)
{
    const QString trimmed = TrimBlanks(text);
    const QStringView number(trimmed);

    qsizetype pos = 0;
    bool negative = false;
    if (pos < number.size() && (number[pos] == u'+' || number[pos] == u'-')) {
        negative = number[pos] == u'-';
        ++pos;
    }
    int base = 10;
    if (pos < number.size() && number[pos] == u'$') {
        base = 16;
        ++pos;
    } else if (pos + 1 < number.size() && number[pos] == u'0' && (number[pos + 1] == u'x' || number[pos + 1] == u'X')) {
        base = 16;
        pos += 2;
    }

    // A number beyond the int range is clamped to INT_MAX (the remaining
    // digits are still read, they cannot push it further).
    qint64 value = 0;
    for (; pos < number.size(); ++pos) {
        // A letter digit is no digit of a decimal number.
        const int digit = HexDigitValue(number[pos]);
        if (digit < 0 || digit >= base)
            break;
        value = std::min<qint64>(value * base + digit, INT_MAX);
    }
    if (negative)
        return 0;
    return int(value);
}

void ShowWarning(const QString &text)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("警告"), text, QMessageBox::Ok, QApplication::activeWindow());
    box.setObjectName(QStringLiteral("WarningBox"));
    box.setTextFormat(Qt::PlainText); // names in the text are data, never markup
    box.exec();
}

bool AskOkCancel(QWidget *owner, const QString &text)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("系统提示 "), text, QMessageBox::Ok | QMessageBox::Cancel,
                    owner);
    box.setObjectName(QStringLiteral("QuestionBox"));
    box.setTextFormat(Qt::PlainText); // names in the text are data, never markup
    return box.exec() == QMessageBox::Ok;
}

void TrimWorkingSet()
{
    malloc_trim(0);
    QCoreApplication::processEvents();
}

void SetTabCaption(QWidget *control, const QString &caption, int tag)
{
    if (auto *sheet = qobject_cast<TDockTabSheet *>(control)) {
        sheet->SetCaption(caption);
        sheet->SetTag(tag);
    }
}

QString PlainToolTip(const QString &text)
{
    if (text.isEmpty())
        return text;
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}
