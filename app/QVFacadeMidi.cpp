// The facade's MIDI operations: thru routes, the alias table, the default
// ports of the project, its presets and its MIDI actions, the devices behind
// the aliases and the library's own virtual ports.
#include <optional>
#include <string>

#include "app/ProductInfo.h"
#include "app/QVFacade.h"
#include "app/QVFacadeTexts.h"
#include "app/QVProjectEdit.h"
#include "app/TQVMaster.h"
#include "base/Exception.h"
#include "base/UString.h"
#include "engine/MidiAction.h"
#include "engine/PresetHandler.h"
#include "engine/TransList.h"
#include "engine/TransMsg.h"
#include "engine/TransType.h"
#include "midi/MidiAlias.h"
#include "midi/MidiAliasManager.h"
#include "midi/MidiManager.h"
#include "midi/MidiManagerDev.h"
#include "midi/MidiRouter.h"
#include "midi/YMidiFactory.h"
#include "midi/YMidiPorts.h"

namespace {

// Turns alias indexes given by the caller into aliases and works on routes, port lists and devices
// through them. Edits of project data open a TQVProjectEdit before the first lookup, so lookup and
// change fall into one scope. Queries of the project's, a preset's or an action's port lists hold
// the project lock instead. An alias's type chooses the side it belongs to: the in or out list of
// a project or preset, or the trigger or action of a translator. Failed lookups come back as -1,
// false, nullopt or an empty string, except that opening a device throws.
TMidiAliasManager& theAliasManager() { return *TMidiAliasManager::instance(); }
TMidiRouter& theRouter() { return *TMidiRouter::instance(); }

// A serial port alias counts as an input here and as an output in isOutputAlias. Callers that ask
// this function alone for the direction therefore put serial ports on the input side:
// setProjectDefaultAlias files one under the default in ports.
bool isInputAlias(const TMidiAlias& alias) {
  const TAliasType type = alias.Type.load();
  return type == aliasMidiIn || type == aliasSerialPort;
}

// Overlaps with isInputAlias for serial ports, so passes() accepts such an alias whichever of the
// two directions the filter asks for.
bool isOutputAlias(const TMidiAlias& alias) {
  const TAliasType type = alias.Type.load();
  return type == aliasMidiOut || type == aliasSerialPort;
}

// Tells an alias that stands for a device under the device's own name from one with a name of its
// own. Both names are read at the call, so renameAlias or setAliasDevice can change the answer.
bool namedLikeItsDevice(const TMidiAlias& alias) {
  return CompareText(alias.Name.Get(), alias.DeviceName.Get()) == 0;
}

// The alias at the index when it exists and is not of type None, else null.
TMidiAlias* liveAlias(int32_t index) {
  // GetAlias can hand out an alias of type None, so a null test alone would not do. The null test
  // comes first because the type is read through the pointer.
  TMidiAlias* alias = theAliasManager().GetAlias(index);
  return alias != nullptr && alias->Type.load() != aliasNone ? alias : nullptr;
}

// A negative index and a null alias both mean no alias. getAliasByName relies on this, as it
// passes on the results of its lookups untested.
std::optional<TFacadeAlias> viewOf(int32_t index, const TMidiAlias* alias) {
  if (index < 0 || alias == nullptr) return std::nullopt;
  return TFacadeAlias{index, alias->Name.Get(), alias->DeviceName.Get(), alias->Type.load()};
}

// An alias has to get through three tests: direction, naming and use. With inputs and named set
// and all clear, an input alias "Keys" on device "Port A" passes the first two and is then
// accepted only if UsedInProject is not 0.
bool passes(const TFacadeAliasFilter& filter, const TMidiAlias& alias) {
  if (!(filter.inputs && isInputAlias(alias)) && !(filter.outputs && isOutputAlias(alias))) {
    return false;
  }
  const bool deviceAlias = namedLikeItsDevice(alias);
  // An alias named like its device answers to deviceNamed, the others to named, so a filter with
  // both clear lets nothing through.
  if (deviceAlias ? !filter.deviceNamed : !filter.named) return false;
  // The flag all waives the test for use, and deviceNamedOutsideProject waives it just for aliases
  // named like their device. Neither brings back an alias refused above.
  return filter.all || alias.UsedInProject.load() != 0 ||
         (deviceAlias && filter.deviceNamedOutsideProject);
}

// ModifyAlias on an alias that exists: its name and device become the given
// ones.
void modifyAlias(const TMidiAlias& alias, const std::string& name, const std::string& device) {
  // The manager is told which alias to change by its present name and type, not by pointer. A
  // caller that changes one of the two texts passes the current value for the other.
  theAliasManager().ModifyAlias(alias.Name.Get(), alias.Type.load(), name, device, false);
}

// Serves the project and a preset alike, since both offer the two getters. The result is a
// reference to the holder's list, so it is to be used while the caller's lock or edit scope lasts.
template <typename Holder>
TMidiAliasList& portsOf(Holder& holder, bool inputs) {
  return inputs ? holder.GetDefaultInPorts() : holder.GetDefaultOutPorts();
}

// Compares pointers, not names: an alias is found only if this very object is in the list. A miss
// gives -1.
int32_t indexIn(const TMidiAliasList& list, const TMidiAlias* alias) {
  for (int32_t i = 0; i < list.getCount(); ++i) {
    if (list[i] == alias) return i;
  }
  return -1;
}

bool contains(const TMidiAliasList& list, const TMidiAlias* alias) {
  return indexIn(list, alias) >= 0;
}

// Add ignores an alias already in the list; a removal of one not in it
// changes nothing.
void addOrRemove(TMidiAliasList& list, TMidiAlias* alias, bool add) {
  if (add) {
    list.Add(alias);
  } else {
    // For an alias that is not listed indexIn gives -1, and remove has to take that index as
    // nothing to do.
    list.remove(indexIn(list, alias));
  }
}

// The translator's incoming trigger (incoming set) or outgoing action when
// it is a MIDI action, else null. The caller holds the project lock.
TTransMidiAction* midiActionOf(TPresetHandler& project, bool incoming, int32_t preset,
                               int32_t translator) {
  // A preset or translator index without an object, and a side without an action, all end in the
  // same null, so callers cannot tell these cases from an action of another type.
  const TTransList* list = project.GetPreset(preset);
  const TTransMsg* found = list == nullptr ? nullptr : list->GetTransMsg(translator);
  if (found == nullptr) return nullptr;
  TTransAction* action = incoming ? found->GetInAction() : found->GetOutAction();
  // The type test is what makes the cast below valid. static_cast checks nothing at run time, so
  // an action that reports ttMidi has to be a TTransMidiAction.
  if (action == nullptr || action->getActionType() != ttMidi) return nullptr;
  return static_cast<TTransMidiAction*>(action);
}

// Null stands for a preset or action that was not found and reads as an empty text, which spares
// the callers a branch of their own.
std::string commaSeparated(const TMidiAliasList* list) {
  return list == nullptr ? std::string() : list->getCommaSeparatedString();
}

// The device an alias is assigned to: its name, direction and slot index
// (-1 when no slot has the name).
struct TAliasDevice {
  std::string name;
  bool isInput = false;
  int slot = -1;
};

TAliasDevice deviceOf(const TMidiAlias& alias) {
  TAliasDevice device{alias.DeviceName.Get(), isInputAlias(alias)};
  // Direction is part of the lookup, and a serial port alias is looked up among the inputs. The
  // lookup also runs for an empty device name, so callers test the name before they go by the
  // slot.
  device.slot = MidiManager::instance()->GetDevIndex(device.name, device.isInput);
  return device;
}

}  // namespace

