// Opening and closing the devices of MidiManager's slots, and the error
// reports to the device-control listeners.
#include "base/DebugOutput.h"
#include "base/UString.h"
#include "base/YLock.h"
#include "midi/MidiDevice.h"
#include "midi/MidiDeviceDescriptor.h"
#include "midi/MidiDropReport.h"
#include "midi/MidiManager.h"
#include "sys/midi/MidiService.h"

namespace {

// Each text takes one value through FormatS1: the index the caller gave for the illegal IDs, the
// device name for the others.
const std::string kIllegalInId =
    UString::ResourceString("Internal error: illegal MIDI In device ID: %d");
const std::string kIllegalOutId =
    UString::ResourceString("Internal error: illegal MIDI Out device ID: %d");
const std::string kInNotOpened =
    UString::ResourceString("MIDI IN device \"%s\" could not be opened.");
const std::string kOutNotOpened =
    UString::ResourceString("MIDI OUT device \"%s\" could not be opened.");
const std::string kOpenedIn = UString::ResourceString("Opened MIDI IN: %s");
const std::string kOpenedOut = UString::ResourceString("Opened MIDI OUT: %s");
const std::string kClosedIn = UString::ResourceString("Closed MIDI IN: %s");
const std::string kClosedOut = UString::ResourceString("Closed MIDI OUT: %s");

}  // namespace

void MidiManager::Open(int index, bool isInput, bool throwErrors) {
  if (isInput) {
    OpenInDevice(index, throwErrors);
  } else {
    OpenOutDevice(index, throwErrors);
  }
}

void MidiManager::Close(int index, bool isInput, bool throwErrors, bool force) {
  if (isInput) {
    CloseInDevice(index, throwErrors, force);
  } else {
    CloseOutDevice(index, throwErrors, force);
  }
}

void MidiManager::OpenInDevice(int index, bool throwErrors) {
  // The lock stays held through the whole open, notices included. SweepDirection gets here with
  // the lock already held by its own thread, so the lock has to be re-entrant.
  ScopedYLock hold(refreshLock_);
  OpenSlot(inputs_[index], index, true, throwErrors);
}

void MidiManager::OpenOutDevice(int index, bool throwErrors) {
  ScopedYLock hold(refreshLock_);
  OpenSlot(outputs_[index], index, false, throwErrors);
}

void MidiManager::CloseInDevice(int index, bool throwErrors, bool force) {
  ScopedYLock hold(refreshLock_);
  CloseSlot(inputs_[index], index, true, throwErrors, force);
}

void MidiManager::CloseOutDevice(int index, bool throwErrors, bool force) {
  ScopedYLock hold(refreshLock_);
  CloseSlot(outputs_[index], index, false, throwErrors, force);
}

// Opens the slot's device now or marks the slot pending. SweepDirection later opens a pending slot
// once its device exists, so a device may be asked for before it is plugged in.
void MidiManager::OpenSlot(MidiManagerDev* slot, int index, bool isInput, bool throwErrors) {
  if (slot == nullptr) {
    // Index -1 goes to the listeners because no slot exists; the rejected index appears in the
    // text. This stands outside the try block, so with throwErrors the exception goes straight to
    // the caller.
    FireErrorEvent(-1, isInput, UString::FormatS1(isInput ? kIllegalInId : kIllegalOutId, index),
                   throwErrors);
    return;
  }
  // Waiting is not an error: even with throwErrors nothing is thrown, and no listener is told.
  if (IsSuspended() || !slot->Exists()) {
    slot->SetPending(true);
    return;
  }
  if (slot->GetDevice() == nullptr) {
    slot->CreateDevice();
    if (slot->GetDevice() == nullptr) {
      slot->SetPending(true);
      return;
    }
  }
  TMidiDeviceBase* device = slot->GetDevice();
  const int direction = isInput ? 1 : 0;
  try {
    // Cleared before the attempt, so that the text of an earlier failure does not outlive a
    // successful open.
    slot->SetLastError("");
    controlListeners_.ForEachReverse([&](MidiManagerDeviceControlListener* listener) {
      listener->OnBeforeOpenMidiDevice(index, direction);
    });
    device->Open();
    // A failed open shows in two ways: Open throws, or it returns with the device still closed. In
    // the second case FireErrorEvent throws if throwErrors is set, and the handler below catches
    // that too, stores the text and passes it on.
    if (device->IsOpen()) {
      // Input starts only on an open device; CloseSlot undoes the two steps in reverse, Stop
      // before Close.
      if (isInput) static_cast<TMidiInputBase*>(device)->Start();
      // Reached only after Open and, for an input, Start have returned without throwing.
      slot->SetPending(false);
      dropReport_->Start();
      const std::string text =
          UString::FormatS1(isInput ? kOpenedIn : kOpenedOut, device->GetName());
      controlListeners_.ForEachReverse([&](MidiManagerDeviceControlListener* listener) {
        listener->OnMidiStringMessage(index, direction, text);
        listener->OnAfterOpenMidiDevice(index, direction);
      });
    } else {
      FireErrorEvent(index, isInput,
                     UString::FormatS1(isInput ? kInNotOpened : kOutNotOpened, device->GetName()),
                     throwErrors);
    }
  } catch (const Exception& error) {
    slot->SetLastError(error.what());
    // Needed because Start may throw when Open has already succeeded, which would leave a
    // half-started device open.
    slot->CloseDeviceQuietly();
    if (throwErrors) throw;
    // Passes false so that the report goes to the listeners and nothing is thrown out of the
    // handler.
    FireErrorEvent(index, isInput, error.what(), false);
  }
}

