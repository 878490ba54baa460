// Project signing: the canonical line set and the digest over it, signatures
// made with a throwaway key and checked with the crypto library directly,
// the slots of "Signatures", the refused keys and names (nothing changed),
// the signed file on disk with a failed save that keeps the old one, and the
// key-file loader's ownership and permission checks.
#include "engine/ProjectSigning.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/pkcspad.h>
#include <cryptopp/sha.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/Exception.h"
#include "base/TIniFile.h"
#include "base/TStringList.h"
#include "support/TempDir.h"
#include "tests/base/ThrowawayRSAKey.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

const std::string kInvalidKey = "Internal Error: Private key is not valid.";
const std::string kInvalidKeyName = "Internal Error: Key Name is not valid.";

TMemIniFile iniOf(const std::string& text) {
  TMemIniFile ini;
  ini.ParseStrings(TStringList(text));
  return ini;
}

Lines linesOf(const TStringList& list) {
  Lines lines;
  for (int i = 0; i < list.GetCount(); ++i) lines.push_back(list.GetString(i));
  return lines;
}

Lines iniLines(const TIniFile& ini) {
  TStringList list;
  ini.GetStrings(list);
  return linesOf(list);
}

std::string hashOf(const TIniFile& ini, const std::string& signer) {
  unsigned char digest[TSHA::kDigestSize];
  return GetHash(ini, signer, digest);
}

std::string sha1Hex(const std::string& text) {
  std::string hex;
  CryptoPP::SHA1 sha;
  CryptoPP::StringSource(
      text, true,
      new CryptoPP::HashFilter(sha, new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex), true)));
  return hex;
}

// A 1024-bit key whose private text has the length signing accepts; the
// DER length varies with the key's numbers, so keys are made until one fits.
const ThrowawayRSAKey& signingKey() {
  static const ThrowawayRSAKey key = [] {
    for (;;) {
      ThrowawayRSAKey candidate(1024);
      if (candidate.privateText.size() == size_t(SigningKeyTextLength)) return candidate;
    }
  }();
  return key;
}

bool verifiesWithCryptoLibrary(const unsigned char* digest, const std::string& signatureText) {
  std::string signature;
  CryptoPP::StringSource(signatureText, true,
                         new CryptoPP::Base64Decoder(new CryptoPP::StringSink(signature)));
  CryptoPP::RSASS<CryptoPP::PKCS1v15, CryptoPP::SHA1>::Verifier verifier(signingKey().publicKey);
  return verifier.VerifyMessage(digest, TSHA::kDigestSize,
                                reinterpret_cast<const unsigned char*>(signature.data()),
                                signature.size());
}

// ---- Canonical form and digest

struct CanonicalCase {
  const char* what;
  Lines in;
  Lines out;
};

TEST(ProjectSigningCanonicalize, KeepsTrimmedContentLinesSortedAndLeavesOutSignaturesAndComments) {
  const std::vector<CanonicalCase> cases = {
      {"trimmed, blank lines dropped, sorted",
       {"[b]", "  z=1  ", "", " \t ", "a=2\r"},
       {"[b]", "a=2", "z=1"}},
      {"signatures from their header (any case) to the next header",
       {"[Project]", "x=1", "  [sIgNaTuReS] ", "SigName-1=k", "[", "Signature-1=abc", "[Z]", "y=2"},
       {"[Project]", "[Z]", "x=1", "y=2"}},
      {"signatures as the last section", {"[A]", "[Signatures]", "a=1", ""}, {"[A]"}},
      {"the second character decides on comments",
       {"[P]", ";; hidden", "; shown", "#; hidden", "##hidden", "x#y", "a;b", ";", "#x", "ab;c"},
       {"#x", ";", "; shown", "[P]", "ab;c"}},
  };
  for (const CanonicalCase& c : cases) {
    TStringList lines;
    for (const std::string& line : c.in) lines.Add(line);
    Canonicalize(lines);
    EXPECT_EQ(linesOf(lines), c.out) << c.what;
  }
}

const char kProject[] = "[Project]\nVersion=2\nAuthor=Me\n\n[Preset.0]\nName=One\n; note\n\n";

TEST(ProjectSigningGetHash, IsSha1OfTheJoinedCanonicalLinesAndTheSignerName) {
  const TMemIniFile ini = iniOf(kProject);
  unsigned char digest[TSHA::kDigestSize];
  const std::string text = GetHash(ini, " Alice Signer ", digest);
  const std::string expected =
      sha1Hex("; noteAuthor=MeName=OneVersion=2[Preset.0][Project] Alice Signer ");
  EXPECT_EQ(text, expected);
  std::string digestHex;
  CryptoPP::StringSource(digest, sizeof digest, true,
                         new CryptoPP::HexEncoder(new CryptoPP::StringSink(digestHex), true));
  EXPECT_EQ(digestHex, expected);
}

