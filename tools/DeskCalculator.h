#pragma once

#include <QFrame>

class QLineEdit;
class QPushButton;

// A small desk calculator: a display, the digits and the decimal point, the
// four operations, equals and clear. Operations are carried out in the order
// they are keyed (2 + 3 × 4 = gives 20), as on a desk calculator. Keys on the
// keyboard work too: digits, ".", "+", "-", "*", "/", Enter or "=" and Escape
// or "C".
class TDeskCalculator : public QFrame
{
    Q_OBJECT

public:
    explicit TDeskCalculator(QWidget *parent = nullptr);

    // What the display shows.
    QString Display() const;
    // Keys one of "0"-"9", ".", "+", "-", "*", "/", "=", "C" ("×" and "÷" for
    // "*" and "/"); anything else is ignored.
    void Press(QChar key);

    // The entry is cut at this many digits.
    static constexpr int MaxDigits = 15;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void Digit(QChar digit);
    void Operation(QChar op);
    void Equals();
    void Clear();
    // Applies the pending operation to the accumulator and the entry; false
    // on a division by zero (the calculator then shows the error).
    bool Apply();
    void ShowValue(double value);
    void ShowError();

    QLineEdit *m_display;
    double m_accumulator = 0;
    QChar m_pending;          // pending operation, or null
    bool m_startEntry = true; // the next digit starts a new entry
    bool m_error = false;
};
