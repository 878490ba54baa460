// QVFacade: the one way from the interface's natives into the model. It
// addresses the project by position (0-based preset index, translator index
// within the preset, an incoming/outgoing flag) and keeps no data of its
// own: everything lives in the engine's project (engine/PresetHandler.h),
// reached through the application object (app/TQVMaster.h) that owns the
// facade. It checks every argument an edit takes, takes the lock the edit
// needs and gives the edit its name in the failure texts; the natives
// (jni/) only convert between Java and these operations. It hands display
// data over as string lists (line forms in app/QVFacadeTexts.h) and flags
// inside them as "true" and "false".
//
// Each group of operations is defined in a source file of its own,
// app/QVFacade<Group>.cpp. Translator and action pointers that the lookups
// return stay the project's, valid while the translator stays in it.
//
// Threads: the facade may be called from several interface threads at
// once. Every edit runs its lookup and its change in one TQVProjectEdit
// (app/QVProjectEdit.h: the project's write lock, MIDI notices held back
// until it is released), so no edit races a walk of the dispatcher or of a
// MIDI receive thread; the project's change notices then go out with the
// write lock held. Queries, saves and exports read under the project's read
// lock, so MIDI keeps flowing while they run. closeProject leaves the
// locking to the project's Close, whose closed notice reaches the MIDI
// manager and so must go out unlocked; openProject, startProject and
// restartProject leave it to the application object's project handling
// (app/TQVMaster.h). The engine switch and panic take no project lock, the
// event feed's operations only the feed's own locks.
//
// Errors: every operation reports its failure by throwing Exception with
// its text ("internal error: ... [operation]" for a lookup); a failed
// lookup changes nothing. An argument that names nothing the operation can
// take (an address that is no live object of the project, a value the
// stored form cannot hold) throws TFacadeArgumentError
// (app/QVFacadeTexts.h), an Exception the natives raise in Java as
// IllegalArgumentException. After the application object's Close, when the
// engine is gone, each that reaches the project or the engine throws
// "internal error: the application object is closed".
//
// The static operations reach process-wide state (the key output switches,
// the default key repeat, the registry of action types, the names of MIDI
// messages, the constants of the project file) and need no application
// object.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/TStringList.h"
#include "engine/GlobalTranslateParams.h"
#include "engine/PresetHandler.h"
#include "engine/TimerAction.h"
#include "engine/TransStepMath.h"
#include "engine/TransType.h"
#include "engine/VarOrNumber.h"
#include "midi/MidiAlias.h"

class TKeyEvent;
class TMYEventQueue;
class TQVMaster;
class TQVSigningSettings;
class TTransAction;
class TTransEngine;
class TTransMsg;

// The required type that accepts an action of every type.
inline constexpr int32_t kAnyActionType = -1;

// An alias of the alias table as the interface sees it: its index, name,
// device name and type, read field by field (midi/MidiAlias.h says why that
// needs no lock).
struct TFacadeAlias {
  int32_t index = -1;
  std::string name;
  std::string deviceName;
  TAliasType type = aliasNone;
};

// A route of the route list: its index and the alias-table indexes of its
// input and output alias (-1 for an end that was cleared).
struct TFacadeRoute {
  int32_t route = -1;
  int32_t inAlias = -1;
  int32_t outAlias = -1;
};

// Which aliases getAlias gives: of the directions set, named like their
// device (deviceNamed) or not (named), and used in the project unless all
// is set (or, for one named like its device, deviceNamedOutsideProject).
struct TFacadeAliasFilter {
  bool inputs = false;
  bool outputs = false;
  bool named = false;
  bool deviceNamed = false;
  bool deviceNamedOutsideProject = false;
  bool all = false;
};

// A record of the event feed as the interface polls it: its type, four
// values (the fourth a time stamp where the type carries one) and its text.
struct TFacadeLogEvent {
  int32_t type = 0;
  int32_t value1 = 0;
  int32_t value2 = 0;
  int32_t value3 = 0;
  int32_t value4 = 0;
  std::string text;
};

// The states of the device an alias is assigned to (getMidiDeviceState).
enum TMidiDeviceState : int32_t {
  kMidiDeviceNoAlias = 0,
  kMidiDeviceNotAssigned = 1,
  kMidiDeviceAbsent = 2,
  kMidiDeviceClosed = 3,
  kMidiDeviceOpen = 4,
  kMidiDevicePending = 5,
};

class QVFacade {
 public:
  // The facade of the application object and of its event feed, which
  // outlive it; signed saves use the signing settings.
  QVFacade(TQVMaster& application, const TQVSigningSettings& signing, TMYEventQueue& events);
  QVFacade(const QVFacade&) = delete;
  QVFacade& operator=(const QVFacade&) = delete;

