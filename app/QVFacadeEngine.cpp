// The facade's engine switch and panic, the variable values, the device
// lists, the action types, the names of MIDI messages and the
// friendly-description switch.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/QVFacade.h"
#include "base/UString.h"
#include "engine/GlobalTranslateParams.h"
#include "engine/TimerManager.h"
#include "engine/TransAction.h"
#include "engine/TransActionRegistry.h"
#include "engine/TransEngine.h"
#include "engine/VariableNames.h"
#include "engine/Variables.h"
#include "keys/KeystrokeOutput.h"
#include "midi/MidiManager.h"
#include "midi/MidiMessageNames.h"

namespace {

constexpr int kMidiChannelCount = 16;
// The low four bits of a MIDI status byte carry the channel, so the channel number can be added to
// this base.
constexpr uint8_t kControlChange = 0xB0;
constexpr uint8_t kAllSoundOff = 120;
constexpr uint8_t kAllNotesOff = 123;

void sendToAllOutputs(MidiManager& midi, uint8_t status, uint8_t controller) {
  // Both controllers sent through here are channel mode messages, whose value byte is 0.
  const uint8_t message[] = {status, controller, 0};
  midi.SendMessageAllDevs(message, sizeof message);
}

// The registered types that can be incoming (or else outgoing), in
// registry order.
std::vector<TTransType> installedTypes(bool incoming) {
  // Each array has room for every type, so neither list can outgrow it if a type is reported once
  // per side. The call fills both arrays and sets both counts, whichever side was asked for.
  std::array<TTransType, TransTypeCount> incomingTypes{};
  std::array<TTransType, TransTypeCount> outgoingTypes{};
  int incomingCount = 0;
  int outgoingCount = 0;
  getInstalledTransActionTypes(incomingTypes.data(), incomingCount, outgoingTypes.data(),
                               outgoingCount);
  const auto& types = incoming ? incomingTypes : outgoingTypes;
  // Only the first count entries were filled; the rest are zero-initialised and must not be
  // returned as types. With an incoming count of 3, the result holds elements 0 to 2.
  return std::vector<TTransType>(types.begin(),
                                 types.begin() + (incoming ? incomingCount : outgoingCount));
}

}  // namespace

bool QVFacade::isEngineEnabled() const {
  return FacadeEngine().GlobalTransParams().isEnabled() != 0;
}

void QVFacade::setEngineEnabled(bool on) {
  // The flag changes before the timers do. Switching on also lifts the MIDI suspension that panic
  // sets, whereas switching off does not suspend MIDI, and panic relies on that to send its
  // messages.
  FacadeEngine().GlobalTransParams().setEnabled(on ? 1 : 0);
  TTTManager* timers = TTTManager::GetTransTimerManager();
  if (on) {
    timers->ResumeAll();
    MidiManager::instance()->SetSuspended(false);
  } else {
    // Timers are removed as well as suspended, so that a later ResumeAll does not bring back the
    // ones pending at switch-off.
    timers->RemoveAll();
    timers->SuspendAll();
  }
}

void QVFacade::panic() {
  // The engine goes off first, and MIDI is suspended only after the loop, since the silencing
  // messages still have to go out. The engine stays off until setEngineEnabled(true) is called.
  setEngineEnabled(false);
  MidiManager& midi = *MidiManager::instance();
  for (int channel = 0; channel < kMidiChannelCount; ++channel) {
    // Channel 0 gives 0xB0 and channel 15 gives 0xBF. With two messages for each of the 16
    // channels, 32 are sent in all.
    const auto status = static_cast<uint8_t>(kControlChange + channel);
    sendToAllOutputs(midi, status, kAllSoundOff);
    sendToAllOutputs(midi, status, kAllNotesOff);
  }
  midi.SetSuspended(true);
  // No key or modifier that a key action pressed stays down on the desktop.
  ReleaseHeldKeys();
}

void QVFacade::getVariableValues(TStringList& list, bool globals, bool nonZeroOnly) {
  list.Clear();
  if (!globals) {
    // Outside an event the locals have no values.
    for (int index = 0; index < LocalVariableCount; ++index) {
      list.Add(getVariableFromIndex(index) + "=0");
    }
    return;
  }
  const TGlobalVars& values = FacadeEngine().GlobalTransParams().globalVars;
  // Locals and globals share one index space, with the globals running from
  // FirstGlobalVariableIndex to VariableCount - 1. No local index is reached in this loop, so
  // GetVariable gets null for the locals.
  for (int index = FirstGlobalVariableIndex; index < VariableCount; ++index) {
    const int32_t value = GetVariable(index, nullptr, &values);
    if (nonZeroOnly && value == 0) continue;
    list.Add(getVariableFromIndex(index) + "=" + UString::FromInt(value));
  }
}

void QVFacade::getDeviceList(TStringList& list, bool inputs, bool openOnly, bool refresh) {
  list.Clear();
  MidiManager& midi = *MidiManager::instance();
  midi.RefreshDevList(refresh, true);
  TStringList names;
  midi.GetDeviceNames(inputs, openOnly, names);
  for (int i = 0; i < names.GetCount(); ++i) {
    // Without openOnly a line's position is the device index.
    if (!openOnly || !names.GetString(i).empty()) list.Add(names.GetString(i));
  }
}

std::vector<TTransType> QVFacade::getOutgoingPlugins() const { return installedTypes(false); }

std::vector<TTransType> QVFacade::getIncomingPlugins() const { return installedTypes(true); }

TTransType QVFacade::getActionTypeFromMagic(const std::string& code) {
  return getTransActionTypeFromMagic(code);
}

std::string QVFacade::getMidiStringName(const std::string& midiText) {
  return GetMidiStringName(midiText, true);
}

void QVFacade::setFriendlyDescription(bool on) {
  // The switch is a static member, so it applies to all actions at once and not to one project or
  // translator.
  TTransAction::hasFriendlyDisplayText = on ? 1 : 0;
}
