#include "ui/settings/SessionOptions.h"

#include <algorithm>

TSessionOptions TSessionOptions::Read(const TIniFile &ini)
{
    TSessionOptions options;
    options.MsTscVersion = ReadSetting(ini, SettingsKeys::MsTscVersion);
    options.HostKey = quint32(ReadSetting(ini, SettingsKeys::HostKey));
    options.ConnectTimeout = std::max(1, ReadSetting(ini, SettingsKeys::ConnectTimeout));
    options.ReconnectAttempts = std::max(0, ReadSetting(ini, SettingsKeys::ReconnectAttempts));
    options.Lossless = ReadFlag(ini, SettingsKeys::Lossless);
    return options;
}

TSessionOptions TSessionOptions::Read()
{
    return Read(TIniFile(SettingsFileName()));
}