// ---- Routes

int32_t QVFacade::getRouteCount() { return theRouter().GetRoutes().GetCount(); }

// Translates the route's two alias pointers back into table indexes, the form in which createRoute
// and modifyRoute take them. The indexes are worked out at each call and not stored with the
// route.
std::optional<TFacadeRoute> QVFacade::getRoute(int32_t route) {
  const TMidiRoute* found = theRouter().GetRoutes().GetRoute(route);
  if (found == nullptr) return std::nullopt;
  const TMidiAliasManager& aliases = theAliasManager();
  return TFacadeRoute{route, aliases.IndexOfByRef(found->GetInputAlias()),
                      aliases.IndexOfByRef(found->GetOutputAlias())};
}

int32_t QVFacade::createRoute(int32_t inAlias, int32_t outAlias) {
  TQVProjectEdit edit(FacadeProject());
  TMidiAliasManager& aliases = theAliasManager();
  TMidiAlias* input = aliases.GetAlias(inAlias);
  TMidiAlias* output = aliases.GetAlias(outAlias);
  // Both aliases must exist before the router gets them. The -1 here tells the caller that no
  // route was made; otherwise the router's own answer is returned.
  if (input == nullptr || output == nullptr) return -1;
  return theRouter().AddRoute(input, output);
}

