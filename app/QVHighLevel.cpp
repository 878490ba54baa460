// The application-object part of QVHighLevel: life, messages and the event
// feed.
#include "app/QVHighLevel.h"

#include <exception>

#include "base/Exception.h"
#include "base/TIniFile.h"
#include "engine/GlobalTranslateParams.h"
#include "engine/TransAction.h"
#include "engine/TransEngine.h"
#include "midi/MidiAliasManager.h"
#include "midi/YMidiPorts.h"

namespace {

constexpr char kCurrentSection[] = "Current";
constexpr char kFriendlyDescriptionsKey[] = "FriendlyDescriptions";

}  // namespace

QVHighLevel::QVHighLevel() {
  SetYMIDI_InputPortNamePrefix(std::string());
  SetYMIDI_OutputPortNamePrefix(std::string());
}

QVHighLevel::~QVHighLevel() { eventQueue_.Close(); }

bool QVHighLevel::Init() {
  // Past hlsCreated nothing is set up again. While the state is still hlsCreated, a repeated call
  // runs the whole sequence once more.
  if (GetState() > hlsCreated) return initStatus_.load() == kInitSucceeded;
  try {
    // Connected before TQVMaster::Init, so errors reported during that step can already reach the
    // feed.
    eventQueue_.Init(GetEngine(), true, true, true);
    if (!TQVMaster::Init()) {
      initStatus_.store(kInitFailed);
      return false;
    }
    // One static flag for all actions, set only after success. LoadSettingsFromIni writes it too,
    // so settings loaded before Init lose their value here.
    TTransAction::hasFriendlyDisplayText = 1;
    initStatus_.store(kInitSucceeded);
    return true;
  } catch (const Exception&) {
    // The library's own failures pass as they are.
    throw;
  } catch (const std::exception& e) {
    initStatus_.store(kInitFailed);
    throw Exception(e.what());
  }
}

void QVHighLevel::Start() {
  TQVMaster::Start();
  TMidiAliasManager::instance()->setMaintainDeviceAliases(true);
}

void QVHighLevel::Start(bool resumeMidi) {
  TQVMaster::Start(resumeMidi);
  TMidiAliasManager::instance()->setMaintainDeviceAliases(true);
}

void QVHighLevel::Close() {
  // The destructor closes the queue again, so its Close must bear repeated calls.
  eventQueue_.Close();
  TQVMaster::Close();
}

void QVHighLevel::LoadSettingsFromIni(const TIniFile& ini) {
  TQVMaster::LoadSettingsFromIni(ini);
  TTransAction::hasFriendlyDisplayText =
      ini.ReadBool(kCurrentSection, kFriendlyDescriptionsKey, true) ? 1 : 0;
  signing_.LoadFromIni(ini);
}

void QVHighLevel::ShowMessage(const std::string& text, TImportance importance) {
  TQVMaster::ShowMessage(text, importance);
  // Errors enter the feed whatever the log settings are. The log below is separate: with general
  // logging on and verbose mode off, an imError text goes to both, an imDetail text to neither.
  if (importance == imError) eventQueue_.EnqueueError(text, 0);
  TTransEngine* engine = GetEngine();
  if (engine != nullptr && engine->GlobalTransParams().getLogGeneral() != 0 &&
      (importance != imDetail || IsVerbose())) {
    engine->GlobalTransParams().Log(text);
  }
}

void QVHighLevel::OnErrorMessage(void* /*sender*/, ErrorMessageType type, const std::string& text) {
  eventQueue_.EnqueueError(text, type);
}

int QVHighLevel::Confirm(const std::string& /*text*/) { return 0; }

void QVHighLevel::FYI(const std::string& /*text*/) {}

void QVHighLevel::ErrorDlg(const std::string& text) { eventQueue_.EnqueueError(text, 0); }