  // ==== lookups (app/QVFacadeTranslators.cpp)
  // The translator at the position, never null. Fails with "internal error:
  // preset with index '%d' not found [getTransMsgFromPreset]", for a
  // negative translator index with "internal error: Translator list for
  // Translator with index '%d', in preset with index '%d' not found
  // [getTransMsgFromPreset]", and for one at or beyond the count with
  // "internal error: Translator with index '%d' not found
  // [getTransMsgFromPreset]".
  TTransMsg* getTransMsgFromPreset(int32_t preset, int32_t translator);
  // The first preset of exactly that name, its first translator of exactly
  // that name. Fails with "internal error: preset with name '%s' not found
  // [getTransMsgFromPreset]" or "internal error: Translator with name '%s'
  // not found [getTransMsgFromPreset]".
  TTransMsg* getTransMsgFromPreset(const std::string& presetName,
                                   const std::string& translatorName);
  // The incoming trigger (incoming set) or the outgoing action. Fails as
  // the lookup, and with "internal error: incoming trigger (outgoing
  // action) not found in translator with index '%d' in preset with index
  // '%d' [getAction]" when that side is empty.
  TTransAction* getAction(int32_t preset, int32_t translator, bool incoming);
  // The same, null when that side is empty.
  TTransAction* getInAction(int32_t preset, int32_t translator);
  TTransAction* getOutAction(int32_t preset, int32_t translator);

  // ==== project (app/QVFacadeProject.cpp)
  std::string getAuthorName() const;
  std::string getAuthorContact() const;
  std::string getAuthorComments() const;
  std::string getAuthorWWW() const;
  std::string getAuthorCopyright() const;
  void setAuthorName(const std::string& text);
  void setAuthorContact(const std::string& text);
  void setAuthorComments(const std::string& text);
  void setAuthorWWW(const std::string& text);
  void setAuthorCopyright(const std::string& text);
  // Makes the file the project file and loads it in place of the project
  // (TQVMaster::LoadProject), started when start is set; the preset list
  // (getPresetList) of the project loaded. A load that fails throws "Error
  // loading project".
  TStringList openProject(const std::string& file, bool start);
  // TQVMaster::StartProject(false, false) and the application object's
  // ResetProject: false, doing nothing, unless a project is loaded and the
  // close switch is off.
  bool startProject();
  bool restartProject();
  // Closes the project; it reports its closing to this object.
  void closeProject();
  // Saves the project (TPresetHandler::Save; a failed write throws "Error
  // saving project to file." and leaves the old file). When the signing
  // settings name a signer and a key, the file is saved signed in one step
  // (TPresetHandler::SaveSigned) and the project marked signed; a signing
  // that fails (a key that cannot be read or is refused, a refused signer
  // name) throws its text and leaves the file saved plain and the project
  // unsigned. True when saved.
  bool saveProject(const std::string& file);
  // The readable text of the project, or of one preset (nothing at all for
  // an index without a preset); a failed write throws "Error: cannot save
  // file " and the name.
  void saveProjectAsTextFile(const std::string& file);
  void savePresetAsTextFile(const std::string& file, int32_t preset);
  // The translator's readable text numbered with index. Null fails with
  // "internal error: translator not found [getClipboardString]".
  std::string getClipboardString(const TTransMsg* translator, int32_t index);
  // Appends the project's timer names.
  void getTimerNames(TStringList& list);
  // The version read from the loaded project file; the project's initial
  // version (ProjectFileVersion, engine/ProjectFile.h) before any was
  // loaded, and once the application object is closed.
  int32_t getLoadedProjectFileVersion() const;
  // The version of the project files this library reads and writes.
  static int32_t getSupportedProjectFileVersion();

  // ==== presets (app/QVFacadePresets.cpp). The failure texts of
  // the index-based ones name the preset index: "internal error: preset
  // with index '%d' not found [getPresetCount]" and "[delPreset]", the
  // others "internal error: translator list in preset with index '%d' not
  // found [<operation>]".
  bool isPresetIndexValid(int32_t preset);
  int32_t getTranslatorCount(int32_t preset);
  bool isEnabled(int32_t preset);
  void setEnabled(int32_t preset, bool active);
  bool IsAlwaysActivePresetSwitchIgnore(int32_t preset);
  void SetAlwaysActivePresetSwitchIgnore(int32_t preset, bool on);
  void renamePreset(int32_t preset, const std::string& name);
  // TPresetHandler::MovePreset: to is clamped to the presets, and the
  // preset at the lower of the two indexes goes to the higher one. False
  // when the two are the same.
  bool movePreset(int32_t preset, int32_t to);
  bool delPreset(int32_t preset);
  // The new last preset's info, or an empty list when a preset of that
  // name exists.
  TStringList addPreset(const std::string& name);
  TStringList getPresetNames();
  // Appends the preset info; nothing for an index without a preset.
  void getPresetInfo(int32_t preset, TStringList& list);
  // The preset info, or an empty list for an index without a preset.
  TStringList getPreset(int32_t preset);
  // Appends the info of every preset in order.
  void getPresetList(TStringList& list);
  // alwaysActive clear: the index of the first preset of exactly that name;
  // set: of the first always-active preset (the name is not used). -1 when
  // there is none.
  int32_t isPreset(const std::string& name, bool alwaysActive);
  std::string getAlwaysActivePresetName() const;
  // By the first preset of exactly that name; fails with "internal error:
  // preset named '%s' not found [setEnabled]" or "[delPreset]".
  void setEnabled(const std::string& presetName, bool active);
  bool delPreset(const std::string& presetName);

