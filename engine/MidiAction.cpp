/*
 * One class serves as both MIDI trigger and MIDI output, the direction being fixed at
 * construction. Its hexadecimal text is the source of truth: setting, importing or assigning it
 * ends in Setup, which normalises it and rebuilds the pattern used by matches and execute. A
 * trigger checks the port, gathers and matches the bytes and captures variables; an output fills
 * the pattern from variables, checks the result and sends it. Both take their ports from
 * chosenPorts. In a same-period delivery, logs and value reports are passed on as facts, and their
 * texts are made later.
 */
#include "engine/MidiAction.h"

#include <exception>
#include <memory>
#include <vector>

#include "base/Exception.h"
#include "base/RealTimeSection.h"
#include "base/TStringList.h"
#include "base/UString.h"
#include "engine/ErrorMessage.h"
#include "engine/GlobalTranslateParams.h"
#include "engine/MidiActionLog.h"
#include "engine/PresetHandler.h"
#include "engine/TransActionRegistry.h"
#include "engine/TransList.h"
#include "engine/TransMsg.h"
#include "engine/TransStringField.h"
#include "engine/VariableNames.h"
#include "midi/MidiAliasManager.h"
#include "midi/MidiManager.h"
#include "midi/MidiMessage.h"
#include "midi/MidiMessageNames.h"

namespace {

// A stored action is one of the first two magics, an optional description field, an optional alias
// field and then the MIDI text, as in "MID1903C7F". The second magic announces aliases. The parser
// advances by kMagicLength for every magic, so a new one must also have four characters.
constexpr char kMagicNoAliases[] = "MID1";
constexpr char kMagicWithAliases[] = "MID2";
constexpr char kDescriptionMagic[] = "MIDD";
constexpr size_t kMagicLength = 4;

const std::string kInvalidMidiMessage = UString::ResourceString("invalid MIDI message");
const std::string kMidiFormat = UString::ResourceString("MIDI %s");
const std::string kValueLimited = UString::ResourceString(
    "MIDI output of translator '%s' in preset '%s': %s = %s does not fit a MIDI data byte (0 to "
    "127) and is sent as %s. This is reported once per translator.");
const std::string kValueNotStatus = UString::ResourceString(
    "MIDI output of translator '%s' in preset '%s': %s = %s is no MIDI status byte where a "
    "message begins; the message is not sent. This is reported once per translator.");
const std::string kValueUnfitStatus = UString::ResourceString(
    "MIDI output of translator '%s' in preset '%s': %s = %s is a MIDI status byte that the bytes "
    "after it do not fit; the message is not sent. This is reported once per translator.");

// The bits of TTransMidiAction::reportedValues_.
constexpr uint8_t kReportedLimited = 1;
// Set both for a value that is no status byte and for a status byte its data does not fit.
// Whichever comes first uses up the report for both until Setup clears the bits.
constexpr uint8_t kReportedNotStatus = 2;

TTransAction* createMidiAction(int incoming) { return TTransMidiAction::CreateProc(incoming); }

// Runs while static objects are initialised. Both magics lead to the same factory, as the importer
// tells the two forms apart itself.
const bool registered = [] {
  for (const char* magic : {kMagicNoAliases, kMagicWithAliases}) {
    RegisterTransAction({TransActionDescriptorSize, magic, &createMidiAction, ttMidi,
                         TransActionIncomingProperty | TransActionOutgoingProperty});
  }
  return true;
}();

// A remainder shorter than the magic, even an empty one, compares as different. A position beyond
// the end of the text makes compare throw std::out_of_range.
bool fieldAt(const std::string& text, size_t at, const char* magic) {
  return text.compare(at, kMagicLength, magic) == 0;
}

int32_t indexOfAlias(const TMidiAliasList& list, const TMidiAlias* alias) {
  for (int32_t i = 0; i < list.getCount(); ++i) {
    // Aliases are compared by address, so two objects with equal names count as different.
    if (list[i] == alias) return i;
  }
  return -1;
}

// The text without blanks, with a blank between pairs.
std::string spacedPairs(const std::string& text) {
  // Expects a text already free of blanks: "903C7F" gives "90 3C 7F", and an odd digit at the end
  // stands alone, as in "90 3".
  std::string spaced;
  spaced.reserve(text.size() + text.size() / 2);
  for (size_t i = 0; i < text.size(); ++i) {
    if (i > 0 && i % 2 == 0) spaced += ' ';
    spaced += text[i];
  }
  return spaced;
}

}  // namespace