TEST(ProjectSigningGetHash, IgnoresOrderBlanksSignaturesAndHiddenCommentsButNothingElse) {
  const std::string base = hashOf(iniOf(kProject), "Alice Signer");
  const std::vector<std::string> same = {
      "[Preset.0]\n; note\nName=One\n[Project]\nAuthor=Me\nVersion=2\n",
      "[Project]\n\n  Version=2   \nAuthor=Me\t\n\n\n[Preset.0]\nName=One\n; note  \n\n",
      std::string(kProject) + "[Signatures]\nSigName-1=Somebody\nSignature-1=xyz\n",
      "[Project]\nVersion=2\nAuthor=Me\n;; hidden\n[Preset.0]\nName=One\n; note\n",
  };
  for (const std::string& text : same) {
    EXPECT_EQ(hashOf(iniOf(text), "Alice Signer"), base) << text;
  }
  const std::vector<std::string> different = {
      "[Project]\nVersion=3\nAuthor=Me\n[Preset.0]\nName=One\n; note\n",
      "[Project]\nVersion=2\nAuthor=Me\n[Preset.0]\nName=One\n; other\n",
      "[Project]\nVersion=2\nAuthor=Me\n[Preset.1]\nName=One\n; note\n",
  };
  for (const std::string& text : different) {
    EXPECT_NE(hashOf(iniOf(text), "Alice Signer"), base) << text;
  }
  EXPECT_NE(hashOf(iniOf(kProject), "Alice Signer "), base) << "the signer name is not trimmed";
}

// ---- Signing in memory

TEST(ProjectSigningSignIni, WritesASignatureThatTheCryptoLibraryVerifiesOverTheDigest) {
  TMemIniFile ini = iniOf(kProject);
  const std::string signer = " Alice Example ";
  const std::string digestText = SignIni(ini, signingKey().privateText, "  Main Key  ", signer);

  unsigned char digest[TSHA::kDigestSize];
  EXPECT_EQ(GetHash(ini, signer, digest), digestText) << "signing leaves the digest as it was";
  EXPECT_EQ(digestText, hashOf(iniOf(kProject), signer));

  const std::string signature = ini.ReadString("Signatures", "Signature-1", "");
  EXPECT_EQ(signature.size(), 172u);
  EXPECT_EQ(signature.find_first_of("\r\n"), std::string::npos);
  EXPECT_TRUE(verifiesWithCryptoLibrary(digest, signature));
  EXPECT_EQ(ini.ReadString("Signatures", "SigName-1", ""), "Main Key");
  EXPECT_EQ(ini.ReadString("Signatures", "SignedBy-1", ""), signer);
  EXPECT_FALSE(ini.ValueExists("Signatures", "SigName-2"));

  TStringList written;
  ini.GetStrings(written);
  EXPECT_EQ(written.GetText().find(signingKey().privateText.substr(100, 40)), std::string::npos);
}

TEST(ProjectSigningSignIni, MatchesSlotsByKeyNameWithoutCaseAndFillsTheFirstFreeOne) {
  const std::string& key = signingKey().privateText;
  TMemIniFile ini = iniOf(kProject);
  SignIni(ini, key, "Main Key", "Alice Example");
  const std::string first = ini.ReadString("Signatures", "Signature-1", "");

  SignIni(ini, key, " MAIN key", "Bob Example");
  EXPECT_EQ(ini.ReadString("Signatures", "SigName-1", ""), "Main Key");
  EXPECT_EQ(ini.ReadString("Signatures", "SignedBy-1", ""), "Bob Example");
  const std::string second = ini.ReadString("Signatures", "Signature-1", "");
  EXPECT_NE(second, first) << "another signer gives another digest";
  EXPECT_FALSE(ini.ValueExists("Signatures", "SigName-2"));

  SignIni(ini, key, "Other Key", "Carol Example");
  EXPECT_EQ(ini.ReadString("Signatures", "SigName-2", ""), "Other Key");
  EXPECT_EQ(ini.ReadString("Signatures", "SignedBy-2", ""), "Carol Example");
  EXPECT_EQ(ini.ReadString("Signatures", "Signature-1", ""), second);

  TMemIniFile withGap = iniOf(std::string(kProject) +
                              "[Signatures]\nSigName-1=\nSigName-2=Second Key\nSignedBy-2=Old\n");
  SignIni(withGap, key, "Third Key", "Dave Example");
  EXPECT_EQ(withGap.ReadString("Signatures", "SigName-1", ""), "Third Key");
  SignIni(withGap, key, "second KEY", "Erin Example");
  EXPECT_EQ(withGap.ReadString("Signatures", "SignedBy-2", ""), "Erin Example");
  EXPECT_FALSE(withGap.ValueExists("Signatures", "SigName-3"));
}

