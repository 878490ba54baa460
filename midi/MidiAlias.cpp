/*
 * Holds MIDI aliases, each a name, a device name and a type, and converts them and lists of them
 * to INI text and back. An alias is stored under numbered keys; a list becomes a magic, a
 * four-digit hexadecimal count and the encoded names, and reading it asks TMidiAliasManager for
 * the alias of each name. Line breaks and NUL would break the INI text, so names holding them are
 * refused with an exception when an alias is constructed or a list is read. A bad device value in
 * an INI file instead leaves the alias with type aliasNone and no device.
 */
#include "midi/MidiAlias.h"

#include <memory>

#include "base/Exception.h"
#include "base/TIniFile.h"
#include "base/UString.h"
#include "midi/MidiAliasManager.h"

namespace {

// The type prefix of a "Device"+n value: decimal digits naming 0 to 3.
bool parseAliasType(const std::string& digits, TAliasType& type) {
  if (digits.empty()) return false;
  int value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    // Testing after each digit rejects large numbers early and keeps the value from overflowing:
    // "12" fails at its second digit, while "03" gives 3.
    if (value > aliasSerialPort) return false;
  }
  // The type is written only on success, so the caller's default survives a bad prefix.
  type = static_cast<TAliasType>(value);
  return true;
}

bool hasListMagic(const std::string& text, int position) {
  return position >= 0 && static_cast<size_t>(position) + 4 <= text.size() &&
         text.compare(static_cast<size_t>(position), 4, MidiAliasMagic) == 0;
}

// The count of a list at the position (-1 when it is not hexadecimal, which
// reads no names); HexToIntPos counts from 1.
int listedNameCount(const std::string& text, int position) {
  // The count follows the four magic characters, at offset 4 of the list counted from 0, hence
  // position + 5 for a function that counts from 1.
  return HexToIntPos(text, position + 5, 4);
}

// Hands each name of the list at the position to take, in order; returns the
// position after the last name read. Throws for a malformed name field or a
// name holding CR, LF or NUL, before that name is taken.
template <typename Take>
int readListedNames(const std::string& text, int position, int count, Take&& take) {
  // The names begin after 8 characters, 4 of magic and 4 of count. The loop also ends with the
  // text, so a count larger than the names present does not read past it.
  int at = position + 8;
  for (int i = 0; i < count && static_cast<size_t>(at) < text.size(); ++i) {
    std::string name;
    at += DecodeStringFromIniFile(text, at, name);
    CheckIniSafeMidiName(name, "MIDI alias name");
    take(name);
  }
  return at;
}

}  // namespace

std::string GetAliasTypeDisplayString(TAliasType type) {
  // The texts are fetched once, on the first call, and are indexed by the type's number, so their
  // order must follow TAliasType.
  static const std::string texts[] = {
      UString::ResourceString("None"),
      UString::ResourceString("MIDI IN"),
      UString::ResourceString("MIDI OUT"),
      UString::ResourceString("Serial Port"),
  };
  if (type < aliasNone || type > aliasSerialPort) return std::string();
  return texts[type];
}

bool IsLegalMidiAliasName(const std::string& name) {
  return !name.empty() && name.find('"') == std::string::npos;
}