  // ==== translators (app/QVFacadeTranslators.cpp). Each looks
  // the translator up with getTransMsgFromPreset first, with its failures;
  // the lists returned are the translator's display strings.
  // Fails with "internal error: preset with index '%d' not found
  // [getTranslators]".
  TStringList getTranslators(int32_t preset);
  TStringList getTranslator(int32_t preset, int32_t translator);
  // Appends the display strings of the translator given.
  void getTransMsgDisplayStrings(const TTransMsg& translator, TStringList& list);
  TStringList getTranslatorGeneralInfo(int32_t preset, int32_t translator);
  bool isEnabled(int32_t preset, int32_t translator);
  TStringList setEnabled(int32_t preset, int32_t translator, bool active);
  // Sets the stop flag.
  TStringList setEnableProcessing(int32_t preset, int32_t translator, bool stop);
  // An empty name fails with "internal error: a translator needs a name
  // [renameTranslator]" and changes nothing.
  TStringList renameTranslator(int32_t preset, int32_t translator, const std::string& name);
  bool isOutputOriginal(int32_t preset, int32_t translator);
  // Output original := not swallow.
  void setTranslatorSwallow(int32_t preset, int32_t translator, bool swallow);
  // Appends a new empty translator (active, output original, no stop, new
  // serial id). Fails with "internal error: preset with index '%d' not
  // found [add Translator]", and for an empty name with "internal error: a
  // translator needs a name [add Translator]".
  TStringList addTranslator(int32_t preset, const std::string& name);
  // Fail with "internal error: preset with index '%d' not found
  // [delTranslator]" ("[moveTranslator]"), and for a translator index
  // outside the preset with "internal error: translator with index '%d'
  // not found [delTranslator]" ("[moveTranslator]"). True when deleted.
  // The move is TTransList::Move: the translator at the lower of the two
  // indexes goes to the higher one.
  bool delTranslator(int32_t preset, int32_t translator);
  void moveTranslator(int32_t preset, int32_t from, int32_t to);
  // By names (first exact matches); fail with "internal error: preset named
  // '%s' not found [setEnabled]" ("[delTranslator]", "[add Translator]") and
  // "internal error: translator named '%s' not found [setEnabled]"
  // ("[delTranslator]"), changing nothing.
  TStringList setEnabled(const std::string& presetName, const std::string& translatorName,
                         bool active);
  bool delTranslator(const std::string& presetName, const std::string& translatorName);
  TStringList addTranslator(const std::string& presetName, const std::string& name);

  // ==== engine, variables, devices, types
  // (app/QVFacadeEngine.cpp)
  bool isEngineEnabled() const;
  // Switches processing; on resumes the timers and the MIDI manager, off
  // removes and suspends the timers.
  void setEngineEnabled(bool on);
  // Processing off as setEngineEnabled(false), then all sound off (CC 120)
  // and all notes off (CC 123), value 0, on channels 1 to 16 to every open
  // output, then the MIDI manager is suspended and every key a key action
  // holds down on the desktop is released.
  void panic();
  // Replaces the list's lines: without globals the ten locals, each "=0";
  // with globals "name=value" for each global (those of value 0 left out
  // with nonZeroOnly).
  void getVariableValues(TStringList& list, bool globals, bool nonZeroOnly);
  // Replaces the list's lines by the device names of the inputs or outputs
  // after a refresh of the device list (forced with refresh): without
  // openOnly one line per device index, empty for an absent device; with
  // it only the names of the open or pending devices. Throws what the
  // refresh throws.
  void getDeviceList(TStringList& list, bool inputs, bool openOnly, bool refresh);
  // The registered action types that can be outgoing actions (incoming
  // triggers), in registry order.
  std::vector<TTransType> getOutgoingPlugins() const;
  std::vector<TTransType> getIncomingPlugins() const;
  // The type of the action that a stored action text holds, by its leading
  // code; 0 for a code no type has (engine/TransActionRegistry.h).
  static TTransType getActionTypeFromMagic(const std::string& code);
  // The name of the MIDI message a MIDI text gives (midi/MidiMessageNames.h).
  static std::string getMidiStringName(const std::string& midiText);
  // Action display texts become friendly descriptions (on) or the
  // technical form.
  void setFriendlyDescription(bool on);