TTransMidiAction::TTransMidiAction(int incoming) : TTransAction(incoming) {}

TTransAction* TTransMidiAction::CreateProc(int incoming) { return new TTransMidiAction(incoming); }

// ---- TTransAction

void TTransMidiAction::assignImpl(const TTransAction& other) {
  const auto* midi = dynamic_cast<const TTransMidiAction*>(&other);
  // An action of another class is ignored without an error, and assigning an action to itself
  // changes nothing.
  if (midi == nullptr || midi == this) return;
  midiText_ = midi->midiText_;
  description_ = midi->description_;
  aliases_.AssignFrom(midi->aliases_);
  // Comes last because it throws for a text that does not parse. By then text, description and
  // aliases are copied, which is what cloneImpl relies on when it swallows the exception.
  Setup();
}

TTransAction* TTransMidiAction::cloneImpl() const {
  auto copy = std::make_unique<TTransMidiAction>(isIncoming());
  try {
    copy->assign(*this);
  } catch (const Exception&) {
    // A text that does not parse leaves the copy as it leaves this action:
    // the same text, description and aliases, an empty pattern.
  }
  // The caller takes over the copy. Until here the smart pointer frees it if an exception of
  // another kind passes through.
  return copy.release();
}

std::string TTransMidiAction::exportToStringImpl() const {
  return GetTransMidiExportStringImpl(midiText_, description_, nullptr, &aliases_);
}

int TTransMidiAction::importFromStringImpl(const std::string& text) {
  if (text.size() < kMagicLength ||
      (!fieldAt(text, 0, kMagicNoAliases) && !fieldAt(text, 0, kMagicWithAliases))) {
    throw Exception(kInvalidMidiMessage);
  }
  const bool withAliases = fieldAt(text, 0, kMagicWithAliases);
  // The number of characters consumed so far, counted from 0. DecodeString and HexToIntPos count
  // positions from 1, hence the "+ 1" in their calls; DecodeString returns how many characters it
  // used.
  size_t at = kMagicLength;

  std::string description;
  if (fieldAt(text, at, kDescriptionMagic)) {
    at += kMagicLength;
    at += static_cast<size_t>(DecodeString(text, static_cast<int>(at) + 1, description));
  }

  std::vector<std::string> names;
  // The alias field is looked for only after the second magic. In the first form, the same
  // characters belong to the MIDI text.
  if (withAliases && fieldAt(text, at, MidiAliasMagic)) {
    // Four hexadecimal digits follow the magic. Without a description the field starts at 4, the
    // count at 8 and the first name at 12. A negative result means that the digits could not be
    // read.
    const int count = HexToIntPos(text, static_cast<int>(at + kMagicLength) + 1, 4);
    if (count < 0) throw Exception("Wrong string format");
    at += kMagicLength + 4;
    for (int i = 0; i < count; ++i) {
      std::string name;
      at += static_cast<size_t>(DecodeString(text, static_cast<int>(at) + 1, name));
      names.push_back(std::move(name));
    }
  }

  TMidiAliasList aliases;
  // Names are looked up only once the whole field has been decoded, so a malformed field causes no
  // lookups, and a text without aliases does not touch the manager.
  if (!names.empty()) {
    TMidiAliasManager* manager = TMidiAliasManager::instance();
    for (const std::string& name : names) {
      aliases.Add(manager->GetAliasByName(name, GetAliasType(), true));
    }
  }

  // Everything above worked on local values, so a format error leaves the action as it was. From
  // here on the new content is in place, even if Setup throws because the MIDI text does not
  // parse.
  description_ = description;
  aliases_.AssignFrom(aliases);
  midiText_ = text.substr(at);
  Setup();
  // The MIDI text has no length of its own and runs to the end, so the whole input counts as
  // consumed.
  return static_cast<int>(text.size());
}

