#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>

// Answers the program's real modal windows from a test. Each queued step
// handles the next modal window that becomes active (a message box, a
// dialog, or the same dialog again after a box over it closed). The driver
// polls, so a window that opens later than the action that causes it is
// still found. After the deadline it closes what is left open and reports
// the steps it did not get to run.
class TModalDriver : public QObject
{
public:
    using Step = std::function<void(QWidget *modal)>;

    explicit TModalDriver(int deadlineMs = 10000);

    // Queues a step and starts polling; arm the driver before the action.
    TModalDriver &Then(Step step);
    // Records a message box (title, text, icon) and presses one of its buttons.
    TModalDriver &Box(QMessageBox::StandardButton answer = QMessageBox::Ok);

    bool Finished() const { return m_steps.empty(); }
    int Left() const { return int(m_steps.size()); }

    QStringList Titles;
    QStringList Texts;
    QList<QMessageBox::Icon> Icons;
    QStringList Unexpected;

private:
    void Poll();

    std::deque<Step> m_steps;
    QPointer<QWidget> m_lastHandled;
    QTimer m_timer;
    QElapsedTimer m_clock;
    int m_deadlineMs;
};