// Does one of three things: refuses a route that is absent or not valid, removes it when either
// alias index is negative, or gives it the two aliases. modifyRoute(2, -1, 5) thus removes route
// 2, whatever the second alias is.
bool QVFacade::modifyRoute(int32_t route, int32_t inAlias, int32_t outAlias) {
  TQVProjectEdit edit(FacadeProject());
  TMidiRouter& router = theRouter();
  TMidiRoute* found = router.GetRoutes().GetRoute(route);
  if (found == nullptr || !found->IsValid()) return false;
  // Removal goes by the route's ID, which is not the list index the caller gave, so the route has
  // to be fetched first.
  if (inAlias < 0 || outAlias < 0) return router.RemoveRoute(found->GetRouteID()) != 0;
  TMidiAliasManager& aliases = theAliasManager();
  // ModifyRoute signals success by a number from 0 up, so 0 counts as success here, unlike the
  // result of RemoveRoute above.
  return router.ModifyRoute(found, aliases.GetAlias(inAlias), aliases.GetAlias(outAlias)) >= 0;
}

void QVFacade::removeAllRoutes() {
  TQVProjectEdit edit(FacadeProject());
  theRouter().RemoveAll();
}

// ---- The alias table

int32_t QVFacade::getAliasCount() { return theAliasManager().GetCount(); }

// The filter hides aliases but does not renumber them. To list the matching ones, a caller goes
// from 0 to getAliasCount() - 1 and skips the empty results.
std::optional<TFacadeAlias> QVFacade::getAlias(int32_t alias, const TFacadeAliasFilter& filter) {
  const TMidiAlias* found = liveAlias(alias);
  if (found == nullptr || !passes(filter, *found)) return std::nullopt;
  return viewOf(alias, found);
}

std::optional<TFacadeAlias> QVFacade::getAliasByName(const std::string& name, int32_t type,
                                                     bool create) {
  // The number is checked before it is cast to TAliasType. The test relies on aliasNone and
  // aliasSerialPort being the lowest and highest values.
  if (type < aliasNone || type > aliasSerialPort) {
    throw TFacadeArgumentError(Format("Internal error: alias type %d is not 0 to 3", type));
  }
  TMidiAliasManager& aliases = theAliasManager();
  const TMidiAlias* found = nullptr;
  if (create) {
    // A plain lookup changes nothing and opens no edit. Where an alias may be added, the edit ends
    // with this block, before the view is built.
    TQVProjectEdit edit(FacadeProject());
    found = aliases.GetAliasByName(name, static_cast<TAliasType>(type), true);
  } else {
    found = aliases.GetAliasByName(name, static_cast<TAliasType>(type), false);
  }
  return viewOf(aliases.IndexOfByRef(found), found);
}

