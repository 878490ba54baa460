// The MIDI data paths of MidiManager: incoming messages through the
// in-filters to the engine and the thru routes, outgoing messages through
// the out-filters to the devices. No lock is taken here and nothing is
// allocated: everything shared is read inside one read section.
#include <utility>

#include "base/RealTimeSection.h"
#include "midi/MidiDevice.h"
#include "midi/MidiManager.h"
#include "midi/MidiMessage.h"

namespace {

// A short message cut short is not sent at all, since the device would pad
// it with zero bytes.
bool isSendable(const uint8_t* bytes, int length) {
  return bytes != nullptr && length > 0 && !EndsWithIncompleteShortMessage(bytes, length);
}

// A message that is exactly one short message goes as one packed short
// message; anything else (several messages, system exclusive, a message
// starting with a data byte) goes as a long message, so that it reaches the
// wire as it is. 0 when the device refused it.
int sendBytes(TMidiOutputBase& output, const uint8_t* bytes, int length) {
  try {
    if (length == ShortMidiMessageLength(bytes[0])) {
      uint32_t packed = bytes[0];
      if (length >= 2) packed |= static_cast<uint32_t>(bytes[1]) << 8;
      if (length >= 3) packed |= static_cast<uint32_t>(bytes[2]) << 16;
      return output.SendShort(packed);
    }
    return output.SendLong(bytes, length);
  } catch (const Exception&) {
    return 0;
  }
}

// The device's result of the send; a message that an open device refuses
// is counted for the drop report.
int sendToDevice(MMDevOut& slot, TMidiOutputBase& output, const uint8_t* bytes, int length) {
  if (!isSendable(bytes, length)) return 0;
  const int result = sendBytes(output, bytes, length);
  if (result == 0 && output.IsOpen()) slot.CountDropped();
  return result;
}

}  // namespace

void MidiManager::OnMidiDeviceMessage(TMidiInputBase* device, uint64_t time, const uint8_t* bytes,
                                      int length) {
  if (device == nullptr) return;
  YRcuDomain::ReadGuard guard(domain_);
  const bool inCycle = YRealTimeSection::OnThisThread();
  const int index = device->GetManagerIndex();
  // Whether the message is left to the thru routes: no filter swallowed
  // it, and the engine saw it and did not take it.
  const bool forThru = [&] {
    int doContinue = 1;
    for (MidiInDeviceFilter* filter : inFilters_.Get(guard)) {
      if (inCycle && !filter->FiltersInCycle()) continue;
      filter->OnMidiInDeviceFilter(index, time, bytes, length, doContinue);
      if (doContinue == 0) return false;
    }
    if (IsSuspended()) return false;
    MidiManagerDataListener* engine = inCycle ? cycleEngine_ : dataListener_.load();
    if (engine == nullptr) return false;
    int handled = 0;
    engine->OnMidiMessage(index, time, bytes, length, handled);
    return handled == 0;
  }();
  MMDevIn* slot = inputs_[index];
  if (slot == nullptr || !slot->GetSysExThru().Relay(bytes, length, forThru)) return;
  const TMidiAliasList& thru = slot->GetThruList(guard);
  if (thru.getCount() == 0) return;
  if (SendMessageToAliasList(thru, bytes, length) == 1) {
    if (MidiManagerThruListener* listener = thruListener_.load()) listener->OnMidiThru(thru);
  }
}

bool MidiManager::OnMidiDeviceCycleBegin(TMidiInputBase* device,
                                         const TMidiCycleMessages& messages) {
  cycleSection_.emplace(domain_);
  const YRcuDomain::ReadGuard& guard = *cycleSection_;
  auto refuse = [&] {
    cycleEngine_ = nullptr;
    cycleSection_.reset();
    return false;
  };
  for (MidiInDeviceFilter* filter : inFilters_.Get(guard)) {
    if (!filter->FiltersInCycle()) return refuse();
  }
  cycleEngine_ = nullptr;
  // Suspended, the messages go nowhere: nothing to wait for.
  if (IsSuspended()) return true;
  const int index = device->GetManagerIndex();
  if (MMDevIn* slot = inputs_[index]) {
    const TMidiAliasList& thru = slot->GetThruList(guard);
    if (thru.getCount() > 0 && !CanSendInCycle(guard, thru)) return refuse();
  }
  MidiManagerDataListener* engine = dataListener_.load();
  if (engine != nullptr && !engine->OnMidiCycleBegin(index, messages)) return refuse();
  cycleEngine_ = engine;
  return true;
}

void MidiManager::OnMidiDeviceCycleEnd(TMidiInputBase* /*device*/) {
  if (MidiManagerDataListener* engine = std::exchange(cycleEngine_, nullptr)) {
    engine->OnMidiCycleEnd();
  }
  cycleSection_.reset();
}

