// MidiDeviceDescriptor: the identity of one MIDI device of one factory and
// direction, as a value object. Slots, factory caches and device objects
// each own their own copies and exchange them through Clone and AssignFrom.
// The factory pointer is not owned; a descriptor built from a name alone has
// none, gives type code 0 and yields no device.
//
// Threads: a descriptor is not locked; its owner guards it.
#pragma once

#include <cstdint>
#include <string>

class MidiDeviceFactory;
class TMidiDeviceBase;
class TMidiInputBase;
class TMidiOutputBase;

class MidiDeviceDescriptor {
 public:
  // No factory, output, index 0, every text empty, counter 0.
  MidiDeviceDescriptor();
  // Counter 0 and an empty second name.
  MidiDeviceDescriptor(MidiDeviceFactory* factory, bool input, int32_t index,
                       const std::string& name, const std::string& serialId,
                       const std::string& interfaceId, const std::string& publicName);
  MidiDeviceDescriptor& operator=(const MidiDeviceDescriptor&) = delete;

  // Copies every field of other.
  virtual void AssignFrom(const MidiDeviceDescriptor& other);
  virtual ~MidiDeviceDescriptor();
  // A new descriptor with every field copied; the caller owns it.
  virtual MidiDeviceDescriptor* Clone() const;
  // The identity test: the same factory (when both have one), direction,
  // name and second name (bytes); then, when this descriptor's serial id and
  // interface id are both empty, the same duplicate counter, otherwise the
  // same serial id and interface id ignoring ASCII case. False for null.
  virtual bool Matches(const MidiDeviceDescriptor* other) const;
  // Every field equal (texts byte for byte), the factory pointer included.
  // False for null.
  virtual bool IsEqual(const MidiDeviceDescriptor* other) const;

  // The name shown, stored in the settings and matched by the MIDI manager:
  // the name, followed by " (counter)" when the duplicate counter is above 1.
  std::string GetName() const;
  // The factory's type code, 0 without a factory.
  uint32_t GetType() const;
  // The factory's type name for this direction, empty without a factory.
  std::string GetTypeName() const;

  // New device objects from the factory (the caller owns them); null without
  // a factory, for the other direction, or when the factory makes none.
  TMidiDeviceBase* CreateDevice() const;
  TMidiInputBase* CreateInputDevice() const;
  TMidiOutputBase* CreateOutputDevice() const;

  // Empties the serial id and the interface id, so that the descriptor no
  // longer matches the device it came from.
  void InvalidateSerialAndInterface();

  MidiDeviceFactory* GetFactory() const { return factory_; }
  bool IsInput() const { return input_; }
  // Position in the factory's list of that direction when it was made; -1
  // for a descriptor built from a name.
  int32_t GetIndex() const { return index_; }
  // The name as the factory reports it, without the duplicate counter.
  const std::string& GetBaseName() const { return name_; }
  // 0 or 1 for a unique name; 2, 3 ... for the second, third ... device of
  // one factory and direction with the same name.
  int32_t GetDuplicateCounter() const { return duplicateCounter_; }
  const std::string& GetInterfaceId() const { return interfaceId_; }
  const std::string& GetSerialId() const { return serialId_; }
  // The name under which other programs see the device (virtual ports).
  const std::string& GetPublicName() const { return publicName_; }

 protected:
  MidiDeviceDescriptor(const MidiDeviceDescriptor& other) = default;

 private:
  // The factory numbers equal names and renames twins in its cache.
  friend class MidiDeviceFactory;

  MidiDeviceFactory* factory_ = nullptr;
  bool input_ = false;
  int32_t index_ = 0;
  std::string name_;
  std::string secondName_;
  int32_t duplicateCounter_ = 0;
  std::string interfaceId_;
  std::string serialId_;
  std::string publicName_;
};