// Closes the device if it is open and withdraws any pending open. While the manager is suspended,
// an open device is closed only with force; without it, just the pending mark goes.
void MidiManager::CloseSlot(MidiManagerDev* slot, int index, bool isInput, bool throwErrors,
                            bool force) {
  if (slot == nullptr) {
    FireErrorEvent(-1, isInput, UString::FormatS1(isInput ? kIllegalInId : kIllegalOutId, index),
                   throwErrors);
    return;
  }
  const int direction = isInput ? 1 : 0;
  try {
    if ((force || !IsSuspended()) && slot->IsOpen()) {
      TMidiDeviceBase* device = slot->GetDevice();
      controlListeners_.ForEachReverse([&](MidiManagerDeviceControlListener* listener) {
        listener->OnBeforeCloseMidiDevice(index, direction);
      });
      if (isInput) static_cast<TMidiInputBase*>(device)->Stop();
      device->Close();
      const std::string text =
          UString::FormatS1(isInput ? kClosedIn : kClosedOut, device->GetName());
      controlListeners_.ForEachReverse([&](MidiManagerDeviceControlListener* listener) {
        listener->OnMidiStringMessage(index, direction, text);
        listener->OnAfterCloseMidiDevice(index, direction);
      });
    }
    // Runs also when nothing was open, so closing a waiting slot keeps the next sweep from opening
    // it. SweepDirection, which closes a vanished device but wants it back, must therefore set
    // pending again after Close.
    slot->SetPending(false);
  } catch (const Exception& error) {
    if (throwErrors) throw;
    FireErrorEvent(index, isInput, error.what(), false);
  }
}

void MidiManager::CloseAll(bool force) {
  // Avoids creating a manager merely to close its devices.
  if (!IsInstanceAllocated()) return;
  MidiManager* manager = instance();
  manager->CloseAll(false, force);
  manager->CloseAll(true, force);
  manager->TellHandOvers();
}

std::string MidiManager::HandOverText(uint64_t late, uint64_t all) {
  return "MIDI IN: " + std::to_string(late) + " of " + std::to_string(all) +
         " messages were handled a period late, on the receive thread.";
}

// Reports the messages handed over since the previous call. If 2 late and 100 taken were told
// before and the counts are now 5 and 217, late is 3 and the total is 3 + 217 - 100, giving "3 of
// 120".
void MidiManager::TellHandOvers() {
  const sys::MIDICycleCounts counts = sys::MIDIGetCycleCounts();
  // Each exchange reads the old mark and sets the new one in a single step, so two callers do not
  // report the same messages twice. Both marks move even when no report follows.
  const uint64_t lateBefore = handOversTold_.exchange(counts.handedOver);
  const uint64_t takenBefore = takenTold_.exchange(counts.taken);
  // The comparison also covers a mark that another thread has already moved past this snapshot,
  // where the unsigned subtraction below would wrap.
  if (counts.handedOver <= lateBefore) return;
  const uint64_t late = counts.handedOver - lateBefore;
  const std::string text = HandOverText(late, late + counts.taken - takenBefore);
  EH_output(0, text.c_str());
  controlListeners_.ForEachReverse([&](MidiManagerDeviceControlListener* listener) {
    // Index -1 with direction 1: the counts concern the inputs as a whole, not one device.
    listener->OnMidiStringMessage(-1, 1, text);
  });
}

void MidiManager::CloseAll(bool isInput, bool force) {
  const int32_t count = isInput ? inputs_.getCount() : outputs_.getCount();
  // Errors go to the listeners instead of being thrown, so one device that fails to close does not
  // keep the rest open. The lock is taken anew for each device.
  for (int32_t i = count - 1; i >= 0; --i) Close(i, isInput, false, force);
}

void MidiManager::FireErrorEvent(int index, bool isInput, const std::string& text,
                                 bool throwErrors) {
  // Either the caller or the listeners learn of the error, not both. The exception text needs the
  // prefix because it carries no direction, which listeners get as an argument.
  if (throwErrors) throw Exception((isInput ? "MIDI IN: " : "MIDI OUT: ") + text);
  const int direction = isInput ? 1 : 0;
  controlListeners_.ForEachReverse([&](MidiManagerDeviceControlListener* listener) {
    listener->OnMidiErrorMessage(index, direction, text);
  });
}

void MidiManager::OnMidiDeviceError(TMidiDeviceBase* device, const std::string& text) {
  if (device == nullptr) {
    // Without a device the direction is unknown; the notice goes out as index -1, direction 0.
    FireErrorEvent(-1, false, text, false);
    return;
  }
  FireErrorEvent(device->GetManagerIndex(), device->GetDescriptor()->IsInput(), text, false);
}
