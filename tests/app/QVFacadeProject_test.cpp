// The facade's project operations: the author fields, save, close and
// reopen, signed saves (checked with the signing code and with OpenSSL
// directly; one replacement of the file, the old signed file kept when the
// new one cannot be written), saves through symbolic links and refused on
// what is no regular file, the readable text exports and the timer names.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "app/QVFacade.h"
#include "base/TIniFile.h"
#include "crypto/TSHA.h"
#include "engine/PresetHandler.h"
#include "engine/ProjectFile.h"
#include "engine/ProjectSigning.h"
#include "engine/TransList.h"
#include "engine/TransMsg.h"
#include "tests/app/FacadeTestSupport.h"
#include "tests/support/ThrowawayRSAKey.h"

namespace apptest {
namespace {

const char kSignerName[] = "Stage Crew";
const char kKeyName[] = "[Cglxse Dnq Fwixcjff]";

const ThrowawayRSAKey& signingKey() { return ThrowawayRSAKey::ForSigning(); }

bool verifiesWithOpenSSL(const unsigned char* digest, const std::string& signatureText) {
  return signingKey().Verifies(digest, TSHA::kDigestSize, signatureText);
}

class FacadeProjectTest : public FacadeTest {
 protected:
  // A key file readable by its owner only (mode 600 unless told).
  std::string KeyFile(const std::string& content, mode_t mode = 0600) {
    const std::string file = path("signing.key");
    writeFile(file, content);
    EXPECT_EQ(chmod(file.c_str(), mode), 0);
    return file;
  }
  // The settings the object loads at start-up: the signer and key file.
  void SigningSettings(const std::string& signer, const std::string& keyFile) {
    ASSERT_EQ(mkdir((home + "/.Yelo").c_str(), 0700), 0);
    writeFile(SettingsUnderHome(),
              "[Current]\nSignerName=" + signer + "\nSigningKeyFile=" + keyFile + "\n");
  }
  // The names in the test's folder, sorted.
  Lines Entries() const {
    Lines names;
    for (const auto& entry : std::filesystem::directory_iterator(temp_.dir())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // Every text the feed holds now, of every record type.
  Lines AllTexts() {
    Lines texts;
    for (const TGUIEventRecord& record : Records()) texts.push_back(record.text);
    return texts;
  }
};

TEST_F(FacadeProjectTest, AuthorFieldsAreTheProjectsAndSurviveSaveCloseAndReopen) {
  QVFacade& facade = WithProject();
  EXPECT_EQ(facade.getAuthorName(), "Ann");
  facade.setAuthorName("Bea");
  facade.setAuthorContact("bea@example.org");
  facade.setAuthorComments("First line\nsecond line");
  facade.setAuthorWWW("https://example.org");
  facade.setAuthorCopyright("(c) Bea");
  // Edits through the facade of each kind.
  facade.renamePreset(1, "Chorus");
  facade.SetAlwaysActivePresetSwitchIgnore(0, true);
  facade.setEnabled(1, true);
  facade.setEnableProcessing(0, 0, true);
  facade.setTranslatorSwallow(0, 0, true);
  facade.renameTranslator(0, 1, "Hush");
  facade.setEnabled(0, 1, true);
  TStringList clipboard;
  facade.getTransMsgFromPreset(0, 0)->ExportToStrings(clipboard);
  ASSERT_EQ(Project().GetPreset(1)->InsertTranslatorFromExportedStrings(0, clipboard, nullptr), 1);
  const Lines before = Snapshot();

  const std::string file = path("saved.yqvp");
  ASSERT_TRUE(facade.saveProject(file));
  EXPECT_EQ(Project().GetFilename(), file);
  EXPECT_EQ(Project().IsSigned(), 0);
  facade.closeProject();
  EXPECT_EQ(Project().GetCount(), 0);
  EXPECT_EQ(facade.getAuthorName(), "");
  EXPECT_EQ(Master().GetState(), hlsStarted);
  EXPECT_EQ(journal.Take(), (Lines{"projectClosed"}));

  Master().SetProjectFile(file);
  ASSERT_TRUE(Master().LoadProject(false, false, false));
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(facade.getAuthorComments(), "First line\nsecond line");
  EXPECT_EQ(facade.getAuthorContact(), "bea@example.org");
  EXPECT_EQ(facade.getAuthorWWW(), "https://example.org");
  EXPECT_EQ(facade.getAuthorCopyright(), "(c) Bea");
  EXPECT_EQ(Errors(), Lines{});
}

TEST_F(FacadeProjectTest, ASaveThatCannotBeWrittenFailsAndTheProjectKeepsItsFile) {
  QVFacade& facade = WithProject();
  // A file where the folder would have to be.
  writeFile(path("blocker"), "");
  EXPECT_EQ(FailureOf([&] { facade.saveProject(path("blocker/saved.yqvp")); }),
            "Error saving project to file.");
  EXPECT_EQ(Project().GetFilename(), ProjectFile());
}

TEST_F(FacadeProjectTest, WithSignerAndKeyTheSavedFileCarriesAVerifiableSignature) {
  SigningSettings(kSignerName, KeyFile(signingKey().privateText));
  QVFacade& facade = WithProject();
  const std::string file = path("signed.yqvp");
  ASSERT_TRUE(facade.saveProject(file));
  EXPECT_EQ(Project().IsSigned(), 1);

  const std::string saved = readFile(file);
  EXPECT_EQ(saved.rfind(SignedProjectWarningHeader, 0), 0u);
  TIniFile ini(file);
  ASSERT_TRUE(ini.ReadFromFileNoException());
  EXPECT_EQ(ini.ReadString(SECTION_SIGNATURES, "SigName-1", ""), kKeyName);
  EXPECT_EQ(ini.ReadString(SECTION_SIGNATURES, "SignedBy-1", ""), kSignerName);
  unsigned char digest[TSHA::kDigestSize];
  GetHash(ini, kSignerName, digest);
  EXPECT_TRUE(verifiesWithOpenSSL(digest, ini.ReadString(SECTION_SIGNATURES, "Signature-1", "")));

  // The signed file loads as the project it was, marked signed; the key
  // is nowhere in the file or the feed.
  const Lines before = Snapshot();
  Master().SetProjectFile(file);
  ASSERT_TRUE(Master().LoadProject(false, false, false));
  EXPECT_EQ(Project().IsSigned(), 1);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(saved.find(signingKey().privateText), std::string::npos);
  for (const std::string& text : AllTexts()) {
    EXPECT_EQ(text.find(signingKey().privateText.substr(0, 40)), std::string::npos) << text;
  }
}

// The names of the files of a folder that were replaced (moved in, as a
// save's temporary is renamed over its target) while the call ran.
Lines ReplacedDuring(const std::string& folder, const std::function<void()>& call) {
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  EXPECT_GE(watch, 0);
  // Creations too: inotify merges an event into the same one queued just
  // before it, and each save creates its temporary first.
  EXPECT_GE(inotify_add_watch(watch, folder.c_str(), IN_MOVED_TO | IN_CREATE), 0);
  call();
  Lines names;
  alignas(inotify_event) char buffer[16384];
  for (ssize_t got; (got = read(watch, buffer, sizeof buffer)) > 0;) {
    for (char* at = buffer; at < buffer + got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      if ((event->mask & IN_MOVED_TO) != 0 && event->len > 0) names.push_back(event->name);
      at += sizeof(inotify_event) + event->len;
    }
  }
  close(watch);
  return names;
}

TEST_F(FacadeProjectTest, ASignedSaveReplacesTheFileOnceSoThatItIsNeverUnsigned) {
  SigningSettings(kSignerName, KeyFile(signingKey().privateText));
  QVFacade& facade = WithProject();
  const std::string file = path("signed.yqvp");
  ASSERT_TRUE(facade.saveProject(file));
  facade.setAuthorName("Bea");
  EXPECT_EQ(ReplacedDuring(temp_.dir(), [&] { ASSERT_TRUE(facade.saveProject(file)); }),
            Lines{"signed.yqvp"})
      << "no unsigned file stands there between a save and its signing";
  EXPECT_EQ(readFile(file).rfind(SignedProjectWarningHeader, 0), 0u);
  EXPECT_EQ(Project().IsSigned(), 1);
}

TEST_F(FacadeProjectTest, WithRoomForTheUnsignedFileOnlyTheOldSignedFileStays) {
  SigningSettings(kSignerName, KeyFile(signingKey().privateText));
  QVFacade& facade = WithProject();
  const std::string file = path("signed.yqvp");
  ASSERT_TRUE(facade.saveProject(file));
  const std::string old = readFile(file);
  facade.setAuthorName("Bea");  // as long as the name before
  Records();
  const Lines before = Entries();

  // Files may not grow to the size of the signed file, which the unsigned
  // one, without the header and the signature, stays well below.
  ASSERT_NE(signal(SIGXFSZ, SIG_IGN), SIG_ERR);
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit limited = saved;
  limited.rlim_cur = old.size() - 1;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const std::string failure = FailureOf([&] { facade.saveProject(file); });
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);

  EXPECT_EQ(failure, "Error saving project to file.");
  EXPECT_EQ(readFile(file), old) << "the old signed file, whole";
  EXPECT_EQ(Errors(), (Lines{"cannot write " + file + ": File too large"}));
  EXPECT_EQ(Entries(), before) << "no temporary is left";
}

// Each way the facade writes a file, by its name: whether it signs, and
// whether the cause of a failure goes to the feed (the project's save tells
// the application object) beside the operation's own failure text.
struct FacadeSave {
  const char* what;
  bool signedSave;
  bool causeInFeed;
  std::function<void(QVFacade&, const std::string&)> save;
};

const std::vector<FacadeSave>& FacadeSaves() {
  static const std::vector<FacadeSave> saves = {
      {"project", false, true, [](QVFacade& f, const std::string& file) { f.saveProject(file); }},
      {"signed project", true, true,
       [](QVFacade& f, const std::string& file) { f.saveProject(file); }},
      {"project as text", false, false,
       [](QVFacade& f, const std::string& file) { f.saveProjectAsTextFile(file); }},
      {"preset as text", false, false,
       [](QVFacade& f, const std::string& file) { f.savePresetAsTextFile(file, 0); }},
  };
  return saves;
}

class FacadeSaveTest : public FacadeProjectTest, public ::testing::WithParamInterface<FacadeSave> {
 protected:
  void SetUp() override {
    FacadeProjectTest::SetUp();
    if (GetParam().signedSave) SigningSettings(kSignerName, KeyFile(signingKey().privateText));
  }
};

void PrintTo(const FacadeSave& save, std::ostream* out) { *out << save.what; }

TEST_P(FacadeSaveTest, WritesTheFileASymbolicLinkLeadsToAndKeepsTheLink) {
  QVFacade& facade = WithProject();
  ASSERT_EQ(mkdir(path("elsewhere").c_str(), 0755), 0);
  writeFile(path("elsewhere/real"), "old");
  ASSERT_EQ(symlink("elsewhere/real", path("link").c_str()), 0);
  GetParam().save(facade, path("link"));
  EXPECT_TRUE(std::filesystem::is_symlink(path("link")));
  const std::string written = readFile(path("elsewhere/real"));
  EXPECT_NE(written, "old");
  EXPECT_NE(written.find("Verse"), std::string::npos) << written;
}

TEST_P(FacadeSaveTest, RefusesWhatIsNoRegularFileAndLeavesItAsItIs) {
  QVFacade& facade = WithProject();
  const std::string fifo = path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const Lines before = Entries();
  EXPECT_EQ(
      FailureOf([&] { GetParam().save(facade, fifo); }),
      GetParam().causeInFeed ? "Error saving project to file." : "Error: cannot save file " + fifo);
  struct stat info {};
  ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_EQ(Entries(), before);
  if (GetParam().causeInFeed) {
    EXPECT_EQ(Errors(), Lines{"cannot save " + fifo + ": it is a FIFO, not a regular file"});
  }
}

INSTANTIATE_TEST_SUITE_P(EveryWriter, FacadeSaveTest, ::testing::ValuesIn(FacadeSaves()),
                         [](const ::testing::TestParamInfo<FacadeSave>& info) {
                           std::string name;
                           for (const char c : std::string(info.param.what)) {
                             if (c != ' ') name += c;
                           }
                           return name;
                         });

// The signer and the key file's content; each set-up saves plain.
struct PlainSigning {
  const char* name;
  std::string signer;
  std::string key;
};

void PrintTo(const PlainSigning& plain, std::ostream* out) { *out << plain.name; }

class PlainSigningTest : public FacadeProjectTest,
                         public ::testing::WithParamInterface<PlainSigning> {};

TEST_P(PlainSigningTest, SavesThePlainProject) {
  SigningSettings(GetParam().signer, KeyFile(GetParam().key));
  QVFacade& facade = WithProject();
  const std::string file = path("plain.yqvp");
  ASSERT_TRUE(facade.saveProject(file));
  EXPECT_EQ(Project().IsSigned(), 0);
  EXPECT_EQ(readFile(file).find(SECTION_SIGNATURES), std::string::npos);
  EXPECT_EQ(Errors(), Lines{});
}

INSTANTIATE_TEST_SUITE_P(SetUps, PlainSigningTest,
                         ::testing::Values(PlainSigning{"NoSigner", "", signingKey().privateText},
                                           PlainSigning{"EmptyKey", kSignerName, "\n"}),
                         [](const ::testing::TestParamInfo<PlainSigning>& info) {
                           return std::string(info.param.name);
                         });

// A signing set-up that cannot sign: the key file's content and mode, the
// signer, and the failure text ("%K" stands for the key file's path).
struct BadSigning {
  const char* name;
  std::string key;
  mode_t mode;
  std::string signer;
  std::string failure;
};

void PrintTo(const BadSigning& bad, std::ostream* out) { *out << bad.name; }

class BadSigningTest : public FacadeProjectTest,
                       public ::testing::WithParamInterface<BadSigning> {};

TEST_P(BadSigningTest, SavesPlainReportsTheFailureAndLeavesTheProjectUnsigned) {
  SigningSettings(kSignerName, KeyFile(signingKey().privateText));
  QVFacade& facade = WithProject();
  const std::string file = path("signed.yqvp");
  ASSERT_TRUE(facade.saveProject(file));
  ASSERT_EQ(Project().IsSigned(), 1);
  const Lines before = Snapshot();

  const std::string keyFile = KeyFile(GetParam().key, GetParam().mode);
  writeFile(path("bad.yqvs"), "[Current]\nSignerName=" + GetParam().signer + "\n");
  Master().ImportSettings(path("bad.yqvs"));
  std::string failure = GetParam().failure;
  if (const size_t at = failure.find("%K"); at != std::string::npos)
    failure.replace(at, 2, keyFile);
  EXPECT_EQ(FailureOf([&] { facade.saveProject(file); }), failure);
  EXPECT_EQ(Project().IsSigned(), 0);

  // What was saved is the plain project, which loads unsigned.
  EXPECT_EQ(readFile(file).find(SECTION_SIGNATURES), std::string::npos);
  Master().SetProjectFile(file);
  ASSERT_TRUE(Master().LoadProject(false, false, false));
  EXPECT_EQ(Project().IsSigned(), 0);
  EXPECT_EQ(Snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(
    SetUps, BadSigningTest,
    ::testing::Values(
        BadSigning{"KeyReadableByOthers", signingKey().privateText, 0644, kSignerName,
                   "Error: signing key file %K can be reached by users other than its owner "
                   "(mode 644); it must be readable by its owner only (mode 600)"},
        BadSigning{"KeyTooShort", signingKey().privateText.substr(1), 0600, kSignerName,
                   "Internal Error: Private key is not valid."},
        BadSigning{"NotAKey", std::string(SigningKeyTextLength, 'A'), 0600, kSignerName,
                   "TRSA::Sign: the private key is not a valid RSA private key (Base64 of "
                   "PKCS #8 DER)"},
        BadSigning{"SignerTooShort", signingKey().privateText, 0600, "Ann",
                   "Error: the signer name must have more than 4 characters."}),
    [](const ::testing::TestParamInfo<BadSigning>& info) { return std::string(info.param.name); });

TEST_F(FacadeProjectTest, TheTextExportsWriteTheReadableTextOfTheProjectAndOfOnePreset) {
  QVFacade& facade = WithProject();
  facade.saveProjectAsTextFile(path("project.txt"));
  TStringList expected;
  Project().ExportAsText(expected);
  EXPECT_EQ(readFile(path("project.txt")), expected.GetText());
  EXPECT_EQ(readFile(path("project.txt")).rfind("Project: project\n Author:   Ann\n", 0), 0u);

  facade.savePresetAsTextFile(path("preset.txt"), 0);
  EXPECT_EQ(readFile(path("preset.txt")),
            "--------------- Preset Verse\n"
            "\n\n"
            "[x] Translator 0: Echo\n"
            "Incoming: Note On ch.1: Note pp, vel qq\n"
            "Outgoing: Note Off ch.1: Note pp, vel qq\n\n"
            "[ ] Translator 1: Quiet\n"
            "Options: stop,swallow\n"
            "Incoming: CC ch.1: Channel Volume (#7), 127\n"
            "Outgoing: \n\n");

  // No preset at the index: nothing is written.
  facade.savePresetAsTextFile(path("none.txt"), 2);
  struct stat info;
  EXPECT_NE(stat(path("none.txt").c_str(), &info), 0);
}

TEST_F(FacadeProjectTest, ATextExportThatCannotBeWrittenIsReported) {
  QVFacade& facade = WithProject();
  const std::string file = path("missing/out.txt");
  EXPECT_EQ(FailureOf([&] { facade.saveProjectAsTextFile(file); }),
            "Error: cannot save file " + file);
  EXPECT_EQ(FailureOf([&] { facade.savePresetAsTextFile(file, 0); }),
            "Error: cannot save file " + file);
}

TEST_F(FacadeProjectTest, TimerNamesAreListedOnceEachInProjectOrder) {
  QVFacade& facade = WithProject(
      "[Project]\nVersion=2\n"
      "[Preset.0]\nName=One\n"
      "Name0=Start\nIncoming0=MID1903C7F\nOutgoing0=Tim0TimS0005Blink4:1:3\nOptions0=\n"
      "Name1=On blink\nIncoming1=Tim0TimT0005Blink\nOutgoing1=Tim0TimK0004Fade\nOptions1=\n"
      "[Preset.1]\nName=Two\n"
      "Name0=Kill\nIncoming0=MID1903D7F\nOutgoing0=Tim0TimK0005blink\nOptions0=\n");
  TStringList names;
  names.Add("Fade");
  facade.getTimerNames(names);
  EXPECT_EQ(LinesOf(names), (Lines{"Fade", "Blink", "blink"}));
}

}  // namespace
}  // namespace apptest
