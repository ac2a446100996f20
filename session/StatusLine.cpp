#include "session/StatusLine.h"

namespace {

std::function<void(const QString &)> &Sink()
{
    static std::function<void(const QString &)> sink;
    return sink;
}

} // namespace

void SetStatusLineSink(std::function<void(const QString &)> sink)
{
    Sink() = std::move(sink);
}

void ShowStatusLine(const QString &text)
{
    if (Sink())
        Sink()(text);
}
