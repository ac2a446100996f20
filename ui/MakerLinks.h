#pragma once

#include <QUrl>

// The program's web pages: the manual that ships with the program, and the
// home and feedback pages, which are settings (section "Links" of the
// settings file, keys "HomePage" and "FeedbackPage") and default to pages of
// the manual, so that no link is dead.
namespace MakerLinks {

QUrl Manual();
QUrl HomePage();
QUrl FeedbackPage();

// Opens a page in the desktop's browser; a page that cannot be opened gives
// no message.
void Open(const QUrl &url);

} // namespace MakerLinks
