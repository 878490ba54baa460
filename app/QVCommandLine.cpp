// The application object's command line: the two-pass option parser.
#include <algorithm>
#include <climits>
#include <string>

#include "app/TQVMaster.h"
#include "base/Exception.h"
#include "base/FileUtils.h"
#include "base/UString.h"
#include "midi/MidiManager.h"
#include "midi/YMidiFactory.h"
#include "midi/YMidiPorts.h"

namespace {

// These texts are looked up once, during static initialization, so static initializers in other
// source files must not depend on them.
const std::string StrSilentMode = UString::ResourceString("Silent mode");
const std::string StrVerboseMode = UString::ResourceString("Verbose mode");
const std::string StrDebugMode = UString::ResourceString("Debug mode");
const std::string StrNoDebugMode = UString::ResourceString("No Debug mode");
const std::string StrWillCloseImmediate = UString::ResourceString("will close immediately");
const std::string StrIgnoringInstallParam = UString::ResourceString("Ignoring /install parameter");
const std::string StrInstallingAutostart = UString::ResourceString("Installing autostart");
const std::string SFUnknownParameter = UString::ResourceString("Unknown parameter: %s");
const std::string SFReqFilename =
    UString::ResourceString("Parameter %s requires a filename argument.");
const std::string SFReqMidiDev =
    UString::ResourceString("Parameter %s requires a MIDI device argument.");
const std::string SFReqNumber = UString::ResourceString("Parameter %s requires a number argument.");
const std::string SFNumberOfPortsNotSupported =
    UString::ResourceString("Requested number of virtual MIDI ports %d out of range.");
const std::string SFFErrorLoadingSettings =
    UString::ResourceString("Loading settings from '%s': %s");
const std::string SFFErrorLoadingProject = UString::ResourceString("Loading project from '%s': %s");

constexpr char kExactPortsText[] = "Making sure to have exactly %d virtual MIDI ports.";
constexpr char kAtLeastPortsText[] = "Making sure to have at least %d virtual MIDI ports.";
constexpr char kRemovingPortsText[] = "Removing all YMIDI ports.";
constexpr char kProjectLoadError[] = "Error loading project file:\n";

// The name the library's own virtual ports are made and counted under.
constexpr char kVirtualPortName[] = "Yelo's Ovanti";

bool isOption(const std::string& argument, const char* word) {
  return TQVCommandLineArgs::IsOption(argument, word);
}

// Decimal digits with an optional leading minus, at least one digit. A value
// beyond the int range saturates, so that it stays out of every range check
// instead of wrapping into one.
bool parseDecimal(const std::string& text, int& value) {
  const bool negative = !text.empty() && text[0] == '-';
  size_t at = negative ? 1 : 0;
  if (at == text.size()) return false;
  // The limit is 2147483648, the magnitude of INT_MIN, so "-2147483648" is read exactly.
  // "99999999999" stops at the limit and comes out as INT_MAX. Clamping after each digit also
  // keeps the multiplication by 10 far inside the long long range.
  constexpr long long kLimit = static_cast<long long>(INT_MAX) + 1;
  long long magnitude = 0;
  for (; at < text.size(); ++at) {
    const int digit = StrToInt(text[at]);
    if (digit < 0) return false;
    magnitude = std::min(magnitude * 10 + digit, kLimit);
  }
  value = static_cast<int>(negative ? std::max(-magnitude, static_cast<long long>(INT_MIN))
                                    : std::min(magnitude, static_cast<long long>(INT_MAX)));
  return true;
}

}  // namespace

// Parses a copy of the stored list, since ParseCommands deletes what it consumes. Whatever is left
// in the copy is reported as unknown. The result is that of ParseCommands, or 0 without arguments.
int TQVMaster::ParseCommandlineArgs() {
  UpState(hlsCommandLineParsed);
  int result = 0;
  if (GetCommandlineArgs().GetCount() > 0) {
    TStringList args(GetCommandlineArgs());
    result = ParseCommands(args);
    for (int i = 0; i < args.GetCount(); ++i) {
      ShowMessage(UString::FormatS1(SFUnknownParameter, args.GetString(i)), imError);
    }
  }
  // A command line parsed after the state has gone past hlsInitialized leaves the phase as it is.
  if (GetState() <= hlsInitialized) phase_.store(hlsCommandLineParsed);
  return result;
}

