#pragma once

#include <QString>

class QObject;

#include <exception>
#include <type_traits>
#include <utility>

// The program's general error box: the error icon, the product name as its
// title, the error's message as its text. Every error that reaches the user
// unhandled ends here.
void ShowErrorBox(const QString &message);
void ShowException(const std::exception &error);
// The text an error shows: the program's own errors as written, any other
// as its what().
QString ErrorMessage(const std::exception &error);
// Shows the error box once the event loop runs again, while context (the
// application when null) still exists: for errors raised while a window is
// being shown, which nothing may unwind through and over which the box
// should stand once the window is up.
void PostErrorBox(const std::exception &error, QObject *context = nullptr);

// Calls handler with args, or with none when it takes none: signals may
// carry more arguments than the handler wants.
template <typename Handler, typename... Args>
void CallWithArgumentsItTakes(const Handler &handler, Args &&...args)
{
    if constexpr (std::is_invocable_v<const Handler &, Args...>)
        handler(std::forward<Args>(args)...);
    else
        handler();
}

// Wraps a handler connected to a signal so that an error it raises is shown
// in the general error box and goes no further: exceptions must not unwind
// through Qt's signal delivery. The window stays as it was.
template <typename Handler>
auto Guarded(Handler handler)
{
    return [handler = std::move(handler)](auto &&...args) {
        try {
            CallWithArgumentsItTakes(handler, std::forward<decltype(args)>(args)...);
        } catch (const std::exception &error) {
            ShowException(error);
        }
    };
}