  // ==== rules (app/QVFacadeRules.cpp). Each looks the
  // translator up with getTransMsgFromPreset first, with its failures. A
  // variable operand must name one of the variables 0 to 369; another
  // index fails with "internal error: variable index '%d' is outside 0 to
  // 369 [<operation>]" before anything changes.
  // One display line per rule; empty without rules.
  TStringList getRules(int32_t preset, int32_t translator);
  // The non-empty labels of the goto and label rules, each once, in rule
  // order.
  TStringList getGoTos(int32_t preset, int32_t translator);
  // Empty without rules.
  std::string getRuleDescription(int32_t preset, int32_t translator);
  // Nothing without rules.
  void setRuleDescription(int32_t preset, int32_t translator, const std::string& text);
  // Swaps the rule with the one above (up) or below; nothing when either
  // index is outside the rules, or without rules.
  void moveRule(int32_t preset, int32_t translator, int32_t rule, bool up);
  // Nothing for an index outside the rules, or without rules.
  void deleteRule(int32_t preset, int32_t translator, int32_t rule);
  // The rule; fails with "rule index out of bounds" unless 0 <= rule <
  // count (also for null rules).
  static TTransStepMathEntry& getStepMathEntry(int32_t rule, TTransStepMath* rules);
  // The setters change an existing rule: fetched with getStepMathEntry,
  // they fail with "rule index out of bounds" for a translator without
  // rules, whose rules they never create. Each but setRuleConditional
  // removes the condition.
  void setRuleAssigment(int32_t preset, int32_t translator, int32_t rule, bool targetIsVar,
                        int32_t target, bool valueIsVar, int32_t value);
  // The operation becomes the operator when it is 1 to 7, else it stays.
  void setRuleExpression(int32_t preset, int32_t translator, int32_t rule, bool resultIsVar,
                         int32_t result, bool leftIsVar, int32_t left, bool rightIsVar,
                         int32_t right, TTransStepMathOp operation);
  // The condition's operands always; the comparator when it is 0 to 5;
  // the operation when kind is 0 to 8 or 10 to 13, then for kind 8 the
  // label, for 1 to 7 the three operands, for 0 the first two. Other
  // values leave those fields as they were.
  void setRuleConditional(int32_t preset, int32_t translator, int32_t rule,
                          TTransStepMathComp comparator, TTransStepMathOp kind, bool condLeftIsVar,
                          int32_t condLeft, bool condRightIsVar, int32_t condRight, bool op1IsVar,
                          int32_t op1, bool op2IsVar, int32_t op2, bool op3IsVar, int32_t op3,
                          const std::string& label);
  void setRuleLabel(int32_t preset, int32_t translator, int32_t rule, const std::string& label);
  void setRuleJump(int32_t preset, int32_t translator, int32_t rule, const std::string& label);
  void setRuleExitAndExecute(int32_t preset, int32_t translator, int32_t rule);
  void setRuleExitAndIgnore(int32_t preset, int32_t translator, int32_t rule);
  // The rule, or null for an index outside them. Fails with "internal
  // error: No rules in this translator with index '%d' in preset with
  // index '%d' [getRule]" without rules.
  TTransStepMathEntry* getRule(int32_t preset, int32_t translator, int32_t rule);
  // A variable reference or a number; a variable index outside 0 to 369
  // fails as above ("[translateToVarOrNumber]").
  static TVarOrNumber translateToVarOrNumber(bool isVar, int32_t value);