bool IsIniSafeMidiName(const std::string& text) {
  // The length 3 is given because the NUL in the literal would otherwise end the string and drop
  // out of the search.
  return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

void CheckIniSafeMidiName(const std::string& text, const char* what) {
  if (!IsIniSafeMidiName(text)) {
    throw Exception(std::string("Illegal ") + what +
                    ": line breaks and NUL characters are not allowed");
  }
}

// ---- TAliasText

TAliasText& TAliasText::operator=(const std::string& text) {
  // The copy is made before the lock is taken, and the old text, swapped into it, is freed after
  // the lock is released. Only the swap itself keeps readers waiting.
  std::string copy = text;
  YMutexLock guard(lock_);
  text_.swap(copy);
  return *this;
}

std::string TAliasText::Get() const {
  YMutexLock guard(lock_);
  return text_;
}

bool TAliasText::empty() const {
  YMutexLock guard(lock_);
  return text_.empty();
}

// ---- TMidiAlias

TMidiAlias::TMidiAlias(const std::string& name, const std::string& deviceName, TAliasType type)
    : Type(type), UsedInProject(0), UserID(-1), DeviceType(0) {
  CheckIniSafeMidiName(name, "MIDI alias name");
  CheckIniSafeMidiName(deviceName, "MIDI device name");
  Name = name;
  DeviceName = deviceName;
}

TMidiAlias::TMidiAlias(const std::string& name, const TIniFile& ini, int n)
    : Type(aliasNone), UsedInProject(0), UserID(-1), DeviceType(0) {
  CheckIniSafeMidiName(name, "MIDI alias name");
  Name = name;
  loadFromIniFile(ini, n);
}

TMidiAlias::~TMidiAlias() = default;

bool TMidiAlias::SameAs(const std::string& name, TAliasType type) const {
  return type == Type.load() && CompareText(name, Name.Get()) == 0;
}

void TMidiAlias::saveToIniFile(TIniFile& ini, int n) const {
  const std::string number = UString::FromInt(n);
  ini.WriteString(SECTION_ALIAS, "Name" + number, Name.Get());
  // Type 2 with the device "USB:1" is stored as "2:USB:1".
  ini.WriteString(SECTION_ALIAS, "Device" + number,
                  UString::FromInt(static_cast<int>(Type.load())) + ":" + DeviceName.Get());
}

void TMidiAlias::loadFromIniFile(const TIniFile& ini, int n) {
  const std::string value = ini.ReadString(SECTION_ALIAS, "Device" + UString::FromInt(n), "");
  TAliasType type = aliasNone;
  std::string device;
  const size_t colon = value.find(':');
  // The first colon ends the type, so a device name may contain colons: "2:USB:1" gives type 2 and
  // "USB:1". A value without a valid prefix leaves aliasNone and an empty device name.
  if (colon != std::string::npos && colon > 0 && parseAliasType(value.substr(0, colon), type)) {
    device = value.substr(colon + 1);
  }
  if (!IsIniSafeMidiName(device)) {
    type = aliasNone;
    device.clear();
  }
  Type = type;
  DeviceName = device;
}

// ---- TMidiAliasList

void TMidiAliasList::Add(TMidiAlias* alias) {
  // The same pointer is never added twice through here, but two different aliases with equal names
  // can both be listed.
  if (alias == nullptr || indexOf(alias) >= 0) return;
  add(alias);
}

void TMidiAliasList::Add(const TMidiAliasList& other) {
  if (&other == this) return;
  // The sum is an upper limit: aliases that are in both lists are skipped, so the final count may
  // be lower.
  const int32_t wanted = getCount() + other.getCount();
  if (wanted > getCapacity()) setCapacity(wanted, true);
  for (int32_t i = 0; i < other.getCount(); ++i) Add(other[i]);
}

void TMidiAliasList::AssignFrom(const TMidiAliasList& other) {
  // Without this test, clearing the list would also empty the source.
  if (&other == this) return;
  clear();
  Add(other);
}

TMidiAlias* TMidiAliasList::GetAlias(int32_t index) const { return (*this)[index]; }

int32_t TMidiAliasList::GetCountOfType(TAliasType type) const {
  int32_t count = 0;
  for (int32_t i = 0; i < count_; ++i) {
    if (items_[i]->Type == type) ++count;
  }
  return count;
}

TMidiAlias* TMidiAliasList::GetAliasByName(const std::string& name) const {
  for (int32_t i = 0; i < count_; ++i) {
    if (CompareText(items_[i]->Name.Get(), name) == 0) return items_[i];
  }
  return nullptr;
}

TMidiAlias* TMidiAliasList::GetAliasByNameAndType(const std::string& name, TAliasType type) const {
  for (int32_t i = 0; i < count_; ++i) {
    if (items_[i]->SameAs(name, type)) return items_[i];
  }
  return nullptr;
}

bool TMidiAliasList::Exists(const std::string& name, TAliasType type) const {
  return GetAliasByNameAndType(name, type) != nullptr;
}

bool TMidiAliasList::ContainsMidiManagerDevType(uint32_t typeCode) const {
  for (int32_t i = 0; i < count_; ++i) {
    if (items_[i]->DeviceType == typeCode) return true;
  }
  return false;
}

bool TMidiAliasList::ContainsMidiManagerDevIndex(int32_t index) const {
  for (int32_t i = 0; i < count_; ++i) {
    // A new alias has UserID -1, so asking for -1 finds any alias that has not been given another
    // index.
    if (items_[i]->UserID == index) return true;
  }
  return false;
}

std::string TMidiAliasList::getCommaSeparatedString() const {
  std::string text;
  for (int32_t i = 0; i < count_; ++i) {
    const TMidiAlias* alias = items_[i];
    if (alias->Type == aliasNone) continue;
    if (!text.empty()) text += ", ";
    const std::string name = alias->Name.Get();
    // Quotes keep a comma inside a name from looking like a separator: the names A and B,C give A,
    // "B,C".
    if (name.find(',') != std::string::npos) {
      text += '"' + name + '"';
    } else {
      text += name;
    }
  }
  return text;
}

std::string TMidiAliasList::ExportToString(TAliasType type) const {
  std::string names;
  int count = 0;
  for (int32_t i = 0; i < count_; ++i) {
    const TMidiAlias* alias = items_[i];
    if (alias->Type != type) continue;
    names += EncodeStringForIniFile(alias->Name.Get());
    ++count;
  }
  // The count stands before the names but is known only after the loop, since aliases of other
  // types are left out; hence the names are gathered first.
  return MidiAliasMagic + IntToHexLen(count, 4, 4) + names;
}

int TMidiAliasList::ImportFromString(const std::string& text, int position, TAliasType type) {
  // The old entries go even when the text turns out to hold no list, so a result of 0 comes with
  // an empty list.
  clear();
  if (!hasListMagic(text, position)) return 0;
  const int count = listedNameCount(text, position);
  if (count > getCapacity()) setCapacity(count, true);
  TMidiAliasManager* manager = TMidiAliasManager::instance();
  const int end = readListedNames(text, position, count, [&](const std::string& name) {
    // Add skips a null result and an alias already listed, so the list can end up shorter than the
    // count in the text. A bad name throws from here with the earlier names already added.
    Add(manager->GetAliasByName(name, type, true));
  });
  return end - position;
}

void CheckAliasListString(const std::string& text, int position) {
  if (!hasListMagic(text, position)) return;
  // The names are decoded and checked as in ImportFromString but then discarded, so a malformed
  // text throws before any list or the alias manager is touched. Text without the magic passes,
  // just as an import reads it as no list.
  readListedNames(text, position, listedNameCount(text, position), [](const std::string&) {});
}