struct RefusedCase {
  const char* what;
  std::string key;
  std::string keyName;
  std::string signer;
  std::string message;
};

TEST(ProjectSigningSignIni, RefusesBadKeysAndNamesWithClearTextsAndChangesNothing) {
  const std::string fits(SigningKeyTextLength, 'A');
  const std::string shortSigner = "Error: the signer name must have more than 4 characters.";
  const std::string controlSigner = "Error: the signer name must not hold control characters.";
  const std::string controlKeyName =
      "Error: the key name of a signature must not hold control characters.";
  const std::vector<RefusedCase> cases = {
      {"843 characters", std::string(843, 'A'), "Main Key", "Alice Example", kInvalidKey},
      {"845 characters", std::string(845, 'A'), "Main Key", "Alice Example", kInvalidKey},
      {"no key", "", "Main Key", "Alice Example", kInvalidKey},
      {"key name of 4", fits, "  abcd\t", "Alice Example", kInvalidKeyName},
      {"key name with a line break", fits, "Main\nKey", "Alice Example", controlKeyName},
      {"key name with DEL", fits, "Main\x7FKey", "Alice Example", controlKeyName},
      {"signer of 4", fits, "Main Key", " abcd ", shortSigner},
      {"signer injecting lines", fits, "Main Key", "Alice\r\n[Project]\r\nVersion=9",
       controlSigner},
      {"signer with a tab", fits, "Main Key", "Alice\tExample", controlSigner},
      {"signer ending in a line break", fits, "Main Key", "Alice Example\n", controlSigner},
  };
  for (const RefusedCase& c : cases) {
    TMemIniFile ini = iniOf(kProject);
    const Lines before = iniLines(ini);
    try {
      SignIni(ini, c.key, c.keyName, c.signer);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.what;
    }
    EXPECT_EQ(iniLines(ini), before) << c.what;
  }
}

TEST(ProjectSigningSignIni, AKeyOfTheRightLengthThatIsNoKeyFailsWithoutShowingIt) {
  std::string notAKey(SigningKeyTextLength, 'Q');
  notAKey.replace(0, 10, "MIICdgIBAD");
  TMemIniFile ini = iniOf(kProject);
  const Lines before = iniLines(ini);
  try {
    SignIni(ini, notAKey, "Main Key", "Alice Example");
    FAIL() << "accepted";
  } catch (const Exception& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find("not a valid RSA private key"), std::string::npos) << message;
    EXPECT_EQ(message.find("QQQQQQQQ"), std::string::npos) << message;
    EXPECT_EQ(message.find("MIICdgIBAD"), std::string::npos) << message;
  }
  EXPECT_EQ(iniLines(ini), before);
}

// ---- Signing a file

class ProjectSigningFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(temp_.made()); }
  std::string path(const std::string& name) const { return temp_.path(name); }
  static std::string readFile(const std::string& fullPath) { return readWholeFile(fullPath); }
  static void writeFile(const std::string& fullPath, const std::string& content,
                        mode_t mode = 0600) {
    ASSERT_TRUE(writeWholeFile(fullPath, content));
    ASSERT_EQ(chmod(fullPath.c_str(), mode), 0);
  }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(temp_.dir())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  TempDir temp_{"qv_signing"};
};

TEST_F(ProjectSigningFileTest, ASignedFileHasTheWarningHeaderCrLfLinesAndSignsAgainUnchanged) {
  const std::string file = path("song.yqvp");
  writeFile(file, "[Preset.0]\nName=One\n\n[Project]\nVersion=2\n\n");
  const std::string digest =
      SignIniFile(file, signingKey().privateText, "Main Key", "Alice Example");

  TIniFile reread(file);
  ASSERT_TRUE(reread.ReadFromFileNoException());
  const std::string signature = reread.ReadString("Signatures", "Signature-1", "");
  EXPECT_EQ(readFile(file),
            "; ------- Signed Project File: DO NOT MODIFY!\r\n"
            "; ------- Any modification in this file will invalidate the signature,\r\n"
            "; ------- so that it cannot be opened in RU Zoveru anymore.\r\n"
            ";\r\n"
            "[Preset.0]\r\nName=One\r\n\r\n"
            "[Project]\r\nVersion=2\r\n\r\n"
            "[Signatures]\r\nSigName-1=Main Key\r\nSignature-1=" +
                signature + "\r\nSignedBy-1=Alice Example\r\n");

  unsigned char bytes[TSHA::kDigestSize];
  EXPECT_EQ(GetHash(reread, "Alice Example", bytes), digest);
  EXPECT_TRUE(verifiesWithCryptoLibrary(bytes, signature));

  const std::string signedOnce = readFile(file);
  EXPECT_EQ(SignIniFile(file, signingKey().privateText, "main key", "Alice Example"), digest);
  EXPECT_EQ(readFile(file), signedOnce) << "one header, one slot, the same signature";
  EXPECT_EQ(entries(), std::vector<std::string>{"song.yqvp"});
}

