// The per-user settings folder: where the settings file lives when no
// default project lies beside the program file.
//
// Threads: any thread. Errors: none thrown; see each function.
#pragma once

#include <string>

// The home directory (getHomeDirectory) followed by "/.Yelo".
std::string getYeloSettingsBaseDir();

// Creates the folder, missing parents first, when it does not exist; the
// folder itself with mode 0700, since settings are the user's own. An
// existing folder is left as it is. True when it exists afterwards.
bool CreateYeloSettingsBaseDir();
