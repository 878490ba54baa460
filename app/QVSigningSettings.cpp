/*
 * Keeps two texts under one lock and returns copies, so no caller refers to guarded memory.
 */
#include "app/QVSigningSettings.h"

#include <string.h>

#include "base/TIniFile.h"
#include "engine/ProjectSigning.h"

namespace {

constexpr char kCurrentSection[] = "Current";
constexpr char kSignerNameKey[] = "SignerName";
constexpr char kSigningKeyFileKey[] = "SigningKeyFile";

}  // namespace

void TQVSigningSettings::LoadFromIni(const TIniFile& ini) {
  YMutexLock hold(lock_);
  signerName_ = ini.ReadString(kCurrentSection, kSignerNameKey, signerName_);
  signingKeyFile_ = ini.ReadString(kCurrentSection, kSigningKeyFileKey, signingKeyFile_);
}

std::string TQVSigningSettings::GetSignerName() const {
  YMutexLock hold(lock_);
  return signerName_;
}

std::string TQVSigningSettings::GetSigningKeyFile() const {
  YMutexLock hold(lock_);
  return signingKeyFile_;
}

std::string TQVSigningSettings::ReadKey() const {
  // The getter releases the lock before the file is read, so slow file access blocks no other
  // thread.
  const std::string file = GetSigningKeyFile();
  return file.empty() ? std::string() : LoadSigningKeyFile(file);
}

TWipedText::~TWipedText() {
  // Unlike memset, explicit_bzero is not optimized away just before the memory is released.
  if (!text_.empty()) explicit_bzero(text_.data(), text_.size());
}