std::optional<TFacadeAlias> QVFacade::getAliasUsedInProject(int32_t alias) {
  const TMidiAlias* found = liveAlias(alias);
  if (found == nullptr || found->UsedInProject.load() == 0) return std::nullopt;
  return viewOf(alias, found);
}

// With usable set, existence is not enough: an alias "Keys" on device "Port A" that the project
// does not use gives false, while "Port A" on "Port A" gives true even when unused.
bool QVFacade::midiAliasExists(const std::string& name, bool input, bool usable) {
  const TMidiAlias* found =
      theAliasManager().GetAliasByName(name, input ? aliasMidiIn : aliasMidiOut, false);
  if (found == nullptr) return false;
  if (!usable) return true;
  return found->UsedInProject.load() != 0 || namedLikeItsDevice(*found);
}

bool QVFacade::deleteAlias(int32_t alias) {
  TQVProjectEdit edit(FacadeProject());
  return theAliasManager().RemoveAlias(alias) != 0;
}

bool QVFacade::renameAlias(int32_t alias, const std::string& name) {
  TQVProjectEdit edit(FacadeProject());
  const TMidiAlias* found = liveAlias(alias);
  if (found == nullptr) return false;
  // The true below says that a live alias was found and handed to ModifyAlias, not what the
  // manager made of the new name. The same goes for the two device setters that follow.
  modifyAlias(*found, name, found->DeviceName.Get());
  return true;
}

bool QVFacade::setAliasDevice(int32_t alias, const std::string& device) {
  TQVProjectEdit edit(FacadeProject());
  const TMidiAlias* found = liveAlias(alias);
  if (found == nullptr) return false;
  modifyAlias(*found, found->Name.Get(), device);
  return true;
}

bool QVFacade::setAliasDeviceIndex(int32_t alias, int32_t deviceAlias) {
  TQVProjectEdit edit(FacadeProject());
  const TMidiAlias* found = liveAlias(alias);
  const TMidiAlias* device = liveAlias(deviceAlias);
  if (found == nullptr || device == nullptr) return false;
  // The second alias's Name, not its DeviceName, becomes the device. The index therefore has to
  // belong to an alias that is named like its device.
  modifyAlias(*found, found->Name.Get(), device->Name.Get());
  return true;
}

// ---- The project's default ports

bool QVFacade::setProjectDefaultAlias(int32_t alias, bool add) {
  TPresetHandler& project = FacadeProject();
  TQVProjectEdit edit(project);
  TMidiAlias* found = theAliasManager().GetAlias(alias);
  if (found == nullptr) return false;
  addOrRemove(portsOf(project, isInputAlias(*found)), found, add);
  return true;
}

bool QVFacade::isProjectDefaultAlias(int32_t alias) {
  TPresetHandler& project = FacadeProject();
  TProjectLockScope readLock(project.getProjectLock(), 0);
  const TMidiAlias* found = theAliasManager().GetAlias(alias);
  // The null test has to stay in front, since choosing the list already reads the alias.
  return found != nullptr && contains(portsOf(project, isInputAlias(*found)), found);
}

std::string QVFacade::getProjectAliasesString(bool input) {
  TPresetHandler& project = FacadeProject();
  TProjectLockScope readLock(project.getProjectLock(), 0);
  return portsOf(project, input).getCommaSeparatedString();
}

void QVFacade::removeProjectAliases(bool input) {
  TPresetHandler& project = FacadeProject();
  TQVProjectEdit edit(project);
  portsOf(project, input).clear();
}

// ---- A preset's default ports

bool QVFacade::setPresetDefaultAlias(int32_t alias, bool add, int32_t preset) {
  TPresetHandler& project = FacadeProject();
  TQVProjectEdit edit(project);
  TMidiAlias* found = theAliasManager().GetAlias(alias);
  TTransList* list = project.GetPreset(preset);
  // Both lookups are checked before a list is touched, so an unknown alias or preset leaves the
  // preset's ports as they were.
  if (found == nullptr || list == nullptr) return false;
  addOrRemove(portsOf(*list, isInputAlias(*found)), found, add);
  return true;
}

