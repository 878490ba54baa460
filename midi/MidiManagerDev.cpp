/*
 * Holds a MIDI device object, its descriptor and its aliases in a numbered slot, and lets the
 * device be replaced while sends and receives are reading the slot. The device pointer is atomic:
 * code that removes a device first takes the pointer out, then closes the object and hands it to
 * the owner's read domain. A device is created on the first GetDev, or moved in through
 * InstallDevice, and SetDescriptor keeps it and the slot's descriptor in step. Input slots also
 * publish a thru list, which the manager's receive path reads to relay messages.
 */
#include "midi/MidiManagerDev.h"

#include "base/TIniFile.h"
#include "midi/MidiAliasManager.h"
#include "midi/MidiDevice.h"
#include "midi/MidiDeviceDescriptor.h"
#include "midi/MidiDeviceFactory.h"
#include "midi/MidiManager.h"
#include "midi/MidiManagerSettings.h"
#include "midi/MidiRouter.h"

namespace {

// Gives the slot a descriptor of its own in either case, so the slot's methods use descriptor_
// without a null check.
std::unique_ptr<MidiDeviceDescriptor> cloneOrDefault(const MidiDeviceDescriptor* descriptor) {
  if (descriptor == nullptr) return std::make_unique<MidiDeviceDescriptor>();
  return std::unique_ptr<MidiDeviceDescriptor>(descriptor->Clone());
}

// Stops an input, closes the device; errors are dropped because the caller
// is getting rid of the object or closing it without notices.
void closeIgnoringErrors(TMidiDeviceBase* device) {
  if (device == nullptr) return;
  try {
    if (auto* input = dynamic_cast<TMidiInputBase*>(device); input != nullptr && device->IsOpen()) {
      input->Stop();
    }
  } catch (const Exception&) {
  }
  // Closing has its own try block, so an input whose Stop throws is still closed.
  try {
    device->Close();
  } catch (const Exception&) {
  }
}

}  // namespace

// ---- MidiManagerDev

MidiManagerDev::MidiManagerDev(const MidiDeviceDescriptor* descriptor, int32_t index,
                               MidiManager* owner)
    : index_(index), descriptor_(cloneOrDefault(descriptor)), owner_(owner) {}

MidiManagerDev::MidiManagerDev(int32_t index, MidiManager* owner)
    : MidiManagerDev(nullptr, index, owner) {}

MidiManagerDev::MidiManagerDev(uint32_t typeCode, bool isInput, const std::string& name,
                               int32_t index, MidiManager* owner)
    : MidiManagerDev(nullptr, index, owner) {
  // The delegated constructor has already set owner_, which this call needs to look up the
  // factory.
  SetDescriptor(typeCode, isInput, name);
}

// The device is deleted at once, without passing through the read domain, so no send or receive
// may still be using it when the slot is destroyed.
MidiManagerDev::~MidiManagerDev() {
  TMidiDeviceBase* device = device_.exchange(nullptr);
  closeIgnoringErrors(device);
  delete device;
}

// The device object and the last error are not copied; this slot keeps its own device, which
// SetDescriptor updates or disposes of depending on the type.
void MidiManagerDev::AssignFrom(const MidiManagerDev& other) {
  if (&other == this) return;
  index_ = other.index_;
  SetDescriptor(other.descriptor_.get());
  SetPending(other.IsPending());
  SetExists(other.Exists());
  aliases_.AssignFrom(other.aliases_);
  secondText_ = other.secondText_;
  SetSeen(false);
}

std::string MidiManagerDev::GetName() const { return descriptor_->GetName(); }

uint32_t MidiManagerDev::GetType() const { return descriptor_->GetType(); }

bool MidiManagerDev::IsOpen() const {
  // Loaded once, so the null check and the call see the same object even if the slot is emptied in
  // between.
  TMidiDeviceBase* device = device_.load();
  return device != nullptr && device->IsOpen();
}

int32_t MidiManagerDev::GetIndex() const { return index_; }

TMidiDeviceBase* MidiManagerDev::GetDev() {
  if (device_.load() == nullptr) CreateDevice();
  return device_.load();
}

void MidiManagerDev::SetDescriptor(const MidiDeviceDescriptor* descriptor) {
  if (descriptor == nullptr) return;
  if (!descriptor_->IsEqual(descriptor)) descriptor_.reset(descriptor->Clone());
  TMidiDeviceBase* device = device_.load();
  if (device == nullptr) return;
  // A device of the same type is kept and always takes the slot's descriptor, even when that was
  // equal and not cloned again.
  if (device->GetDescriptor()->GetType() == descriptor_->GetType()) {
    device->SetDescriptor(descriptor_.get());
  } else {
    // Cleared before disposal, so no new send can fetch the old device; the slot then stays empty
    // until GetDev or an install fills it.
    device_.store(nullptr);
    DisposeDevice(device);
  }
}

