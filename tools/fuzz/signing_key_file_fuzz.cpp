// Fuzz driver: the signing key file (engine/ProjectSigning.h
// LoadSigningKeyFile, read through the signing settings of
// app/QVSigningSettings.h) and the signing of a project with the key it
// gives (SignIni), through the library's own interfaces only.
//
// Input: one byte choosing how the file is made, then bytes:
//   bits 0-1  the content: 0 the bytes; 1 a valid throwaway key with the
//             bytes as edits (pairs of position and value); 2 the key with
//             the bytes before and after it; 3 the bytes repeated beyond
//             64 KiB;
//   bits 2-4  the file's mode: 600, 400, 700, 640, 604, 660, 644 or 666.
//
// Must hold: a file that others can reach, or one larger than 64 KiB, is
// refused with Exception; otherwise the key read is the file's content
// without leading and trailing bytes 0x00 to 0x20. A refusal's text names
// the file and does not depend on its content, and no error of signing
// holds the key. The settings read the same key from the file they name.
// Signing with the key read either signs or fails with Exception; a key of
// another length than a signing key is always refused, and the throwaway
// key, however many blanks stand around it, signs a project whose
// signature verifies over its canonical text with the key's public half.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "app/QVSigningSettings.h"
#include "base/Exception.h"
#include "base/TIniFile.h"
#include "base/TStringList.h"
#include "crypto/CryptoUtils.h"
#include "engine/ProjectSigning.h"
#include "tests/support/ThrowawayRSAKey.h"

namespace {

constexpr size_t kMaxKeyFileSize = 64 * 1024;
constexpr mode_t kModes[] = {0600, 0400, 0700, 0640, 0604, 0660, 0644, 0666};
constexpr char kSigner[] = "Fuzz Signer";
constexpr char kKeyName[] = "Fuzz Key";

const ThrowawayRSAKey& throwawayKey() { return ThrowawayRSAKey::ForSigning(); }

std::string content(uint8_t choice, const std::string& bytes) {
  const std::string& key = throwawayKey().privateText;
  switch (choice & 3) {
    case 0: return bytes;
    case 1: {
      std::string edited = key;
      for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        edited[static_cast<uint8_t>(bytes[i]) * 4u % edited.size()] = bytes[i + 1];
      }
      return edited;
    }
    case 2: return bytes + key + bytes;
    default: {
      if (bytes.empty()) return bytes;
      std::string large;
      while (large.size() <= kMaxKeyFileSize) large += bytes;
      return large;
    }
  }
}

bool trimmed(char c) { return static_cast<unsigned char>(c) <= 0x20; }

std::string trim(const std::string& text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && trimmed(text[first])) ++first;
  while (last > first && trimmed(text[last - 1])) --last;
  return text.substr(first, last - first);
}

// The key read, or the text of the Exception that refused the file.
struct Read {
  bool refused = false;
  std::string key;
};

Read readThroughSettings(const std::string& path) {
  TMemIniFile ini;
  ini.WriteString("Current", "SignerName", kSigner);
  ini.WriteString("Current", "SigningKeyFile", path);
  TQVSigningSettings settings;
  settings.LoadFromIni(ini);
  fuzz::CheckEqual(path, settings.GetSigningKeyFile(), "the settings name the key file");
  Read read;
  try {
    read.key = settings.ReadKey();
  } catch (const Exception& e) {
    read.refused = true;
    read.key = e.what();
  }
  return read;
}

// A key this long standing in an error text came from the key.
constexpr size_t kTellingLength = 32;

// The text of signing's refusal of a key, compared with its refusal of a
// made-up key of the same length: the key stands in it only where it is
// part of the text itself.
void checkNoKeyIn(const std::string& message, const std::string& key) {
  if (key.size() < kTellingLength || message.find(key) == std::string::npos) return;
  TMemIniFile ini;
  std::string madeUp;
  try {
    SignIni(ini, std::string(key.size(), '#'), kKeyName, kSigner);
  } catch (const Exception& e) {
    madeUp = e.what();
  }
  if (madeUp.find(key) == std::string::npos)
    fuzz::Fail("an error text never holds the key", key, message);
}

// The refusal of the file with other content of the same size class, as
// the settings read it: the text must not depend on the content.
std::string refusalOfOtherContent(const std::string& path, mode_t mode, bool tooLarge) {
  fuzz::WriteFile(path, tooLarge ? std::string(kMaxKeyFileSize + 7, '#') : std::string("#"));
  fuzz::Check(chmod(path.c_str(), mode) == 0, "the key file's mode is set");
  return readThroughSettings(path).key;
}

void checkSigning(const std::string& key) {
  TMemIniFile ini;
  ini.ParseStrings(TStringList("[Project]\nVersion=2\n[Preset.0]\nName=Fuzz\n"));
  std::string digest;
  try {
    digest = SignIni(ini, key, kKeyName, kSigner);
  } catch (const Exception& e) {
    fuzz::Check(key != throwawayKey().privateText, "the throwaway key signs");
    checkNoKeyIn(e.what(), key);
    return;
  }
  fuzz::Check(key.size() == static_cast<size_t>(SigningKeyTextLength),
              "only a key of a signing key's length signs");
  if (key != throwawayKey().privateText) return;
  TStringList lines;
  ini.GetStrings(lines);
  Canonicalize(lines);
  std::string canonical;
  for (int i = 0; i < lines.GetCount(); ++i) canonical += lines.GetString(i);
  const std::string signature = ini.ReadString("Signatures", "Signature-1", "");
  fuzz::Check(
      CryptoUtils::VerifyPublic(canonical + kSigner, signature, throwawayKey().publicText) != 0,
      "the signature verifies with the key's public half");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  throwawayKey();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t choice = data[0];
  const std::string bytes = content(choice, fuzz::Text(data + 1, size - 1));
  const mode_t mode = kModes[(choice >> 2) & 7];
  const std::string path = fuzz::TempFolder() + "/signing.key";
  fuzz::WriteFile(path, bytes);
  fuzz::Check(chmod(path.c_str(), mode) == 0, "the key file's mode is set");

  const Read read = readThroughSettings(path);
  const bool reachable = (mode & 077) != 0;
  const bool tooLarge = bytes.size() > kMaxKeyFileSize;
  if (reachable || tooLarge) {
    fuzz::Check(read.refused, "a key file others can reach, or too large, is refused");
    fuzz::Check(read.key.find(path) != std::string::npos, "a refusal names the key file");
    fuzz::CheckEqual(refusalOfOtherContent(path, mode, tooLarge), read.key,
                     "a refusal's text does not depend on the file's content");
    return 0;
  }
  if (read.refused) fuzz::Fail("a key file of its owner's is read", bytes, read.key);
  fuzz::CheckEqual(trim(bytes), read.key, "the key is the file's content without blanks around");
  fuzz::CheckEqual(read.key, LoadSigningKeyFile(path), "the settings read the key from its file");
  checkSigning(read.key);
  return 0;
}