// Two passes let an output mode apply to the messages of every action, wherever it stands on the
// line: with "-close -debug", debug is on before close is handled. Returns 1 when an install or
// autostart option, or its opposite, was present, else 0.
int TQVMaster::ParseCommands(TStringList& args) {
  // Pass 1: the output modes; each change of a mode is followed by
  // CheckLogger (SetVerbose and SetDebug call it).
  for (int i = 0; i < args.GetCount();) {
    const std::string& argument = args.GetString(i);
    if (isOption(argument, "silent")) {
      // Announced before SetVerbose(false), while verbose output is still on.
      if (IsVerbose()) ShowMessage(StrSilentMode, imNormal);
      SetVerbose(false);
      arguments_.SetSilent(true);
    } else if (isOption(argument, "nosilent")) {
      if (!IsVerbose()) ShowMessage(StrVerboseMode, imNormal);
      SetVerbose(true);
      arguments_.SetSilent(false);
    } else if (isOption(argument, "verbose")) {
      if (!IsVerbose()) ShowMessage(StrVerboseMode, imNormal);
      // Unlike nosilent, this leaves the stored silent answer alone, so "-silent -verbose" ends
      // verbose with HasSilent still true.
      SetVerbose(true);
    } else if (isOption(argument, "timedebug")) {
      timeStamps_.store(true);
      // No SetVerbose or SetDebug call is involved here, so the logger has to be checked directly.
      CheckLogger();
    } else if (isOption(argument, "debug")) {
      if (!IsDebug()) ShowMessage(StrDebugMode, imNormal);
      SetDebug(true);
    } else if (isOption(argument, "nodebug")) {
      if (IsDebug()) ShowMessage(StrNoDebugMode, imNormal);
      SetDebug(false);
    } else {
      ++i;
      continue;
    }
    // Deleting moves the next argument to index i, so i advances only past arguments that are
    // kept.
    args.Delete(i);
  }
  // Without a silent or nosilent option in pass 1, the silent answer becomes "no" unless an
  // earlier question already fixed it.
  arguments_.SettleSilent();

  // Listeners are called between the passes: the output modes are already set and removed, and no
  // action has run yet.
  NotifyListeners([&](QVMasterListener& each) { each.QVMaster_parseCommandLineParams(args); });

  // Pass 2: the actions. Each step removes what it consumed; what it leaves
  // at the index is looked at next.
  int result = 0;
  for (int i = 0; i < args.GetCount();) {
    const std::string argument = args.GetString(i);
    if (isOption(argument, "close")) {
      if (IsDebug()) ShowMessage(StrWillCloseImmediate, imNormal);
      arguments_.SetClose();
      args.Delete(i);
    } else if (isOption(argument, "settings")) {
      ParseSettingsOption(args, i);
    } else if (isOption(argument, "project") || isOption(argument, "addproject")) {
      ParseProjectOption(args, i, true, isOption(argument, "addproject"));
    } else if (i == args.GetCount() - 1 && FileExists(argument)) {
      // A bare file name counts as a project only as the last argument at that moment. In "-close
      // a.txt" the deletion of -close leaves a.txt last at index 0, so it loads; in "a.txt -close"
      // it is passed over at index 0 and stays as unknown.
      ParseProjectOption(args, i, false, false);
    } else if (isOption(argument, "midiin") || isOption(argument, "midiout")) {
      ParseMidiDeviceOption(args, i, isOption(argument, "midiin"));
    } else if (isOption(argument, "ymidi") || isOption(argument, "ymidiAtLeast")) {
      ParseVirtualPortOption(args, i, isOption(argument, "ymidiAtLeast"));
    } else if (isOption(argument, "install") || isOption(argument, "autostart") ||
               isOption(argument, "uninstall") || isOption(argument, "noautostart")) {
      if (isOption(argument, "install")) ShowMessage(StrIgnoringInstallParam, imNormal);
      if (isOption(argument, "autostart")) ShowMessage(StrInstallingAutostart, imNormal);
      // The result stays 1 whatever options follow.
      result = 1;
      args.Delete(i);
    } else {
      ++i;
    }
  }
  commandsExecuted_.store(true);
  return result;
}

// Deleting the option moves its file name to the same index, and the final delete removes that
// too. With "-settings a.ini -close" at index 0, -close ends up at index 0 for the caller. The
// next argument is taken as the file even if it looks like an option.
void TQVMaster::ParseSettingsOption(TStringList& args, int index) {
  const std::string option = args.GetString(index);
  args.Delete(index);
  if (index >= args.GetCount()) {
    ShowMessage(UString::FormatS1(SFReqFilename, option), imError);
    return;
  }
  const std::string file = args.GetString(index);
  settingsFile_ = file;
  if (commandLineParams_ != nullptr) commandLineParams_->settingsFile = file;
  // Up to hlsCommandLineParsed only the file name is recorded; loading here is for a command line
  // that arrives later.
  if (GetState() > hlsCommandLineParsed) {
    try {
      LoadSettings();
    } catch (const Exception& e) {
      ShowMessage(UString::FormatS2(SFFErrorLoadingSettings, file, e.what()), imError);
    }
  }
  args.Delete(index);
}