void MidiManagerDev::SetDescriptor(uint32_t typeCode, bool isInput, const std::string& name) {
  MidiDeviceFactory* factory = owner_ != nullptr ? owner_->GetFactory(typeCode) : nullptr;
  descriptor_ = std::make_unique<MidiDeviceDescriptor>(factory, isInput, -1, name, "", "", "");
}

void MidiManagerDev::InvalidateDescriptorIdentity() { descriptor_->InvalidateSerialAndInterface(); }

// The old device is disposed of first, so the argument must not be the device already in this
// slot. Null just empties the slot.
void MidiManagerDev::ReplaceDevice(TMidiDeviceBase* device) {
  DisposeDevice(device_.exchange(nullptr));
  if (device != nullptr) InstallDevice(device);
}

// The device is neither closed nor retired, so it can move to another slot while open.
TMidiDeviceBase* MidiManagerDev::DetachDevice() { return device_.exchange(nullptr); }

void MidiManagerDev::InstallDevice(TMidiDeviceBase* device) {
  if (device == nullptr) return;
  device->SetSlot(this);
  device->SetManagerIndex(index_);
  device_.store(device);
  // Must follow the store, because SetDescriptor works on the device in device_. If the device's
  // type differs from the slot's, it is disposed of here and the slot ends up empty.
  SetDescriptor(descriptor_.get());
}

// The closed device stays in the slot, so its pointer remains valid for readers.
void MidiManagerDev::CloseDeviceQuietly() { closeIgnoringErrors(device_.load()); }

// The caller must already have taken the pointer out of device_; otherwise readers could still
// fetch an object due for deletion.
void MidiManagerDev::DisposeDevice(TMidiDeviceBase* device) {
  if (device == nullptr) return;
  // Closed now, so that an input stops delivering; deleted once no send that
  // may have fetched it is still running.
  closeIgnoringErrors(device);
  if (owner_ != nullptr) {
    owner_->GetReadDomain().RetireObject(device);
  } else {
    delete device;
  }
}

// ---- MMDevIn

MMDevIn::MMDevIn(const MidiDeviceDescriptor* descriptor, int32_t index, MidiManager* owner)
    : MidiManagerDev(descriptor, index, owner),
      thruList_(owner != nullptr ? owner->GetReadDomain() : ownDomain_) {}

MMDevIn::MMDevIn(int32_t index, MidiManager* owner) : MMDevIn(nullptr, index, owner) {}

// Without an owner the thru list uses the slot's own domain, which is declared before the list and
// so is constructed by then.
MMDevIn::MMDevIn(uint32_t typeCode, const std::string& name, int32_t index, MidiManager* owner)
    : MidiManagerDev(typeCode, true, name, index, owner),
      thruList_(owner != nullptr ? owner->GetReadDomain() : ownDomain_) {}

void MMDevIn::RebuildAliasList() {
  if (!Exists() || !TMidiAliasManager::IsInstanceAllocated()) return;
  TMidiAliasManager::instance()->FillAliasListByDevice(GetName(), aliasMidiIn, aliases_);
  for (int32_t i = 0; i < aliases_.getCount(); ++i) {
    // For output aliases the send paths use UserID as the index into the manager's outputs and
    // skip -1, so it has to match the slot index.
    aliases_[i]->UserID = index_;
    aliases_[i]->DeviceType = GetType();
  }
}

void MMDevIn::CreateDevice() {
  // The old device goes before the new one is made, so if the factory throws or returns null the
  // slot is left empty.
  DisposeDevice(device_.exchange(nullptr));
  TMidiInputBase* input = descriptor_->CreateInputDevice();
  if (input == nullptr) return;
  input->SetSlot(this);
  input->SetManagerIndex(index_);
  input->SetDataListener(GetOwner());
  input->SetActiveSensing(GetActiveSensing());
  input->SetTimingClock(GetTimingClock());
  // device_ is still null here, so this only updates the slot's descriptor from the one the new
  // device reports.
  SetDescriptor(input->GetDescriptor());
  // Stored last, so other threads see the device only once its index, listener and pass flags are
  // set.
  device_.store(input);
}

void MMDevIn::loadFromIniFile(const TIniFile& ini, int n) {
  const std::string options = ini.ReadString(kMidiInSection, "Options" + std::to_string(n), "");
  // Any character other than T turns the flag off, and a missing one leaves it unchanged: "TF"
  // passes active sensing and blocks the clock, while "F" blocks active sensing and keeps the
  // clock setting.
  if (!options.empty()) SetActiveSensing(options[0] == 'T');
  if (options.size() >= 2) SetTimingClock(options[1] == 'T');
  SetPending(true);
}

void MMDevIn::saveToIniFile(TIniFile& ini, int n) const {
  ini.WriteString(kMidiInSection, "Name" + std::to_string(n), GetName());
  ini.WriteString(kMidiInSection, "Options" + std::to_string(n),
                  MidiInOptionText(GetActiveSensing(), GetTimingClock(), GetType()));
}

