// Where the desktop host keeps what outlives a session (File > Open Recent, the folder of
// the file dialogs): one INI file, ~/.config/meldrakit/meldrakit-host.ini.
#pragma once

#include <QString>
#include <memory>

class QSettings;

namespace hostapp {

// The organisation and application names, so that whatever Qt keeps for the host too
// goes to ~/.config/meldrakit/ and nowhere else.
void SetApplicationNames();

// The host's settings: the INI file given, or the user's (empty file).
std::unique_ptr<QSettings> OpenSettings(const QString& file);

}  // namespace hostapp
