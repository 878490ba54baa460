/*
 * Keeps the descriptors in a map keyed by type code and answers lookups by the leading characters
 * of an action string. Registration normalises a descriptor first, so later readers can use its
 * type and properties without looking at its size again. Creation needs a registered class,
 * whereas a type query can fall back on a fixed table.
 */
#include "engine/TransActionRegistry.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string_view>

#include "engine/TransAction.h"

namespace {

constexpr size_t kMagicLength = 4;

// Byte offsets of the fields in the descriptor's packed layout.
constexpr int32_t kMinimumSize = 12;  // size, magic and CreateProc
constexpr int32_t kTypeOffset = 12;
constexpr int32_t kPropertiesOffset = 16;

// Ordered by byte-wise comparison of the codes (std::string compares as
// unsigned bytes).
using Registry = std::map<std::string, TTransActionDescriptor, std::less<>>;

Registry& transActions() {
  static Registry registry;
  return registry;
}

// The part of a 4-byte field at offset that size covers, as the low-order
// bytes of the value; 0 when size ends before the field.
int32_t coveredPart(int32_t value, int32_t offset, int32_t size) {
  // For the type at offset 12, a size of 14 covers 2 bytes, so the mask is 0xFFFF and the upper
  // half is dropped; a size of 12 covers none and gives 0. Four bytes return early because
  // shifting a 32-bit value by 32 is undefined.
  const int32_t bytes = std::clamp(size - offset, 0, 4);
  if (bytes == 4) return value;
  const uint32_t mask = (uint32_t{1} << (8 * bytes)) - 1;
  return static_cast<int32_t>(static_cast<uint32_t>(value) & mask);
}

// The view points into actionString and is valid only while that string lives. An empty or short
// string yields a shorter view, not an error.
std::string_view magicOf(const std::string& actionString) {
  return std::string_view(actionString).substr(0, kMagicLength);
}

}  // namespace

void RegisterTransAction(const TTransActionDescriptor& descriptor) {
  if (descriptor.size < kMinimumSize) return;
  if (descriptor.magic == nullptr || descriptor.CreateProc == nullptr) return;
  const int32_t size = std::min(descriptor.size, TransActionDescriptorSize);

  TTransActionDescriptor record{};
  record.size = descriptor.size;
  record.magic = descriptor.magic;
  record.CreateProc = descriptor.CreateProc;
  record.type = static_cast<TTransType>(coveredPart(descriptor.type, kTypeOffset, size));
  record.properties = coveredPart(descriptor.properties, kPropertiesOffset, size);
  // The key is the whole code, but lookups use at most kMagicLength characters, so a longer code
  // would never be found.
  transActions().insert_or_assign(std::string(descriptor.magic), record);
}

TTransAction* CreateTransAction(const std::string& actionString, int incoming) {
  const Registry& registry = transActions();
  // The map's transparent comparator lets the view be looked up without building a std::string.
  const auto found = registry.find(magicOf(actionString));
  if (found == registry.end()) return nullptr;
  // Holding the action here frees it if init throws; a CreateProc that returns null skips init and
  // passes the null on.
  std::unique_ptr<TTransAction> action(found->second.CreateProc(incoming));
  if (action) action->init();
  return action.release();
}

TTransType getTransActionTypeFromMagic(const std::string& actionString) {
  const std::string_view magic = magicOf(actionString);
  const Registry& registry = transActions();
  const auto found = registry.find(magic);
  // A registered descriptor wins over the table below, even when its type is 0.
  if (found != registry.end()) return found->second.type;

  static constexpr struct {
    std::string_view magic;
    TTransType type;
  } kKnownCodes[] = {
      {"EnDi", ttSpecial},   {"None", ttNone},      {"Pres", ttPresetChange}, {"MID1", ttMidi},
      {"Tim0", ttTimer},     {"KAM1", ttKeystroke}, {"KAM2", ttKeystroke},    {"KSQ1", ttKeystroke},
      {"Key ", ttKeystroke}, {"TAB:", ttTablet},    {"Img1", ttImage},        {"ExF1", ttExecute},
      {"Mse1", ttMouse},     {"SMsg", ttWMMessage}, {"Scrn", ttScreen},
  };
  // The comparison is on the whole view, so a shortened code such as "MID" matches no entry.
  for (const auto& known : kKnownCodes) {
    if (known.magic == magic) return known.type;
  }
  return ttUnknown;
}

void getInstalledTransActionTypes(TTransType* incomingTypes, int& incomingCount,
                                  TTransType* outgoingTypes, int& outgoingCount) {
  incomingCount = 0;
  outgoingCount = 0;
  const auto append = [](TTransType type, TTransType* types, int& count) {
    // The count is both the number of types stored and the next free index. If "KAM1" and "KAM2"
    // are both registered as ttKeystroke, the second finds the first's entry and adds nothing.
    if (types != nullptr && !typeExistsInArray(type, types, count)) types[count++] = type;
  };
  for (const auto& [magic, descriptor] : transActions()) {
    // The two bits are tested independently, so a class with both appears in both lists.
    if (descriptor.properties & TransActionIncomingProperty) {
      append(descriptor.type, incomingTypes, incomingCount);
    }
    if (descriptor.properties & TransActionOutgoingProperty) {
      append(descriptor.type, outgoingTypes, outgoingCount);
    }
  }
}

int typeExistsInArray(TTransType type, const TTransType* types, int count) {
  if (types == nullptr) return 0;
  // A count of 0 or less reads no element and gives 0.
  for (int i = 0; i < count; ++i) {
    if (types[i] == type) return 1;
  }
  return 0;
}