std::string TTransMidiAction::getDisplayTextImpl() const {
  // A description replaces the MIDI text in the display. Only the action's own aliases are named,
  // not defaults of the preset or the project: "Pad" with two output aliases becomes "Pad, to
  // ports " and their names. An action without description and MIDI text shows nothing, even if it
  // has aliases.
  std::string text = description_;
  if (text.empty() && !midiText_.empty()) {
    text = TTransAction::hasFriendlyDisplayText.load() != 0
               ? GetMidiStringName(GetMidiString(), true)
               : UString::FormatS1(kMidiFormat, GetMidiString());
  }
  if (!text.empty() && aliases_.getCount() > 0) {
    const bool plural = aliases_.getCount() > 1;
    if (isIncoming()) {
      text += plural ? ", on ports " : ", on port ";
    } else {
      text += plural ? ", to ports " : ", to port ";
    }
    text += aliases_.getCommaSeparatedString();
  }
  return text;
}

int TTransMidiAction::matches(TIncomingActionParams& params) {
  // Every incoming message comes through here, so the cheap test on the bytes runs before the port
  // lookup and the matching.
  if (RejectsQuickly(params.midiData, params.midiLength)) return 0;
  return matchFromPort(params);
}

// Apart from matches, so that the rejection above runs without this frame
// and its buffer.
[[gnu::noinline]] int TTransMidiAction::matchFromPort(TIncomingActionParams& params) {
  // The port must be checked before Match, because partial_ gathers messages from one call to the
  // next and bytes from an unwanted port must not get into it.
  if (!acceptsPort(params.value)) return 0;
  uint8_t matched[MaxMidiPatternBytes];
  // On success, matched holds the message that the capture and the log below read. After a zero
  // result it must not be used.
  if (partial_.Match(pattern_, params.midiData, params.midiLength, matched) == 0) return 0;
  TGlobalTranslateParams* global = params.globalParams;
  pattern_.capture(matched, &params.localVars, global != nullptr ? &global->globalVars : nullptr);
  if (global != nullptr && global->getLogIncoming()) logMatch(matched, params);
  return 1;
}

int TTransMidiAction::execute(_TOutgoingActionParams& params) {
  const int32_t count = pattern_.getByteCount();
  // An empty pattern, such as one whose text did not parse, sends nothing and leaves no log line.
  if (count == 0) return 0;
  TGlobalTranslateParams* global = params.globalParams;
  uint8_t bytes[MaxMidiPatternBytes];
  TMidiFillReport report;
  pattern_.fill(bytes, params.localVars, global != nullptr ? &global->globalVars : nullptr,
                &report);
  // The two cases differ in effect: a limited value is reported and the message still goes out,
  // for example with 127 in place of 200, while a message that is not sendable is reported and
  // held back.
  if (report.limited.varIndex >= 0 || !report.sendable()) reportValues(report, global);
  const bool inCycle = YRealTimeSection::OnThisThread();

  // A message cut short (a stored "90" or "90 3E") is kept as the user
  // wrote it but never sent: nothing may make up its missing bytes.
  const bool incomplete = EndsWithIncompleteShortMessage(bytes, count);
  int sent = 0;
  if (report.sendable() && !incomplete && MidiManager::IsInstanceAllocated()) {
    try {
      MidiManager* manager = MidiManager::instance();
      // The ports may be those of the preset or the project, which edits
      // change under the write lock; a run queued on the dispatcher holds no
      // lock of its own (inside a walk the read lock nests; a same-period
      // delivery holds it and may not wait for it).
      TPresetHandler* project = global != nullptr && !inCycle ? global->GetProject() : nullptr;
      TProjectLockScope lock(project != nullptr ? &project->getProjectLock() : nullptr, 0);
      // The pointer leads into a live list of the action, the preset or the project, so it is
      // fetched and used within the scope of the lock. Null means that no level names a port, and
      // the message goes to all devices.
      const TMidiAliasList* ports = chosenPorts();
      sent = ports != nullptr ? manager->SendMessageToAliasList(*ports, bytes, count)
                              : manager->SendMessageAllDevs(bytes, count);
    } catch (const std::exception&) {
      sent = 0;  // the manager is going away: nothing was sent
    }
  }

  if (global != nullptr && global->getLogOutgoing()) {
    // Refused messages are logged too. The reasons are tested from the earliest step on, because
    // sent is 0 in all of them; kPortClosed is what remains, and it also covers a missing manager
    // and an exception while sending.
    TMidiSendLog log{TMidiLogBytes::Of(bytes, count), TMidiSendLog::kSent};
    if (!report.sendable()) {
      log.outcome = report.unfit ? TMidiSendLog::kUnfitStatusByte : TMidiSendLog::kNoStatusByte;
    } else if (incomplete) {
      log.outcome = TMidiSendLog::kIncomplete;
    } else if (sent == 0) {
      log.outcome = TMidiSendLog::kPortClosed;
    }
    // A same-period delivery keeps the facts; the text is made later.
    if (inCycle) {
      global->LogOutFromCycle(&TMidiSendLog::MakeText, &log, sizeof log, ttMidi, params);
    } else {
      global->LogOut(log.Text(), ttMidi, params);
    }
  }
  return sent != 0 ? 1 : 0;
}