  // ==== incoming triggers and outgoing actions
  // (app/QVFacadeActions.cpp). Each looks the translator up with
  // getTransMsgFromPreset first, with its failures; incoming chooses the
  // side. The new action is built whole before it takes the place of the
  // old one, so a walk or a queued run sees the one or the other, and an
  // operation that fails leaves the translator as it was. A new outgoing
  // action keeps the translator's delay. Installing and removing send the
  // translator-action notice.
  void createNoneTranslation(int32_t preset, int32_t translator, bool incoming);
  // A processing switch: 0 disable, 1 enable, 2 project opened; another
  // type fails with "internal error: Unknown processing switch type '%d'
  // [createSpecialTranslation]".
  void createSpecialTranslation(int32_t preset, int32_t translator, bool incoming, int32_t type);
  // A preset change of the kind (0 to 9, engine/PresetChangeAction.h);
  // another kind fails with "internal error: Unknown preset change type
  // '%d' [createChangePresetTranslation]".
  void createChangePresetTranslation(int32_t preset, int32_t translator, bool incoming,
                                     TPresetChangeType type, const std::string& presetName,
                                     bool numberIsVar, int32_t number);
  // Edits a copy of the MIDI action on that side (aliases and the like
  // kept), or a new one: the text goes through the MIDI action's parser,
  // whose Exception leaves the operation with nothing installed and the
  // old action in place; then the description.
  void createMIDITranslation(int32_t preset, int32_t translator, bool incoming,
                             const std::string& midiText, const std::string& description);
  // An outgoing execute-file action that opens the file with the
  // parameters (actions/ExecuteFileAction.h: how the name is expanded and
  // handed to the document opener when it runs).
  void createExecuteFileTranslation(int32_t preset, int32_t translator, const std::string& file,
                                    const std::string& parameters);
  // A timer action of the type (TTransTimerType): 2, on timer, as the
  // incoming trigger; 0, start, and 1, kill, as the outgoing action. The
  // values are the initial delay, the repeat interval and the repetitions.
  void createTimerTranslation(int32_t preset, int32_t translator, const std::string& timerName,
                              TTransTimerType type, const TVarOrNumber& delay,
                              const TVarOrNumber& interval, const TVarOrNumber& repeats);
  // The same from the interface's values; a type other than 0, 1 or 2
  // fails with "internal error: Unknown timer type [getTimerType]".
  void createTimerTranslation(int32_t preset, int32_t translator, const std::string& timerName,
                              int32_t type, bool delayIsVar, int32_t delay, bool intervalIsVar,
                              int32_t interval, bool repeatsIsVar, int32_t repeats);
  // The same with three numbers.
  void createTimerTranslation(int32_t preset, int32_t translator, const std::string& timerName,
                              int32_t type, int32_t delay, int32_t interval, int32_t repeats);
  // The first form for the translator found by names
  // (getTransMsgFromPreset, with its failures).
  void createTimerTranslation(const std::string& presetName, const std::string& translatorName,
                              const std::string& timerName, TTransTimerType type,
                              const TVarOrNumber& delay, const TVarOrNumber& interval,
                              const TVarOrNumber& repeats);
  // 0, 1 and 2; another value fails as above.
  static TTransTimerType getTimerType(int32_t type);
  // Removes the incoming trigger or the outgoing action; nothing when that
  // side is empty.
  void removeAction(int32_t preset, int32_t translator, bool incoming);
  // A mouse action of the kind (TTransMouseActionType, 0 to 6) with its x,
  // y and wheel values (each a variable index or a number) and button index
  // (0 to 15, for the click and button kinds), installed on that side; the
  // new action, whose address becomes a handle. A kind or button outside
  // those fails with TFacadeArgumentError "Internal error: mouse action type
  // %d is not 0 to 6" or "Internal error: mouse button index %d is not 0 to
  // 15", a variable index outside 0 to 369 as setActionDelay: the stored
  // form could not be read back.
  const TTransAction* createMouseTranslation(int32_t preset, int32_t translator, bool incoming,
                                             int32_t type, bool xIsVar, int32_t x, bool yIsVar,
                                             int32_t y, int32_t button, bool wheelIsVar,
                                             int32_t wheel);