// With isOption clear, the argument at the index is itself the file name, so no option is deleted
// first. The parameter hides the isOption function inside this method.
void TQVMaster::ParseProjectOption(TStringList& args, int index, bool isOption, bool add) {
  if (isOption) {
    const std::string option = args.GetString(index);
    args.Delete(index);
    if (index >= args.GetCount()) {
      ShowMessage(UString::FormatS1(SFReqFilename, option), imError);
      return;
    }
  }
  projectFile_ = args.GetString(index);
  if (commandLineParams_ != nullptr) commandLineParams_->projectFile = projectFile_;
  // Until the state is past hlsStarted the file is only remembered in projectFile_.
  if (GetState() > hlsStarted) {
    try {
      // A false result becomes an exception, so both kinds of failure end in the same dialog.
      if (!LoadProject(add, false, true)) throw Exception(kProjectLoadError + projectFile_);
    } catch (const Exception& e) {
      ErrorDlg(UString::FormatS2(SFFErrorLoadingProject, projectFile_, e.what()));
    }
  }
  args.Delete(index);
}

void TQVMaster::ParseMidiDeviceOption(TStringList& args, int index, bool isInput) {
  const std::string option = args.GetString(index);
  args.Delete(index);
  if (index >= args.GetCount()) {
    ShowMessage(UString::FormatS1(SFReqMidiDev, option), imError);
    return;
  }
  const std::string device = args.GetString(index);
  MidiManager* midi = MidiManager::instance();
  int slot = midi->GetDevIndex(device, isInput);
  // The second lookup runs only when the first finds no slot.
  if (slot < 0) slot = midi->GetDevIndex(device, isInput, kMidiTypeCoreMidi, true);
  // Opens it, or marks it pending until the device appears.
  if (slot >= 0) midi->Open(slot, isInput, false);
  // The device name is consumed whether or not a slot was found, so it is not reported as unknown.
  args.Delete(index);
}

void TQVMaster::ParseVirtualPortOption(TStringList& args, int index, bool atLeast) {
  const std::string option = args.GetString(index);
  int count = 0;
  const bool read = ReadIntParamImpl(option, args, index, count);
  // A failed read leaves count at 0, which would mean removing the ports; testing read first
  // prevents that.
  if (read && CheckVirtualMidiPortCount(count)) SetVirtualPortCount(count, atLeast);
  // ReadIntParamImpl has deleted only the option. The argument after it goes here even when it was
  // no number, so "-ymidi abc" gives one error and no unknown parameter.
  if (index < args.GetCount()) args.Delete(index);
}

void TQVMaster::SetVirtualPortCount(int count, bool atLeast) {
  if (count == 0) {
    // At least zero ports is met by any number of ports, so there is nothing to do.
    if (atLeast) return;
    ShowMessage(kRemovingPortsText, imNormal);
    SetVirtualMidiPortCount(std::string(), 0);
    return;
  }
  ShowMessage(Format(atLeast ? kAtLeastPortsText : kExactPortsText, count), imNormal);
  const int32_t present =
      YMIDI_GetPortCountByIDAndName(YMIDIFactory::CurrentBasePortID(), kVirtualPortName);
  // With 3 ports present, "at least 2" changes nothing while "exactly 2" sets the count to 2; a
  // count of 4 triggers a change in both forms.
  if (atLeast ? present < count : present != count) {
    SetVirtualMidiPortCount(kVirtualPortName, count);
  }
}

// Refuses negative counts, which parseDecimal accepts, as well as saturated ones.
bool TQVMaster::CheckVirtualMidiPortCount(int count) {
  if (count >= 0 && count <= kMaxVirtualMidiPortCount) return true;
  ShowMessage(UString::FormatS1(SFNumberOfPortsNotSupported, count), imError);
  return false;
}

// Deletes the option but leaves its number at the index for the caller to delete. The value is
// written only on success.
bool TQVMaster::ReadIntParamImpl(const std::string& option, TStringList& args, int index,
                                 int& value) {
  args.Delete(index);
  int number = 0;
  if (index < args.GetCount() && parseDecimal(args.GetString(index), number)) {
    value = number;
    return true;
  }
  ShowMessage(UString::FormatS1(SFReqNumber, option), imError);
  return false;
}

// Only splits and stores the text; its options take effect when ParseCommandlineArgs runs.
void TQVMaster::SetCommandlineArgs(const std::string& text) { arguments_.Set(text); }