void MMDevIn::AssignFrom(const MidiManagerDev& other) {
  // Picks the copy by the source's real type; a source that is not an input slot gives only the
  // common part.
  if (const auto* input = dynamic_cast<const MMDevIn*>(&other)) {
    AssignFrom(*input);
  } else {
    MidiManagerDev::AssignFrom(other);
  }
}

void MMDevIn::AssignFrom(const MMDevIn& other) {
  if (&other == this) return;
  MidiManagerDev::AssignFrom(static_cast<const MidiManagerDev&>(other));
  auto copy = std::make_unique<TMidiAliasList>();
  {
    // The source list is read under its own slot's domain, which may differ from the one this slot
    // publishes to.
    YRcuDomain::ReadGuard guard(other.thruList_.GetDomain());
    copy->AssignFrom(other.thruList_.Get(guard));
  }
  thruList_.Publish(std::move(copy));
  SetTimingClock(other.GetTimingClock());
  SetActiveSensing(other.GetActiveSensing());
}

// Looks up routes by slot index, the number RebuildAliasList writes into UserID. Without a router
// an empty list is published, which stops relaying; a slot whose device is absent keeps its old
// list.
void MMDevIn::RebuildThruList() {
  if (!Exists()) return;
  auto list = std::make_unique<TMidiAliasList>();
  if (TMidiRouter::IsInstanceAllocated()) {
    TMidiRouter::instance()->GetRoutes().GetOutAliasesByInUserID(index_, *list);
  }
  thruList_.Publish(std::move(list));
}

void MMDevIn::SetTimingClock(bool pass) {
  // An unchanged value never reaches the device, which is why CreateDevice passes both flags to a
  // new input itself.
  if (timingClock_.exchange(pass) == pass) return;
  if (TMidiInputBase* input = GetInput()) input->SetTimingClock(pass);
}

void MMDevIn::SetActiveSensing(bool pass) {
  if (activeSensing_.exchange(pass) == pass) return;
  if (TMidiInputBase* input = GetInput()) input->SetActiveSensing(pass);
}

// The cast is unchecked, so only input devices may be installed in this slot.
TMidiInputBase* MMDevIn::GetInput() const { return static_cast<TMidiInputBase*>(device_.load()); }

// ---- MMDevOut

MMDevOut::MMDevOut(const MidiDeviceDescriptor* descriptor, int32_t index, MidiManager* owner)
    : MidiManagerDev(descriptor, index, owner) {}

MMDevOut::MMDevOut(int32_t index, MidiManager* owner) : MMDevOut(nullptr, index, owner) {}

MMDevOut::MMDevOut(uint32_t typeCode, const std::string& name, int32_t index, MidiManager* owner)
    : MidiManagerDev(typeCode, false, name, index, owner) {}

void MMDevOut::RebuildAliasList() {
  if (!Exists() || !TMidiAliasManager::IsInstanceAllocated()) return;
  TMidiAliasManager::instance()->FillAliasListByDevice(GetName(), aliasMidiOut, aliases_);
  for (int32_t i = 0; i < aliases_.getCount(); ++i) {
    aliases_[i]->UserID = index_;
    aliases_[i]->DeviceType = GetType();
  }
}

// Follows the same order as the input slot: the old device is removed first and the new one stored
// last, once its index is set, so a send finds either no device or a prepared one.
void MMDevOut::CreateDevice() {
  DisposeDevice(device_.exchange(nullptr));
  TMidiOutputBase* output = descriptor_->CreateOutputDevice();
  if (output == nullptr) return;
  output->SetSlot(this);
  output->SetManagerIndex(index_);
  SetDescriptor(output->GetDescriptor());
  device_.store(output);
}

// Output options are written but not read back; loading only marks the slot pending.
void MMDevOut::loadFromIniFile(const TIniFile& /*ini*/, int /*n*/) { SetPending(true); }

void MMDevOut::saveToIniFile(TIniFile& ini, int n) const {
  ini.WriteString(kMidiOutSection, "Name" + std::to_string(n), GetName());
  ini.WriteString(kMidiOutSection, "Options" + std::to_string(n), MidiOutOptionText(GetType()));
}

void MMDevOut::AssignFrom(const MidiManagerDev& other) {
  if (const auto* output = dynamic_cast<const MMDevOut*>(&other)) {
    AssignFrom(*output);
  } else {
    MidiManagerDev::AssignFrom(other);
  }
}

void MMDevOut::AssignFrom(const MMDevOut& other) {
  // The qualified call runs the base version directly; a virtual call would come back here through
  // the dynamic_cast overload without end.
  MidiManagerDev::AssignFrom(static_cast<const MidiManagerDev&>(other));
}

// Returns null while the slot is empty, which the send paths check before use; the unchecked cast
// relies on only outputs being installed here.
TMidiOutputBase* MMDevOut::GetOutput() const {
  return static_cast<TMidiOutputBase*>(device_.load());
}