  // ==== keys (app/QVFacadeKeys.cpp, the table in
  // app/JavaKeyCodes.h). The key action edits are built and installed as
  // the other actions are, with the lookup's failures.
  // The key event of the library's virtual-key code for the Java key code:
  // right chooses the right-hand modifier, keypad the numeric keypad's key.
  // Fails with "Key not recognized." for code 0 and with "Error: key is
  // not supported (key code 0x%X)" for the Java keys that have no
  // counterpart.
  static std::unique_ptr<TKeyEvent> javaVKToWinVK(int32_t javaKeyCode, bool release, bool right,
                                                  bool keypad);
  // Installs on that side a new key action of the type (TTransKeyActionType:
  // 0 keystroke, 1 key down, 2 key up) with the repeat flag, speed and
  // initial delay. Its sequence is that of the key action already there, if
  // any, so that keys accumulate; a trigger, a key down and a key up hold
  // one key. Unless javaKeyCode is -1, the key of javaVKToWinVK (flags bit 0
  // release, bit 1 right-hand key, bit 2 numeric keypad) is added. Returns
  // the sequence's display text. Fails as javaVKToWinVK, and for another
  // type with "internal error: Unknown key action type '%d'
  // [createKeyTranslation]", before anything is installed.
  std::string createKeyTranslation(int32_t preset, int32_t translator, bool incoming, int32_t flags,
                                   int32_t javaKeyCode, int32_t type, bool repeat,
                                   int32_t repeatSpeed, int32_t repeatDelay);
  // A key action that types "hello", Shift held for the h, on the
  // translator found by names.
  void createKeyTranslation(const std::string& presetName, const std::string& translatorName,
                            bool incoming);
  // Each edits a copy of the key action on that side and puts it in place:
  // removes the last key of its sequence (and returns the sequence's
  // display text) or empties the sequence. Fail as getAction, and with
  // "internal error: Not a key action [removeLastKeySequence]"
  // ("[clearKeyTranslation]") for another action.
  std::string removeLastKeySequence(int32_t preset, int32_t translator, bool incoming);
  void clearKeyTranslation(int32_t preset, int32_t translator, bool incoming);
  // The key actions' process-wide output switches (actions/KeyAction.h):
  // the suppress-out switch and the application-active flag both take the
  // value.
  static void setKeyOutEnabled(bool on);
  // The repeat speed and initial delay a new key action starts with, read
  // from the system's key-repeat setting on first use.
  static int32_t getDefaultKeyRepeatSpeed();
  static int32_t getDefaultKeyRepeatInitialDelay();

  // ==== the event feed (app/QVFacadeFeed.cpp): the application object's
  // queue (engine/MYEventQueue.h) and its ring buffer, which guard
  // themselves; one thread polls. They need no engine, so they work after
  // the application object's Close too.
  // Records of types 5 to 10 carry a millisecond time stamp from now on.
  void setLogTimeStamps(bool on);
  bool isEventTypeEnabled(int32_t type) const;
  // False when the type cannot be switched.
  bool setEventTypeEnabled(int32_t type, bool on);
  // The oldest record, which stays in the queue until removeReadLogEvent;
  // nothing when the queue is empty.
  std::optional<TFacadeLogEvent> readLogEvent();
  void removeReadLogEvent();

  // ==== timers by hand (app/QVFacadeTimers.cpp)
  // stop set: stops the timer of the timer action on that side; clear:
  // runs the action as a test, with zero locals and globals. Fails with
  // "internal error: Timer not found in preset with name '%d' in
  // translator with index '%d'" (preset index, translator index) unless
  // that side holds a timer action.
  void executeTimer(int32_t preset, int32_t translator, bool incoming, bool stop);
  // The same for the translator found by names; the failure text names
  // them: "internal error: Timer not found in preset with name '%s' in
  // translator with index '%s'".
  void executeTimer(const std::string& presetName, const std::string& translatorName, bool incoming,
                    bool stop);

  // ==== Presets, translators and rules as the model classes show them
  // (app/QVFacadePresets.cpp, app/QVFacadeTranslators.cpp,
  // app/QVFacadeRules.cpp). Where these find no preset, translator or rule
  // at a position, they answer with nothing (nullopt, 0, false) where the
  // facade's operations above fail; a translator lookup fails as
  // getTransMsgFromPreset. Reads run under the project's read lock, the
  // insertions and the rule edits in one TQVProjectEdit.
  int32_t getPresetCount();
  // The preset's display name.
  std::optional<std::string> getPresetName(int32_t preset);
  // The preset's text-export lines, and its clipboard lines.
  std::optional<TStringList> exportPresetAsText(int32_t preset);
  std::optional<TStringList> getPresetClipboardData(int32_t preset);
  // Inserts a preset made from clipboard lines at the position
  // (TPresetHandler::InsertPresetFromExportedStrings); whether it did.
  bool addPresetFromClipboardData(const TStringList& lines, int32_t position);
  // The preset's translator count; 0 for an index without a preset.
  int32_t countTranslators(int32_t preset);
  std::string getTranslatorName(int32_t preset, int32_t translator);
  // The translator's text-export lines with both positions, and its
  // clipboard lines.
  TStringList exportTranslatorAsText(int32_t preset, int32_t translator);
  TStringList getTranslatorClipboardData(int32_t preset, int32_t translator);
  // Inserts a translator made from clipboard lines at the position of the
  // preset (TTransList::InsertTranslatorFromExportedStrings); false without
  // the preset.
  bool addTranslatorFromClipboardData(int32_t preset, const TStringList& lines, int32_t position);
  // The type of that side's action, 0 when it is empty.
  TTransType getActionType(int32_t preset, int32_t translator, bool incoming);
  // The translator's rule count, 0 without rules.
  int32_t getRuleCount(int32_t preset, int32_t translator);
  // The rule's display text; nothing without rules or for an index outside
  // them.
  std::optional<std::string> getRuleDisplayText(int32_t preset, int32_t translator, int32_t rule);
  // A copy of the rule (the caller's), null where getRuleDisplayText gives
  // nothing: a caller that hands it on to Java does so after the lock.
  std::unique_ptr<TTransStepMathEntry> copyOfRule(int32_t preset, int32_t translator, int32_t rule);
  // Inserts a new rule of the operation (0 to 13; false for another) at the
  // position, clamped to the rules, its comparator "==" when conditional,
  // else none; a translator without rules gets an empty list first. True
  // when added.
  bool addRule(int32_t preset, int32_t translator, int32_t position, bool conditional,
               int32_t operation);
  // Parses the line into the rule at the index, appending default rules
  // until there is one (a translator without rules gets a list first). A
  // negative index fails with TFacadeArgumentError "Internal error: no rule
  // with index %d" before the lookup; a line that does not parse fails with
  // the rule's parse error, and the appended rules stay.
  void parseRuleLine(int32_t preset, int32_t translator, int32_t rule, const std::string& line);
  // Replaces the rules by those of the code that parse
  // (TTransStepMath::SetCode; a translator without rules gets a list
  // first); the error lines, empty when every line parsed.
  TStringList setRulesCode(int32_t preset, int32_t translator, const std::string& code);