// Once per kind and action: the text is made only when the bit is new.
void TTransMidiAction::reportValues(const TMidiFillReport& report, TGlobalTranslateParams* global) {
  const uint8_t kinds = (report.limited.varIndex >= 0 ? kReportedLimited : 0) |
                        (report.sendable() ? 0 : kReportedNotStatus);
  // The atomic or lets just one of several threads see a bit as new. With limited already reported
  // (1) and both kinds present (3), fresh is 3 & ~1 = 2, so only the status problem is reported.
  const uint8_t before = reportedValues_.fetch_or(kinds, std::memory_order_relaxed);
  const uint8_t fresh = kinds & static_cast<uint8_t>(~before);
  if (fresh == 0) return;
  if (YRealTimeSection::OnThisThread()) {
    if (global == nullptr || !global->cycleReports.DeferValues(getOwner(), fresh, report)) {
      // The report could not be deferred, so its bits are given back and the next occurrence can
      // try again.
      reportedValues_.fetch_and(static_cast<uint8_t>(~fresh), std::memory_order_relaxed);
    }
    return;
  }
  ReportValues(getOwner(), fresh, report, getOwnerProject());
}

void TTransMidiAction::ReportValues(const TTransMsg* translator, uint8_t kinds,
                                    const TMidiFillReport& report, TPresetHandler* project) {
  std::string translatorName;
  std::string presetName;
  {
    // Names are edited under the write lock.
    TProjectLockScope lock(project != nullptr ? &project->getProjectLock() : nullptr, 0);
    if (translator != nullptr) {
      translatorName = translator->GetName();
      if (const TTransList* preset = translator->GetOwner()) presetName = preset->GetRawName();
    }
  }
  if ((kinds & kReportedLimited) != 0) {
    const int32_t value = report.limited.value;
    // Repeats the limiting for the text: -5 is shown as sent as 0, and 200 as sent as 127.
    ErrorMessage(UString::FormatS5(kValueLimited, translatorName, presetName,
                                   getVariableFromIndex(report.limited.varIndex),
                                   UString::FromInt(value), UString::FromInt(value < 0 ? 0 : 127)));
  }
  if ((kinds & kReportedNotStatus) != 0) {
    ErrorMessage(UString::FormatS4(
        report.unfit ? kValueUnfitStatus : kValueNotStatus, translatorName, presetName,
        getVariableFromIndex(report.notStatus.varIndex), UString::FromInt(report.notStatus.value)));
  }
}