bool QVFacade::isPresetDefaultAlias(int32_t alias, int32_t preset) {
  TPresetHandler& project = FacadeProject();
  TProjectLockScope readLock(project.getProjectLock(), 0);
  const TMidiAlias* found = theAliasManager().GetAlias(alias);
  TTransList* list = project.GetPreset(preset);
  return found != nullptr && list != nullptr &&
         contains(portsOf(*list, isInputAlias(*found)), found);
}

std::string QVFacade::getPresetAliasesString(bool input, int32_t preset) {
  TPresetHandler& project = FacadeProject();
  TProjectLockScope readLock(project.getProjectLock(), 0);
  TTransList* list = project.GetPreset(preset);
  return commaSeparated(list == nullptr ? nullptr : &portsOf(*list, input));
}

void QVFacade::removePresetAliases(bool input, int32_t preset) {
  TPresetHandler& project = FacadeProject();
  TQVProjectEdit edit(project);
  // An index without a preset is passed over silently; the caller gets no sign of it.
  if (TTransList* list = project.GetPreset(preset)) portsOf(*list, input).clear();
}

// Looks at the preset's own list alone. False covers both an empty list and a preset that does not
// exist.
bool QVFacade::presetHasSpecificPorts(bool input, int32_t preset) {
  TPresetHandler& project = FacadeProject();
  TProjectLockScope readLock(project.getProjectLock(), 0);
  TTransList* list = project.GetPreset(preset);
  return list != nullptr && portsOf(*list, input).getCount() > 0;
}

// ---- Ports of a MIDI action

bool QVFacade::setActionAlias(int32_t alias, bool add, int32_t preset, int32_t translator) {
  TPresetHandler& project = FacadeProject();
  TQVProjectEdit edit(project);
  TMidiAlias* found = theAliasManager().GetAlias(alias);
  if (found == nullptr) return false;
  // An input alias goes to the translator's incoming trigger, any other to its outgoing action. If
  // that side is not a MIDI action the call returns false, even when the other side is one.
  TTransMidiAction* action = midiActionOf(project, isInputAlias(*found), preset, translator);
  if (action == nullptr) return false;
  if (add) {
    action->AddAlias(found);
  } else {
    action->RemoveAlias(found);
  }
  return true;
}

bool QVFacade::isActionAlias(int32_t alias, int32_t preset, int32_t translator) {
  TPresetHandler& project = FacadeProject();
  TProjectLockScope readLock(project.getProjectLock(), 0);
  const TMidiAlias* found = theAliasManager().GetAlias(alias);
  if (found == nullptr) return false;
  const TTransMidiAction* action = midiActionOf(project, isInputAlias(*found), preset, translator);
  return action != nullptr && contains(action->GetAliasList(), found);
}

std::string QVFacade::getActionAliasesString(bool incoming, int32_t preset, int32_t translator) {
  TPresetHandler& project = FacadeProject();
  TProjectLockScope readLock(project.getProjectLock(), 0);
  const TTransMidiAction* action = midiActionOf(project, incoming, preset, translator);
  return commaSeparated(action == nullptr ? nullptr : &action->GetAliasList());
}

void QVFacade::removeActionAliases(bool incoming, int32_t preset, int32_t translator) {
  TPresetHandler& project = FacadeProject();
  TQVProjectEdit edit(project);
  if (TTransMidiAction* action = midiActionOf(project, incoming, preset, translator)) {
    action->ClearAliasList();
  }
}

bool QVFacade::actionHasSpecificPorts(bool incoming, int32_t preset, int32_t translator) {
  TPresetHandler& project = FacadeProject();
  TProjectLockScope readLock(project.getProjectLock(), 0);
  const TTransMidiAction* action = midiActionOf(project, incoming, preset, translator);
  return action != nullptr && action->GetAliasList().getCount() > 0;
}

// ---- Devices and virtual ports

