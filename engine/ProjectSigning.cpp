/*
 * Computes a digest over the content of an INI project file plus a signer name, signs it with RSA
 * and stores the result inside the same INI content. SignIniFile and SignIniText both go through
 * signFileLines, which parses the lines, lets SignIni add a signature slot and renders the text
 * again; they differ in where the text comes from and where it goes. SignIni makes its checks,
 * then calls GetHash and GetSignature, and changes the INI content only after all of these have
 * succeeded. LoadSigningKeyFile stands apart: it fetches the key text that a caller then passes
 * in.
 */
#include "engine/ProjectSigning.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "base/AtomicFile.h"
#include "base/Exception.h"
#include "base/TIniFile.h"
#include "base/TStringList.h"
#include "base/UString.h"
#include "crypto/TRSA.h"
#include "engine/ProjectFile.h"

namespace {

// The unit seeds the C library's generator once, when the library loads.
struct SeedCRandom {
  SeedCRandom() { std::srand(static_cast<unsigned>(std::time(nullptr))); }
} seedCRandom;

constexpr int kSigningKeyBits = 1024;
constexpr int kMinNameLength = 5;
// Far above any key text; a larger file is not a key file.
constexpr off_t kMaxKeyFileSize = 64 * 1024;

bool holdsControlCharacter(const std::string& text) {
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would count as below 0x20; the
    // cast keeps UTF-8 names acceptable.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

std::string signaturesHeaderLine() { return std::string("[") + SECTION_SIGNATURES + "]"; }

std::string slotKey(const char* prefix, int slot) { return prefix + UString::FromInt(slot); }

// The first slot whose name equals the key name without regard to case, or
// else the first free one (its name is then written).
int findSlot(TIniFile& ini, const std::string& keyName) {
  // The loop needs no upper bound: the INI content holds finitely many names, so an empty one is
  // reached at the latest after the last slot.
  for (int slot = 1;; ++slot) {
    const std::string nameKey = slotKey("SigName-", slot);
    const std::string name = Trim(ini.ReadString(SECTION_SIGNATURES, nameKey, std::string()));
    if (name.empty()) {
      ini.WriteString(SECTION_SIGNATURES, nameKey, keyName);
      return slot;
    }
    if (CompareText(name, keyName) == 0) return slot;
  }
}

std::string keyFileError(const std::string& path, const std::string& what) {
  return "Error: signing key file " + path + " " + what;
}

// Reads from the descriptor into buffer until it is full or the file ends;
// used receives the byte count.
bool readAll(int fd, std::string& buffer, size_t& used) {
  used = 0;
  while (used < buffer.size()) {
    const ssize_t got = read(fd, buffer.data() + used, buffer.size() - used);
    // A signal that interrupts the read is no failure, so the same read is tried again. Any other
    // error leaves errno for the caller's message.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    used += static_cast<size_t>(got);
  }
  return true;
}

bool isTrimmedByte(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// The signed file of a file's lines: the digest text, and the file's new
// text in signedText.
std::string signFileLines(const TStringList& fileLines, const std::string& privateKey,
                          const std::string& keyName, const std::string& signerName,
                          std::string& signedText) {
  TMemIniFile ini;
  ini.ParseStrings(fileLines);

  // Signing comes before GetStrings so that the new slot is in the rendered text, and before the
  // warning is inserted, so the digest of this run does not cover the warning. If it throws,
  // signedText has not been touched.
  const std::string digestText = SignIni(ini, privateKey, keyName, signerName);

  TStringList signedLines;
  signedLines.LineSeparator = "\r\n";
  ini.GetStrings(signedLines);
  signedLines.Insert(0, SignedProjectWarningHeader);
  signedText = signedLines.GetText();
  return digestText;
}

}  // namespace

void Canonicalize(TStringList& lines) {
  // The section that holds the signatures stays out of the digest. Otherwise storing a signature
  // would change the very content it was made for, and a second key's slot would upset the first
  // one's.
  const std::string signaturesHeader = signaturesHeaderLine();
  TStringList kept;
  kept.SetCapacity(lines.GetCount());
  bool inSignatures = false;
  for (int i = 0; i < lines.GetCount(); ++i) {
    const std::string trimmed = Trim(lines.GetString(i));
    if (!inSignatures) {
      inSignatures = CompareText(trimmed, signaturesHeader) == 0;
    } else if (trimmed.size() >= 2 && trimmed[0] == '[') {
      // The header that ends the section is an ordinary line again and falls through to be kept.
      inSignatures = false;
    }
    if (inSignatures || trimmed.empty()) continue;
    if (trimmed.size() >= 2 && (trimmed[1] == '#' || trimmed[1] == ';')) continue;
    kept.Add(trimmed);
  }
  // Sorting makes the digest independent of the order in which the INI object lists its lines.
  kept.Sort();
  lines.Assign(kept);
}

std::string GetHash(const TIniFile& ini, const std::string& signerName,
                    unsigned char digest[TSHA::kDigestSize]) {
  TStringList lines;
  ini.GetStrings(lines);
  Canonicalize(lines);
  std::string text;
  text.reserve(static_cast<size_t>(lines.GetTextLen(0)) + signerName.size());
  // Lines "a=1" and "b=2" with signer "Signer" give the text "a=1b=2Signer". Whoever checks the
  // signature must build exactly these bytes, so any change to the joining or the trimming makes
  // existing signatures fail.
  for (int i = 0; i < lines.GetCount(); ++i) text += lines.GetString(i);
  text += signerName;

  TSHA sha;
  sha.Init();
  sha.HashString(text);
  sha.Finish();
  sha.GetHashDigest(digest);
  return sha.GetHashString();
}

std::string GetSignature(const TIniFile& /*ini*/, const unsigned char digest[TSHA::kDigestSize],
                         const std::string& privateKey) {
  TRSA rsa;
  // A 1024-bit key gives a signature of 128 bytes, which Base64 turns into 43 groups of 4, or 172
  // characters.
  rsa.SetKeyBits(kSigningKeyBits);
  rsa.privateKey = privateKey;
  rsa.Sign(digest, TSHA::kDigestSize);
  return rsa.signature;
}

void RequireValidKeyfile(const std::string& key) {
  // Only the length is tested; a text of 844 characters that is no key gets past here and fails in
  // GetSignature. Nothing is trimmed either, so a key with a trailing line break counts 845 and is
  // refused.
  if (key.size() != static_cast<size_t>(SigningKeyTextLength)) {
    throw Exception(UString::ResourceString("Internal Error: Private key is not valid."));
  }
}

std::string SignIni(TMemIniFile& ini, const std::string& privateKey, const std::string& keyName,
                    const std::string& signerName) {
  RequireValidKeyfile(privateKey);
  const std::string trimmedKeyName = Trim(keyName);
  if (trimmedKeyName.size() < kMinNameLength) {
    throw Exception(UString::ResourceString("Internal Error: Key Name is not valid."));
  }
  // The trimmed name is tested because that is the form findSlot writes.
  if (holdsControlCharacter(trimmedKeyName)) {
    throw Exception("Error: the key name of a signature must not hold control characters.");
  }
  // Trimming serves the length test alone; the digest and SignedBy-N both take the name as given,
  // so the two agree.
  if (Trim(signerName).size() < kMinNameLength) {
    throw Exception("Error: the signer name must have more than 4 characters.");
  }
  if (holdsControlCharacter(signerName)) {
    throw Exception("Error: the signer name must not hold control characters.");
  }

  unsigned char digest[TSHA::kDigestSize];
  const std::string digestText = GetHash(ini, signerName, digest);
  const std::string signature = GetSignature(ini, digest, privateKey);

  // findSlot may write SigName-N, so it must come after GetSignature, which throws on a bad key.
  const int slot = findSlot(ini, trimmedKeyName);
  // Signing again under a known name overwrites its signature and signer. With "Alpha1" in slot 1,
  // the key name "ALPHA1" replaces Signature-1 and SignedBy-1 and leaves the stored spelling
  // alone.
  ini.WriteString(SECTION_SIGNATURES, slotKey("Signature-", slot), signature);
  ini.WriteString(SECTION_SIGNATURES, slotKey("SignedBy-", slot), signerName);
  return digestText;
}

std::string SignIniFile(const std::string& fileName, const std::string& privateKey,
                        const std::string& keyName, const std::string& signerName) {
  TStringList fileLines;
  if (!fileLines.LoadFromFile(fileName)) {
    throw Exception("Error: cannot load file: " + fileName);
  }
  std::string signedText;
  const std::string digestText =
      signFileLines(fileLines, privateKey, keyName, signerName, signedText);
  if (!WriteFileAtomically(fileName, signedText)) {
    throw Exception("Error: cannot save file: " + fileName);
  }
  return digestText;
}

std::string SignIniText(const std::string& fileText, const std::string& privateKey,
                        const std::string& keyName, const std::string& signerName,
                        std::string& signedText) {
  return signFileLines(TStringList(fileText), privateKey, keyName, signerName, signedText);
}

std::string LoadSigningKeyFile(const std::string& path) {
  // O_NONBLOCK: a FIFO in the key's place must not hang the open.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    throw Exception(keyFileError(path, std::string("cannot be opened: ") + strerror(errno)));
  }
  // Closes the descriptor on every way out below, including each throw.
  struct FdCloser {
    int fd;
    ~FdCloser() { close(fd); }
  } closer{fd};

  // The checks look at the file that was opened, not at the path again.
  struct stat info;
  if (fstat(fd, &info) != 0) {
    throw Exception(keyFileError(path, std::string("cannot be examined: ") + strerror(errno)));
  }
  if (!S_ISREG(info.st_mode)) throw Exception(keyFileError(path, "is not a regular file"));
  if (info.st_uid != geteuid()) {
    throw Exception(keyFileError(path, "is not owned by the current user"));
  }
  // Mode 640 leaves 040 after the mask and is refused; 600 and 400 leave 0 and pass.
  if ((info.st_mode & 077) != 0) {
    throw Exception(
        keyFileError(path, Format("can be reached by users other than its owner (mode %03o); "
                                  "it must be readable by its owner only (mode 600)",
                                  static_cast<unsigned>(info.st_mode & 0777))));
  }

  // One byte more than allowed tells a file that is too large. The buffer is
  // wiped before it is freed, so the key stays only in the result.
  std::string buffer(static_cast<size_t>(kMaxKeyFileSize) + 1, '\0');
  size_t used = 0;
  const bool readOk = readAll(fd, buffer, used);
  // Saved at once, since the calls before the message is built may change errno.
  const int readError = errno;
  std::string key;
  if (readOk && used <= static_cast<size_t>(kMaxKeyFileSize)) {
    // A file of nothing but trimmed bytes yields an empty key without an error here;
    // RequireValidKeyfile refuses it later by its length.
    size_t first = 0;
    size_t last = used;
    while (first < last && isTrimmedByte(buffer[first])) ++first;
    while (last > first && isTrimmedByte(buffer[last - 1])) --last;
    key.assign(buffer, first, last - first);
  }
  // A plain memset before the buffer is freed could be optimised away. The wipe stands ahead of
  // both throws below, so the failure paths run it too.
  explicit_bzero(buffer.data(), buffer.size());
  if (!readOk) {
    throw Exception(keyFileError(path, std::string("cannot be read: ") + strerror(readError)));
  }
  // The buffer has 65,537 bytes: a file of 65,536 still passes, and filling the last byte means
  // too large.
  if (used > static_cast<size_t>(kMaxKeyFileSize)) {
    throw Exception(keyFileError(path, "is too large to hold a signing key"));
  }
  return key;
}