TEST_F(ProjectSigningFileTest, AMissingFileFailsWithItsName) {
  const std::string file = path("missing.yqvp");
  try {
    SignIniFile(file, signingKey().privateText, "Main Key", "Alice Example");
    FAIL() << "accepted";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Error: cannot load file: " + file);
  }
  EXPECT_TRUE(entries().empty());
}

TEST_F(ProjectSigningFileTest, ARefusedNameLeavesTheFileAsItWas) {
  const std::string file = path("song.yqvp");
  const std::string original = "[Project]\nVersion=2\n\n";
  writeFile(file, original);
  EXPECT_THROW(SignIniFile(file, std::string(SigningKeyTextLength, 'A'), "Main Key", "Al\nice"),
               Exception);
  EXPECT_EQ(readFile(file), original);
}

TEST_F(ProjectSigningFileTest, AFailedSaveThrowsAndKeepsTheSavedFile) {
  const std::string file = path("song.yqvp");
  std::string original = "[Project]\nVersion=2\n\n[Preset.0]\n";
  while (original.size() < 20000) original += "Name" + std::to_string(original.size()) + "=x\n";
  writeFile(file, original);
  const std::string& key = signingKey().privateText;

  // Writes beyond the file-size limit fail with EFBIG once SIGXFSZ is ignored.
  ASSERT_NE(signal(SIGXFSZ, SIG_IGN), SIG_ERR);
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit limited = saved;
  limited.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  std::string message;
  try {
    SignIniFile(file, key, "Main Key", "Alice Example");
  } catch (const Exception& e) {
    message = e.what();
  }
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);

  EXPECT_EQ(message, "Error: cannot save file: " + file);
  EXPECT_EQ(readFile(file), original);
  EXPECT_EQ(entries(), std::vector<std::string>{"song.yqvp"}) << "no temporary file is left";
}

// ---- Key files

TEST_F(ProjectSigningFileTest, AKeyFileOnlyItsOwnerCanReachGivesItsTrimmedText) {
  for (const mode_t mode : {0600, 0400, 0700}) {
    writeFile(path("key"), "\n  KEYTEXT+/=\r\n", mode);
    EXPECT_EQ(LoadSigningKeyFile(path("key")), "KEYTEXT+/=") << std::oct << mode;
    ASSERT_EQ(unlink(path("key").c_str()), 0);
  }
  writeFile(path("real.key"), signingKey().privateText + "\n");
  TMemIniFile ini = iniOf(kProject);
  EXPECT_NO_THROW(SignIni(ini, LoadSigningKeyFile(path("real.key")), "Main Key", "Alice Example"));
}

TEST_F(ProjectSigningFileTest, AKeyFileOthersCanReachIsRefusedWithoutShowingTheKey) {
  for (const mode_t mode : {0640, 0604, 0620, 0602, 0610, 0601, 0644, 0666}) {
    writeFile(path("key"), "KEYTEXT", mode);
    try {
      LoadSigningKeyFile(path("key"));
      ADD_FAILURE() << std::oct << mode << ": accepted";
    } catch (const Exception& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(path("key")), std::string::npos) << message;
      EXPECT_NE(message.find("readable by its owner only (mode 600)"), std::string::npos)
          << message;
      EXPECT_EQ(message.find("KEYTEXT"), std::string::npos) << message;
    }
    ASSERT_EQ(unlink(path("key").c_str()), 0);
  }
}

TEST_F(ProjectSigningFileTest, AKeyFileOfAnotherUserOrNotAFileIsRefused) {
  std::string foreign = "/etc/passwd";
  if (geteuid() == 0) {
    foreign = path("foreign.key");
    writeFile(foreign, "KEYTEXT");
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
  }
  writeFile(path("large.key"), std::string(70000, 'K'));
  struct Case {
    std::string path;
    std::string ending;
  };
  const std::vector<Case> cases = {
      {foreign, " is not owned by the current user"},
      {temp_.dir(), " is not a regular file"},
      {path("missing.key"), " cannot be opened: No such file or directory"},
      {path("large.key"), " is too large to hold a signing key"},
  };
  for (const Case& c : cases) {
    try {
      LoadSigningKeyFile(c.path);
      ADD_FAILURE() << c.path << ": accepted";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), "Error: signing key file " + c.path + c.ending);
    }
  }
}

}  // namespace
