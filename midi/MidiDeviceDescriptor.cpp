/*
 * Holds what identifies a MIDI device and compares, copies and names it, passing the creation of
 * device objects on to the factory it points to. Two comparisons serve different ends: Matches
 * asks whether two descriptors mean the same device, while IsEqual asks whether anything at all
 * differs, which TMidiDeviceBase uses to decide on replacing its copy.
 */
#include "midi/MidiDeviceDescriptor.h"

#include "base/UString.h"
#include "midi/MidiDeviceFactory.h"

MidiDeviceDescriptor::MidiDeviceDescriptor() = default;

MidiDeviceDescriptor::MidiDeviceDescriptor(MidiDeviceFactory* factory, bool input, int32_t index,
                                           const std::string& name, const std::string& serialId,
                                           const std::string& interfaceId,
                                           const std::string& publicName)
    : factory_(factory),
      input_(input),
      index_(index),
      name_(name),
      interfaceId_(interfaceId),
      serialId_(serialId),
      publicName_(publicName) {}

MidiDeviceDescriptor::~MidiDeviceDescriptor() = default;

// A new field must be added here and in IsEqual by hand; Clone picks it up through the defaulted
// copy constructor.
void MidiDeviceDescriptor::AssignFrom(const MidiDeviceDescriptor& other) {
  if (&other == this) return;
  factory_ = other.factory_;
  input_ = other.input_;
  index_ = other.index_;
  name_ = other.name_;
  secondName_ = other.secondName_;
  duplicateCounter_ = other.duplicateCounter_;
  interfaceId_ = other.interfaceId_;
  serialId_ = other.serialId_;
  publicName_ = other.publicName_;
}

MidiDeviceDescriptor* MidiDeviceDescriptor::Clone() const {
  return new MidiDeviceDescriptor(*this);
}

// Index and public name are left out, so a device that moved from position 2 to 1 in the list
// still matches.
bool MidiDeviceDescriptor::Matches(const MidiDeviceDescriptor* other) const {
  if (other == nullptr) return false;
  // A descriptor without a factory can match a device of any factory.
  if (factory_ != nullptr && other->factory_ != nullptr && factory_ != other->factory_) {
    return false;
  }
  if (input_ != other->input_) return false;
  if (name_ != other->name_ || secondName_ != other->secondName_) return false;
  // Only this side's ids choose the test, so the order of the operands matters: with empty ids
  // here and serial "A1" there the counters decide, but called the other way round the ids are
  // compared and differ. One filled id is enough to leave the counter out.
  if (serialId_.empty() && interfaceId_.empty()) {
    return duplicateCounter_ == other->duplicateCounter_;
  }
  return CompareText(serialId_, other->serialId_) == 0 &&
         CompareText(interfaceId_, other->interfaceId_) == 0;
}

bool MidiDeviceDescriptor::IsEqual(const MidiDeviceDescriptor* other) const {
  if (other == nullptr || factory_ != other->factory_) return false;
  return input_ == other->input_ && duplicateCounter_ == other->duplicateCounter_ &&
         index_ == other->index_ && name_ == other->name_ && secondName_ == other->secondName_ &&
         serialId_ == other->serialId_ && publicName_ == other->publicName_ &&
         interfaceId_ == other->interfaceId_;
}

std::string MidiDeviceDescriptor::GetName() const {
  // "Piano" with counter 0 or 1 stays "Piano"; with counter 2 it becomes "Piano (2)".
  if (duplicateCounter_ <= 1) return name_;
  return name_ + " (" + UString::FromInt(duplicateCounter_) + ")";
}

uint32_t MidiDeviceDescriptor::GetType() const {
  return factory_ != nullptr ? factory_->GetType() : 0;
}

std::string MidiDeviceDescriptor::GetTypeName() const {
  return factory_ != nullptr ? factory_->GetTypeName(input_) : std::string();
}

TMidiDeviceBase* MidiDeviceDescriptor::CreateDevice() const {
  return factory_ != nullptr ? factory_->CreateDevice(this) : nullptr;
}

TMidiInputBase* MidiDeviceDescriptor::CreateInputDevice() const {
  // The direction is checked here, so the factory is not asked for an input from an output
  // descriptor.
  if (!input_ || factory_ == nullptr) return nullptr;
  return factory_->CreateInputDevice(this);
}

TMidiOutputBase* MidiDeviceDescriptor::CreateOutputDevice() const {
  if (input_ || factory_ == nullptr) return nullptr;
  return factory_->CreateOutputDevice(this);
}

void MidiDeviceDescriptor::InvalidateSerialAndInterface() {
  serialId_.clear();
  interfaceId_.clear();
}