  // ==== MIDI routes, aliases, default ports and devices
  // (app/QVFacadeMidi.cpp). Aliases are addressed by their index in the
  // alias table (a deleted one keeps its index with type None; "live" below
  // means there and not of type None), routes by their index in the route
  // list. An input alias is of type MIDI IN or Serial Port, an output alias
  // of type MIDI OUT or Serial Port. Every change of the routes, the aliases
  // or the port lists runs in one TQVProjectEdit; the port lists are read
  // under the project's read lock; the route and alias queries and the
  // devices take no project lock (the route table, the alias table and the
  // MIDI manager have locks of their own).
  int32_t getRouteCount();
  // Nothing for an index outside the list.
  std::optional<TFacadeRoute> getRoute(int32_t route);
  // TMidiRouter::AddRoute of the two aliases (the index of the route, of
  // the same route already there, or -1); -1 when either does not exist.
  int32_t createRoute(int32_t inAlias, int32_t outAlias);
  // A negative alias index removes the route, else both ends change (an
  // index without alias clears that end). False for a route that does not
  // exist or is invalidated, or a removal or change that did not happen.
  bool modifyRoute(int32_t route, int32_t inAlias, int32_t outAlias);
  void removeAllRoutes();
  int32_t getAliasCount();
  // The live alias when it passes the filter.
  std::optional<TFacadeAlias> getAlias(int32_t alias, const TFacadeAliasFilter& filter);
  // The alias of that type and name (letter case ignored), made when create
  // is set; a type outside 0 to 3 fails with TFacadeArgumentError "Internal
  // error: alias type %d is not 0 to 3".
  std::optional<TFacadeAlias> getAliasByName(const std::string& name, int32_t type, bool create);
  // The live alias when the project uses it.
  std::optional<TFacadeAlias> getAliasUsedInProject(int32_t alias);
  // Whether a MIDI IN (input) or MIDI OUT alias of the name exists; with
  // usable, only one the project uses or one named like its device counts.
  bool midiAliasExists(const std::string& name, bool input, bool usable);
  // Each false for an alias that is not live: the alias becomes type None;
  // gets the name and keeps its device; is assigned to the device; is
  // assigned to the device the other (a device alias, named like its
  // device) names.
  bool deleteAlias(int32_t alias);
  bool renameAlias(int32_t alias, const std::string& name);
  bool setAliasDevice(int32_t alias, const std::string& device);
  bool setAliasDeviceIndex(int32_t alias, int32_t deviceAlias);
  // The default ports of the project, of a preset and of the MIDI action on
  // a translator's side. Each list comes in two, inputs and outputs: those
  // that take an alias choose by its direction (an input alias: the inputs,
  // and the incoming trigger of the translator), the others by their flag.
  // An alias, preset or translator that does not exist, and a side that
  // holds no MIDI action, give false, an empty text or nothing. Adding an
  // alias already in the list, or removing one that is not, changes
  // nothing and gives true.
  bool setProjectDefaultAlias(int32_t alias, bool add);
  bool isProjectDefaultAlias(int32_t alias);
  // The list's comma-separated text.
  std::string getProjectAliasesString(bool input);
  void removeProjectAliases(bool input);
  bool setPresetDefaultAlias(int32_t alias, bool add, int32_t preset);
  bool isPresetDefaultAlias(int32_t alias, int32_t preset);
  std::string getPresetAliasesString(bool input, int32_t preset);
  void removePresetAliases(bool input, int32_t preset);
  // Whether the preset's list holds an alias.
  bool presetHasSpecificPorts(bool input, int32_t preset);
  bool setActionAlias(int32_t alias, bool add, int32_t preset, int32_t translator);
  bool isActionAlias(int32_t alias, int32_t preset, int32_t translator);
  std::string getActionAliasesString(bool incoming, int32_t preset, int32_t translator);
  void removeActionAliases(bool incoming, int32_t preset, int32_t translator);
  bool actionHasSpecificPorts(bool incoming, int32_t preset, int32_t translator);
  // The names of the devices of that direction that exist, in slot order.
  TStringList getMidiDevices(bool input);
  // The state of the device the alias is assigned to, by slot name and
  // direction.
  TMidiDeviceState getMidiDeviceState(int32_t alias);
  // Opens that device; a system device of the name that the list does not
  // hold yet gets a pending slot. Fails with "Invalid MIDI port" for an
  // alias that is not live, "MIDI port alias is not assigned to a device",
  // "MIDI port alias is assigned to a non-existing device", or the open's
  // own text.
  void openMidiDevice(int32_t alias);
  // Closes that device; false for an alias that is not live, is assigned
  // to no device or to one no slot has, and for a close that fails.
  bool closeMidiDevice(int32_t alias);
  // How many of the library's own virtual ports exist.
  int32_t getVirtualMidiPortCount();
  // Makes that many, numbered and prefixed; true without a change while a
  // count on the command line waits to be executed. False for a count
  // outside 0 to kMaxVirtualMidiPortCount and when the ports cannot be made.
  bool setVirtualMidiPortCount(int32_t count);

