#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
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

    explicit TModalDriver(int deadlineMs = 10000)
        : m_deadlineMs(deadlineMs)
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { Poll(); });
    }

    // Queues a step and starts polling; arm the driver before the action.
    TModalDriver &Then(Step step)
    {
        m_steps.push_back(std::move(step));
        if (!m_timer.isActive()) {
            m_clock.start();
            m_timer.start();
        }
        return *this;
    }

    // Records a message box (title, text, icon) and presses one of its buttons.
    TModalDriver &Box(QMessageBox::StandardButton answer = QMessageBox::Ok)
    {
        return Then([this, answer](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            if (!box) {
                Unexpected << QLatin1String(modal->metaObject()->className());
                static_cast<QDialog *>(modal)->reject();
                return;
            }
            Titles << box->windowTitle();
            Texts << box->text();
            Icons << box->icon();
            if (QAbstractButton *button = box->button(answer))
                button->click();
            else
                box->reject();
        });
    }

    bool Finished() const { return m_steps.empty(); }
    int Left() const { return int(m_steps.size()); }

    QStringList Titles;
    QStringList Texts;
    QList<QMessageBox::Icon> Icons;
    QStringList Unexpected;

private:
    void Poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (m_clock.elapsed() > m_deadlineMs) {
            m_timer.stop();
            while (QWidget *open = QApplication::activeModalWidget()) {
                if (auto *dialog = qobject_cast<QDialog *>(open))
                    dialog->reject();
                else
                    open->close();
                QApplication::processEvents();
            }
            return;
        }
        if (!modal || modal == m_lastHandled || !modal->isVisible())
            return;
        if (m_steps.empty()) {
            m_lastHandled = modal;
            return;
        }
        m_lastHandled = modal;
        // Run the step from the event loop, not from this timer: a step that
        // opens a modal window of its own would block the timer inside it.
        QMetaObject::invokeMethod(
            this, [step = std::move(m_steps.front()), target = QPointer<QWidget>(modal)] {
                if (target)
                    step(target);
            },
            Qt::QueuedConnection);
        m_steps.pop_front();
        if (m_steps.empty())
            m_timer.stop();
    }

    std::deque<Step> m_steps;
    QPointer<QWidget> m_lastHandled;
    QTimer m_timer;
    QElapsedTimer m_clock;
    int m_deadlineMs;
};
