#pragma once

#include <QString>

#include <functional>

// One line of feedback for the user outside any dialog: the main window's
// status bar shows it. Sessions report here how and why they ended.
void SetStatusLineSink(std::function<void(const QString &)> sink);
void ShowStatusLine(const QString &text);