bool TTransMidiAction::SendsInCycle() const {
  // Without a manager execute skips the sending, so nothing stands in the way of running it in a
  // same-period delivery.
  if (!MidiManager::IsInstanceAllocated()) return true;
  MidiManager* manager = MidiManager::instance();
  // The same choice of ports as in execute, so the answer is about the ports the message would
  // really go to.
  const TMidiAliasList* ports = chosenPorts();
  return ports != nullptr ? manager->CanSendInCycle(*ports) : manager->CanSendAllInCycle();
}

// ---- Pattern

void TTransMidiAction::SetMidiString(const std::string& text) {
  // Stored before it is parsed, so a text that Setup rejects with an exception can still be read
  // back and corrected.
  midiText_ = text;
  Setup();
}

std::string TTransMidiAction::GetMidiString() const { return spacedPairs(midiText_); }

void TTransMidiAction::Setup() {
  // Blanks are dropped throughout, so " 90 3C 7F " is stored as "903C7F". GetMidiString and the
  // export depend on this form.
  std::string text = Trim(midiText_);
  std::erase(text, ' ');
  midiText_ = text;
  // Gathered bytes belong to the old pattern, and spent reports to the old text. Both are cleared
  // before parsing, so they are gone even if the pattern throws.
  partial_.Reset();
  reportedValues_.store(0, std::memory_order_relaxed);
  pattern_.Setup(midiText_);
  // Only a trigger gathers messages.
  partial_.Resize(isIncoming() ? pattern_.getByteCount() : 0);
}

void TTransMidiAction::CreateOutMapping() { pattern_.CreateOutMapping(); }

// ---- Ports

TAliasType TTransMidiAction::GetAliasType() const {
  // The direction decides which aliases fit. AddAlias refuses the other type, and lookups by name
  // ask for this one.
  return isIncoming() ? aliasMidiIn : aliasMidiOut;
}

void TTransMidiAction::GetAliasList(TMidiAliasList& list, bool append) const {
  if (!append) list.clear();
  list.Add(aliases_);
}

bool TTransMidiAction::AddAlias(TMidiAlias* alias) {
  // A null alias, one for the other direction and one already in the list are all refused with
  // false, so adding does not create duplicates.
  if (alias == nullptr || alias->Type != GetAliasType() || indexOfAlias(aliases_, alias) >= 0) {
    return false;
  }
  aliases_.Add(alias);
  return true;
}

void TTransMidiAction::RemoveAlias(TMidiAlias* alias) {
  if (alias == nullptr || alias->Type != GetAliasType()) return;
  const int32_t index = indexOfAlias(aliases_, alias);
  if (index >= 0) aliases_.remove(index);
}

void TTransMidiAction::SetAliasList(const TMidiAliasList& list) {
  // Skipped for the action's own list, which would otherwise be source and target of the same
  // assignment.
  if (&list != &aliases_) aliases_.AssignFrom(list);
}

void TTransMidiAction::SetAliasStringList(const TStringList& names) {
  // Collected in a separate list first, so the action keeps its old aliases if a lookup throws.
  TMidiAliasList aliases;
  TMidiAliasManager* manager = TMidiAliasManager::instance();
  for (int i = 0; i < names.GetCount(); ++i) {
    aliases.Add(manager->GetAliasByName(names.GetString(i), GetAliasType(), true));
  }
  aliases_.AssignFrom(aliases);
}

void TTransMidiAction::GetAliasStringList(TStringList& names, bool append) const {
  if (!append) names.Clear();
  for (int32_t i = 0; i < aliases_.getCount(); ++i) names.Add(aliases_[i]->Name.Get());
}

const TMidiAliasList* TTransMidiAction::chosenPorts() const {
  // The narrowest level that names a port wins, and levels are not merged: with no alias here and
  // two default ports in the preset, those two are used and the project's are ignored. The result
  // points to a live list and must not outlive a change to it.
  if (aliases_.getCount() > 0) return &aliases_;
  const bool in = isIncoming() != 0;
  if (const TTransList* preset = getOwnerPreset()) {
    const TMidiAliasList& ports = in ? preset->GetDefaultInPorts() : preset->GetDefaultOutPorts();
    if (ports.getCount() > 0) return &ports;
  }
  if (const TPresetHandler* project = getOwnerProject()) {
    const TMidiAliasList& ports = in ? project->GetDefaultInPorts() : project->GetDefaultOutPorts();
    if (ports.getCount() > 0) return &ports;
  }
  return nullptr;
}