  // ==== Translators and actions by their address (app/QVFacadeHandles.cpp)
  // The interface keeps translators and actions by their address (its
  // handles, jni/NativeHandles.h), which stays valid only while the object
  // stays in the project. These find an address among the project's live
  // translators and actions before they touch it, so an object that left
  // the project is never reached; an address that a new object took over
  // names that object.
  //
  // The translator at the position, whose address becomes a handle. Fails
  // with "Internal error: index out of bounds (translator=%d, preset=%d)"
  // for a negative index, else as getTransMsgFromPreset.
  TTransMsg* translatorAt(int32_t preset, int32_t translator);
  // The incoming trigger (incoming set) or outgoing action of the
  // translator at the position, null when that side is empty. Fails as
  // translatorAt, and with "Internal Error: %d.%d: TransAction of type %d
  // requested, but got type %d!" when requiredType is not kAnyActionType and
  // differs from the action's type.
  TTransAction* actionAt(int32_t preset, int32_t translator, bool incoming, int32_t requiredType);
  // body(const TTransMsg&) on the project's live translator at the address,
  // under the project's read lock, and its result. TFacadeArgumentError
  // "Internal error: the handle names no translator of the project"
  // otherwise. body must not call into Java (jni/NativeHandles.h says why).
  template <typename Body>
  auto readTranslator(const void* translator, Body&& body) const {
    TProjectLockScope readLock(FacadeProject().getProjectLock(), 0);
    return std::forward<Body>(body)(std::as_const(LiveTranslator(translator)));
  }
  // The same for the live action at the address, of the required type (or
  // any with kAnyActionType): TFacadeArgumentError "Internal error: the
  // handle names no action of the project" or "Internal error: the handle
  // names an action of type %d, not of type %d" otherwise.
  template <typename Body>
  auto readAction(const void* action, int32_t requiredType, Body&& body) const {
    TProjectLockScope readLock(FacadeProject().getProjectLock(), 0);
    return std::forward<Body>(body)(std::as_const(LiveAction(action, requiredType)));
  }
  // Edits of the live action at the address (any type; fails as
  // readAction): its delay unit (0 none, 1 seconds, 2 milliseconds; another
  // fails with TFacadeArgumentError "Internal error: delay unit %d is not 0,
  // 1 or 2"), its delay (a variable index outside 0 to 369 fails with
  // TFacadeArgumentError "Internal error: variable index %d is not 0 to
  // 369").
  void setActionDelayUnit(const void* action, int32_t unit);
  void setActionDelay(const void* action, bool isVar, int32_t value);

 private:
  // The engine and its project; throw after Close.
  TTransEngine& FacadeEngine() const;
  TPresetHandler& FacadeProject() const;
  // Under the project lock: the live translator or action at the address,
  // as readTranslator and readAction check it.
  TTransMsg& LiveTranslator(const void* translator) const;
  TTransAction& LiveAction(const void* action, int32_t requiredType) const;

  TQVMaster& application_;
  const TQVSigningSettings& signing_;
  TMYEventQueue& events_;
};