TStringList QVFacade::getMidiDevices(bool input) {
  MidiManager& manager = *MidiManager::instance();
  // The first look at the slots reads the device list.
  manager.GetDevCount(input);
  TStringList slots;
  manager.GetDeviceNames(input, false, slots);
  TStringList names;
  // Slots can have empty names. Leaving them out shifts positions: slots "A", "" and "B" give "A"
  // and "B", so "B" is at 1 here but in slot 2. The result must not be used as a slot index.
  for (int i = 0; i < slots.GetCount(); ++i) {
    if (!slots.GetString(i).empty()) names.Add(slots.GetString(i));
  }
  return names;
}

TMidiDeviceState QVFacade::getMidiDeviceState(int32_t alias) {
  const TMidiAlias* found = liveAlias(alias);
  if (found == nullptr) return kMidiDeviceNoAlias;
  const TAliasDevice device = deviceOf(*found);
  // The name is tested before the slot so that an alias without a device is reported as not
  // assigned and not as absent.
  if (device.name.empty()) return kMidiDeviceNotAssigned;
  if (device.slot < 0) return kMidiDeviceAbsent;
  const MidiManagerDev* slot =
      MidiManager::instance()->GetDevDescriptor(device.slot, device.isInput);
  if (slot == nullptr) return kMidiDeviceAbsent;
  // Pending is asked before open, so a slot that is both is reported as pending.
  if (slot->IsPending()) return kMidiDevicePending;
  if (slot->IsOpen()) return kMidiDeviceOpen;
  // A slot can remain while its device is gone. That case gets the same answer as having no slot
  // at all.
  return slot->Exists() ? kMidiDeviceClosed : kMidiDeviceAbsent;
}

// The three failures have texts of their own: no live alias, no device assigned, and a device
// found neither in the list nor by the second lookup. closeMidiDevice answers such cases with
// false.
void QVFacade::openMidiDevice(int32_t alias) {
  const TMidiAlias* found = liveAlias(alias);
  if (found == nullptr) throw Exception("Invalid MIDI port");
  TAliasDevice device = deviceOf(*found);
  if (device.name.empty()) throw Exception("MIDI port alias is not assigned to a device");
  MidiManager& manager = *MidiManager::instance();
  if (device.slot < 0) {
    // A system device of that name that the list does not hold yet gets a
    // pending slot.
    device.slot = manager.GetDevIndex(device.name, device.isInput, kMidiTypeCoreMidi, true);
  }
  // Tested a second time because the lookup that may add a slot can come back negative too.
  if (device.slot < 0) throw Exception("MIDI port alias is assigned to a non-existing device");
  manager.Open(device.slot, device.isInput, true);
}

bool QVFacade::closeMidiDevice(int32_t alias) {
  const TMidiAlias* found = liveAlias(alias);
  if (found == nullptr) return false;
  const TAliasDevice device = deviceOf(*found);
  // Unlike opening, closing does not ask for a pending slot: a device without a slot has nothing
  // to close.
  if (device.name.empty() || device.slot < 0) return false;
  try {
    MidiManager::instance()->Close(device.slot, device.isInput, true, true);
  } catch (const Exception&) {
    // A close that fails is reported as false only.
    return false;
  }
  return true;
}

int32_t QVFacade::getVirtualMidiPortCount() {
  return YMIDI_GetPortCountByID(YMIDIFactory::CurrentBasePortID());
}

// True does not mean that the count was applied. While a command line count is waiting, the call
// returns true before it even looks at the range, so -5 would be accepted then and refused later.
bool QVFacade::setVirtualMidiPortCount(int32_t count) {
  // A count on the command line that has not run yet decides.
  if (application_.HasYMIDIParam() && !application_.AreCommandLineParamsExecuted()) return true;
  // Both ends are allowed: 0 asks for no ports and kMaxVirtualMidiPortCount is the largest count
  // accepted.
  if (count < 0 || count > kMaxVirtualMidiPortCount) return false;
  return SetVirtualMidiPortCount(kAppBaseName, count, true, true);
}
