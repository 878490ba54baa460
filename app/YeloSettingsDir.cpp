/*
 * Derives the settings folder's path from the home directory and makes the folder on demand.
 */
#include "app/YeloSettingsDir.h"

#include <sys/stat.h>

#include "base/FileUtils.h"
#include "base/UString.h"

std::string getYeloSettingsBaseDir() { return getHomeDirectory() + "/" + "." + "Yelo"; }

bool CreateYeloSettingsBaseDir() {
  const std::string folder = getYeloSettingsBaseDir();
  if (DirExists(folder)) return true;
  // Parents only, so that the mkdir below makes the folder itself with its private mode.
  ForceDirectories(ExtractFileDir(folder));
  ::mkdir(folder.c_str(), 0700);
  // A failed mkdir still gives true when another process has just made the folder.
  return DirExists(folder);
}