bool MidiManager::OutFiltersServeCycle(const YRcuDomain::ReadGuard& guard) {
  for (MidiOutDeviceFilter* filter : outFilters_.Get(guard)) {
    if (!filter->FiltersInCycle()) return false;
  }
  return true;
}

bool MidiManager::CanSendInCycle(const YRcuDomain::ReadGuard& guard,
                                 const TMidiAliasList& aliases) {
  if (!OutFiltersServeCycle(guard)) return false;
  for (int32_t i = 0; i < aliases.getCount(); ++i) {
    const TMidiAlias* alias = aliases[i];
    if (alias == nullptr || alias->UserID == -1 || alias->Type != aliasMidiOut) continue;
    MMDevOut* slot = outputs_[alias->UserID];
    TMidiOutputBase* output = slot != nullptr ? slot->GetOutput() : nullptr;
    if (output != nullptr && output->IsOpen() && !output->SendsInCycle()) return false;
  }
  return true;
}

bool MidiManager::CanSendInCycle(const TMidiAliasList& aliases) {
  YRcuDomain::ReadGuard guard(domain_);
  return CanSendInCycle(guard, aliases);
}

bool MidiManager::CanSendAllInCycle() {
  YRcuDomain::ReadGuard guard(domain_);
  if (!OutFiltersServeCycle(guard)) return false;
  for (int32_t i = 0; i < outputs_.getCount(); ++i) {
    MMDevOut* slot = outputs_[i];
    TMidiOutputBase* output = slot != nullptr ? slot->GetOutput() : nullptr;
    if (output != nullptr && output->IsOpen() && !output->SendsInCycle()) return false;
  }
  return true;
}

int MidiManager::SendToSlot(const YRcuDomain::ReadGuard& guard, int outputIndex,
                            const uint8_t*& bytes, int& length, bool& swallowed) {
  MMDevOut* slot = outputs_[outputIndex];
  if (slot == nullptr) return 0;
  TMidiOutputBase* output = slot->GetOutput();
  if (output == nullptr || !output->IsOpen()) return 0;
  const bool inCycle = YRealTimeSection::OnThisThread();
  int doContinue = 1;
  const std::vector<MidiOutDeviceFilter*>& filters = outFilters_.Get(guard);
  for (auto it = filters.rbegin(); it != filters.rend(); ++it) {
    if (inCycle && !(*it)->FiltersInCycle()) continue;
    (*it)->OnMidiOutDeviceFilter(outputIndex, bytes, length, doContinue);
    if (doContinue == 0) {
      swallowed = true;
      return 1;
    }
  }
  if (inCycle && !output->SendsInCycle()) {
    slot->CountDropped();
    return 0;
  }
  return sendToDevice(*slot, *output, bytes, length) != 0 ? 1 : 0;
}

int MidiManager::SendMessageToAliasList(const TMidiAliasList& aliases, const uint8_t* bytes,
                                        int length) {
  if (IsSuspended()) return 0;
  YRcuDomain::ReadGuard guard(domain_);
  int result = 0;
  for (int32_t i = aliases.getCount() - 1; i >= 0; --i) {
    const TMidiAlias* alias = aliases[i];
    if (alias == nullptr) continue;
    const int32_t output = alias->UserID;
    if (output == -1 || alias->Type != aliasMidiOut) continue;
    bool swallowed = false;
    if (SendToSlot(guard, output, bytes, length, swallowed) == 1) result = 1;
    if (swallowed) return 1;
  }
  return result;
}

int MidiManager::SendMessageAllDevs(const uint8_t* bytes, int length) {
  if (IsSuspended()) return 0;
  YRcuDomain::ReadGuard guard(domain_);
  int result = 0;
  for (int32_t i = outputs_.getCount() - 1; i >= 0; --i) {
    bool swallowed = false;
    if (SendToSlot(guard, i, bytes, length, swallowed) == 1) result = 1;
    if (swallowed) return 1;
  }
  return result;
}

int MidiManager::SendMessage(int outputIndex, const uint8_t* bytes, int length) {
  if (IsSuspended()) return 0;
  YRcuDomain::ReadGuard guard(domain_);
  MMDevOut* slot = outputs_[outputIndex];
  TMidiOutputBase* output = slot != nullptr ? slot->GetOutput() : nullptr;
  if (output == nullptr) return 0;
  const bool inCycle = YRealTimeSection::OnThisThread();
  int doContinue = 1;
  const std::vector<MidiOutDeviceFilter*>& filters = outFilters_.Get(guard);
  for (auto it = filters.rbegin(); it != filters.rend(); ++it) {
    if (inCycle && !(*it)->FiltersInCycle()) continue;
    (*it)->OnMidiOutDeviceFilter(outputIndex, bytes, length, doContinue);
    if (doContinue == 0) return 1;
  }
  if (inCycle && !output->SendsInCycle()) {
    if (output->IsOpen()) slot->CountDropped();
    return 0;
  }
  return sendToDevice(*slot, *output, bytes, length);
}