bool TTransMidiAction::acceptsPort(int32_t deviceIndex) const {
  const TMidiAliasList* ports = chosenPorts();
  // With no ports chosen anywhere, every event is accepted, including one from no port.
  if (ports == nullptr) return true;
  // An event from no port (-1) must not pass for an alias that is not
  // resolved to a port (user id -1 as well).
  return deviceIndex >= 0 && ports->ContainsMidiManagerDevIndex(deviceIndex);
}

// ---- Stored form

std::string TTransMidiAction::GetTransMidiExportStringImpl(const std::string& midiText,
                                                           const std::string& description,
                                                           const TStringList* names,
                                                           const TMidiAliasList* aliases) {
  std::string aliasField;
  int count = 0;
  // Names take precedence over aliases when both are given; with neither, the count stays 0 and no
  // alias field is written.
  if (names != nullptr) {
    count = names->GetCount();
    for (int i = 0; i < count; ++i) aliasField += EncodeString(names->GetString(i));
  } else if (aliases != nullptr) {
    count = aliases->getCount();
    for (int32_t i = 0; i < count; ++i) aliasField += EncodeString((*aliases)[i]->Name.Get());
  }

  // The count alone picks the magic, and the importer needs the second one to look for an alias
  // field, so this choice and the field written below must agree.
  std::string text = count > 0 ? kMagicWithAliases : kMagicNoAliases;
  // A MIDI text that begins with "MIDD" (the global variable mi and the
  // byte DD) would be read back as the description field: an empty
  // description field in front keeps it the MIDI text.
  if (!description.empty() || fieldAt(midiText, 0, kDescriptionMagic)) {
    text += kDescriptionMagic + EncodeString(description);
  }
  // The order of the fields is the one importFromStringImpl reads: description, then aliases, then
  // the MIDI text. The count takes four hexadecimal digits, so two aliases are written as "0002".
  if (count > 0) text += MidiAliasMagic + IntToHexLen(count, 4, 4) + aliasField;
  return text + midiText;
}

std::string TTransMidiAction::GetTransMidiExportString(const std::string& midiText,
                                                       const std::string& description) {
  return GetTransMidiExportStringImpl(midiText, description, nullptr, nullptr);
}

std::string TTransMidiAction::GetTransMidiExportString(const std::string& midiText,
                                                       const std::string& description,
                                                       const TStringList& names) {
  // Takes plain names, so a caller can build the stored form without having alias objects.
  return GetTransMidiExportStringImpl(midiText, description, &names, nullptr);
}

std::string TTransMidiAction::GetTransMidiExportString2(const std::string& midiText,
                                                        const std::string& description,
                                                        const TMidiAliasList& aliases) {
  return GetTransMidiExportStringImpl(midiText, description, nullptr, &aliases);
}

// ---- Logging

void TTransMidiAction::getLogMidiMessageText(std::string& out, const uint8_t* bytes, int count) {
  // AppendText adds to what is there, so the text is emptied first and ends up holding this
  // message alone.
  out.clear();
  TMidiLogBytes::Of(bytes, count).AppendText(out);
}

void TTransMidiAction::logMatch(const uint8_t* message, const TIncomingActionParams& params) const {
  TMidiMatchLog log;
  // The pattern is passed along with the matched bytes because the log draws on both.
  // params.globalParams is used unchecked below: matchFromPort calls this only when it is not null
  // and incoming logging is on.
  TMidiMatchLog::Fill(log, pattern_, message);
  // A same-period delivery keeps the facts; the text is made later.
  if (YRealTimeSection::OnThisThread()) {
    params.globalParams->LogInFromCycle(&TMidiMatchLog::MakeText, &log, log.Size(), params);
  } else {
    params.globalParams->LogIn(log.Text(), params);
  }
}
