// Project signing: the canonical line set and the digest over it, signatures
// made with a throwaway key and checked with OpenSSL directly,
// the slots of "Signatures", the refused keys and names (nothing changed),
// the signed file on disk with a failed save that keeps the old one, and the
// key-file loader's ownership and permission checks.
#include "engine/ProjectSigning.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/Exception.h"
#include "base/TIniFile.h"
#include "base/TStringList.h"
#include "base/UString.h"
#include "crypto/Base64.h"
#include "crypto/CryptoUtils.h"
#include "tests/support/TempDir.h"
#include "tests/support/ThrowawayRSAKey.h"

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

std::string hexOf(const unsigned char* bytes, size_t length) {
  std::string hex;
  for (size_t i = 0; i < length; ++i) hex += Format("%02X", bytes[i]);
  return hex;
}

// SHA-1 with OpenSSL directly, independent of TSHA.
std::string sha1Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha1(), nullptr);
  return hexOf(digest, length);
}

const ThrowawayRSAKey& signingKey() { return ThrowawayRSAKey::ForSigning(); }

bool verifiesWithOpenSSL(const unsigned char* digest, const std::string& signatureText) {
  return signingKey().Verifies(digest, TSHA::kDigestSize, signatureText);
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
  EXPECT_EQ(hexOf(digest, sizeof digest), expected);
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

TEST(ProjectSigningSignIni, WritesASignatureThatOpenSSLVerifiesOverTheDigest) {
  TMemIniFile ini = iniOf(kProject);
  const std::string signer = " Alice Example ";
  const std::string digestText = SignIni(ini, signingKey().privateText, "  Main Key  ", signer);

  unsigned char digest[TSHA::kDigestSize];
  EXPECT_EQ(GetHash(ini, signer, digest), digestText) << "signing leaves the digest as it was";
  EXPECT_EQ(digestText, hashOf(iniOf(kProject), signer));

  const std::string signature = ini.ReadString("Signatures", "Signature-1", "");
  EXPECT_EQ(signature.size(), 172u);
  EXPECT_EQ(signature.find_first_of("\r\n"), std::string::npos);
  EXPECT_TRUE(verifiesWithOpenSSL(digest, signature));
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
  EXPECT_TRUE(verifiesWithOpenSSL(bytes, signature));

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

// ---- The stored fixture: a project signed, and its key written, by the
// signing code of an earlier build (tests/fixtures/signing/README.md)

const char kFixtureSigner1[] = "Fixture Signer";
const char kFixtureSigner2[] = "Other Fixture Signer";

class ProjectSigningFixtureTest : public ProjectSigningFileTest {
 protected:
  static std::string fixture(const std::string& name) {
    return readWholeFile(QV_SOURCE_DIR "/tests/fixtures/signing/" + name);
  }
  static std::string fixtureText(const std::string& name) { return Trim(fixture(name)); }

  // The fixture's key as a key file reads it, through a file of mode 600.
  std::string fixtureKey() {
    writeFile(path("fixture.key"), fixture("throwaway.key"));
    return LoadSigningKeyFile(path("fixture.key"));
  }

  // The canonical text of the signed fixture followed by the signer.
  static std::string signedText(const TIniFile& ini, const std::string& signer) {
    TStringList lines;
    ini.GetStrings(lines);
    Canonicalize(lines);
    std::string text;
    for (int i = 0; i < lines.GetCount(); ++i) text += lines.GetString(i);
    return text + signer;
  }

  // Whether `openssl dgst -sha1 -verify` accepts the signature of the digest
  // bytes under the public key text, a program of its own checking them.
  ::testing::AssertionResult opensslVerifies(const std::string& publicText,
                                             const unsigned char* digest,
                                             const std::string& signatureText) {
    std::string pem = "-----BEGIN PUBLIC KEY-----\n";
    for (size_t at = 0; at < publicText.size(); at += 64) pem += publicText.substr(at, 64) + "\n";
    pem += "-----END PUBLIC KEY-----\n";
    writeFile(path("public.pem"), pem);
    writeFile(path("digest"),
              std::string(reinterpret_cast<const char*>(digest), TSHA::kDigestSize));
    writeFile(path("signature"), Base64Decode(signatureText));

    std::vector<std::string> arguments = {
        "openssl",          "dgst",       "-sha1",           "-verify",
        path("public.pem"), "-signature", path("signature"), path("digest")};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, "openssl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      return ::testing::AssertionFailure()
             << "openssl cannot be started (scripts/deps.sh installs it)";
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child)
      return ::testing::AssertionFailure() << "waitpid failed";
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "openssl dgst refused the signature";
  }
};

TEST_F(ProjectSigningFixtureTest, SigningTheStoredProjectAgainGivesTheStoredSignedFileByteForByte) {
  const std::string key = fixtureKey();
  ASSERT_EQ(key.size(), size_t(SigningKeyTextLength));
  const std::string file = path("project.yqvp");
  writeFile(file, fixture("unsigned.yqvp"));
  SignIniFile(file, key, "[Cglxse Dnq Fwixcjff]", kFixtureSigner1);
  SignIniFile(file, key, "Second Fixture Key", kFixtureSigner2);
  EXPECT_EQ(readFile(file), fixture("signed.yqvp"));
}

TEST_F(ProjectSigningFixtureTest, TheStoredSignaturesVerifyOverTheirSignersDigests) {
  writeFile(path("signed.yqvp"), fixture("signed.yqvp"));
  TIniFile ini(path("signed.yqvp"));
  ASSERT_TRUE(ini.ReadFromFileNoException());
  const std::string publicText = fixtureText("throwaway.pub");
  int slot = 0;
  for (const char* signer : {kFixtureSigner1, kFixtureSigner2}) {
    ++slot;
    ASSERT_EQ(ini.ReadString("Signatures", "SignedBy-" + std::to_string(slot), ""), signer);
    const std::string signature =
        ini.ReadString("Signatures", "Signature-" + std::to_string(slot), "");
    EXPECT_EQ(CryptoUtils::VerifyPublic(signedText(ini, signer), signature, publicText), 1)
        << signer;
    EXPECT_EQ(CryptoUtils::VerifyPublic(signedText(ini, signer) + " ", signature, publicText), 0)
        << signer;

    unsigned char digest[TSHA::kDigestSize];
    GetHash(ini, signer, digest);
    EXPECT_TRUE(opensslVerifies(publicText, digest, signature)) << signer;
    digest[7] ^= 0x10;
    EXPECT_FALSE(opensslVerifies(publicText, digest, signature)) << signer;
  }
}

TEST_F(ProjectSigningFixtureTest, SignaturesMadeNowWithANewKeyVerifyWithOpenSSLsOwnProgram) {
  TMemIniFile ini = iniOf(kProject);
  SignIni(ini, signingKey().privateText, "Main Key", "Alice Example");
  unsigned char digest[TSHA::kDigestSize];
  GetHash(ini, "Alice Example", digest);
  EXPECT_TRUE(opensslVerifies(signingKey().publicText, digest,
                              ini.ReadString("Signatures", "Signature-1", "")));
}

}  // namespace
