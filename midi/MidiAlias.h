// MIDI aliases: named, persistent references to MIDI ports, and the
// non-owning alias lists that actions, presets, the project, routes and the
// MIDI manager's device slots hold.
//
// Ownership: every alias is owned by TMidiAliasManager (midi/MidiAliasManager.h)
// and lives as long as it does; a TMidiAliasList only points at aliases.
// Removing an alias sets its type to aliasNone; the object stays.
//
// Threads: the fields of an alias are each safe to read and write from any
// thread (the numbers are atomics, the two texts guard themselves), because
// Java threads rename and remove aliases while refresh and MIDI threads read
// them. A TMidiAliasList itself takes no lock: its holder guards it (the
// project lists by the project lock, the manager's slot lists by the manager).
//
// Errors: creating an alias, or giving one a new name or device name, with a
// text that holds CR, LF or NUL throws `Exception` (such a text would break
// the settings and project files it is written to). `ImportFromString` throws
// `Exception` for a malformed or such a name, `TMidiAliasList::GetAlias` for
// an index out of range; the rest does not throw.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "base/YList.h"
#include "primitives/YMutex.h"

class TIniFile;

// The stored forms' names, here alone: a second copy that drifted would
// stop old settings and project files from loading. The settings section of
// the aliases, and the start of a stored alias list.
inline constexpr char SECTION_ALIAS[] = "MIDI.alias";
inline constexpr char MidiAliasMagic[] = "MIDA";

enum TAliasType : int32_t {
  aliasNone = 0,
  aliasMidiIn = 1,
  aliasMidiOut = 2,
  aliasSerialPort = 3,
};

// "None", "MIDI IN", "MIDI OUT", "Serial Port" (localised); "" for any
// other value.
std::string GetAliasTypeDisplayString(TAliasType type);

// True when the name is not empty and holds no double quote.
bool IsLegalMidiAliasName(const std::string& name);

// True when the text holds no CR, LF or NUL byte, so that it can be written
// as one INI value.
bool IsIniSafeMidiName(const std::string& text);
// Throws `Exception` naming what (for example "MIDI alias name") when the
// text is not IsIniSafeMidiName.
void CheckIniSafeMidiName(const std::string& text, const char* what);

// A text field that other threads may read while one thread replaces it:
// every read copies the text under the field's own lock.
class TAliasText {
 public:
  TAliasText() = default;
  explicit TAliasText(std::string text) : text_(std::move(text)) {}
  TAliasText(const TAliasText&) = delete;
  TAliasText& operator=(const TAliasText&) = delete;

  TAliasText& operator=(const std::string& text);
  std::string Get() const;
  operator std::string() const { return Get(); }
  bool empty() const;

  friend bool operator==(const TAliasText& text, const std::string& other) {
    return text.Get() == other;
  }

 private:
  mutable YMutex lock_;
  std::string text_ Y_GUARDED_BY(lock_);
};

class TMidiAlias {
 public:
  // User id -1, device type 0, not used in the project. Throws `Exception`
  // when the name or the device name holds CR, LF or NUL.
  TMidiAlias(const std::string& name, const std::string& deviceName, TAliasType type);
  // Type aliasNone, then type and device read from entry n of the
  // "MIDI.alias" section (loadFromIniFile). Throws `Exception` when the name
  // holds CR, LF or NUL.
  TMidiAlias(const std::string& name, const TIniFile& ini, int n);
  TMidiAlias(const TMidiAlias&) = delete;
  TMidiAlias& operator=(const TMidiAlias&) = delete;
  virtual ~TMidiAlias();

  // Same type and the same name ignoring ASCII case.
  bool SameAs(const std::string& name, TAliasType type) const;

  // "Name"+n = the name; "Device"+n = type, ":", device name (1:USB Keys).
  void saveToIniFile(TIniFile& ini, int n) const;
  // Reads "Device"+n: "<0..3>:<device>" sets type and device name; any other
  // value (or one holding CR, LF or NUL) gives aliasNone and an empty device.
  void loadFromIniFile(const TIniFile& ini, int n);

  std::atomic<TAliasType> Type;
  TAliasText Name;        // unique per type, compared ignoring ASCII case
  TAliasText DeviceName;  // the assigned device; may be empty
  std::atomic<int> UsedInProject;
  // Resolved device slot index, -1 when unresolved; set by the MIDI manager.
  std::atomic<int32_t> UserID;
  // Four-character type code of the resolved device, 0 when unresolved.
  std::atomic<uint32_t> DeviceType;
};

// A list of alias pointers that never owns them. Add ignores null and an
// alias already present.
class TMidiAliasList : public YList<TMidiAlias*> {
 public:
  TMidiAliasList() = default;

  virtual void Add(TMidiAlias* alias);
  // Grows the capacity to the sum first, then adds each alias not yet
  // present, in order.
  void Add(const TMidiAliasList& other);
  // Clear, then Add(other).
  void AssignFrom(const TMidiAliasList& other);

  // The index must be in range (throws `Exception` otherwise).
  TMidiAlias* GetAlias(int32_t index) const;
  int32_t GetCountOfType(TAliasType type) const;
  // First alias of any type with that name ignoring case; null if none.
  TMidiAlias* GetAliasByName(const std::string& name) const;
  TMidiAlias* GetAliasByNameAndType(const std::string& name, TAliasType type) const;
  bool Exists(const std::string& name, TAliasType type) const;
  // Any alias whose device type equals the code.
  bool ContainsMidiManagerDevType(uint32_t typeCode) const;
  // Any alias whose user id equals the index.
  bool ContainsMidiManagerDevIndex(int32_t index) const;

  // Names of the aliases not of type aliasNone joined by ", "; a name with a
  // comma is put in double quotes.
  std::string getCommaSeparatedString() const;
  // "MIDA", the count of aliases of that type as 4 hex digits, then each of
  // their names length-prefixed (EncodeStringForIniFile).
  std::string ExportToString(TAliasType type) const;
  // Clears the list and reads the "MIDA" form at the 0-based position; each
  // name is resolved through TMidiAliasManager::GetAliasByName (created when
  // missing, marked used in the project). Returns the characters consumed:
  // 0 when "MIDA" is not at the position, else 8 plus the names read.
  // Throws `Exception` "illegal ini format" for a malformed name field, and
  // `Exception` for a name holding CR, LF or NUL (the list then holds the
  // names read before it).
  int ImportFromString(const std::string& text, int position, TAliasType type);
};

// Throws what TMidiAliasList::ImportFromString would throw for the text at
// the 0-based position (a malformed name field, a name holding CR, LF or
// NUL), without resolving or creating any alias; returns for a text that it
// reads, also one without "MIDA" there.
void CheckAliasListString(const std::string& text, int position);

// Told that aliases were added, renamed, reassigned or removed, or that the
// settings were loaded. Called on the thread that made the change, with no
// lock of the alias manager held, in registration order. Implemented by the
// MIDI manager and the route table; never deleted through this interface.
class TMidiAliasChangeListener {
 public:
  virtual void OnMidiAliasListChanged() = 0;

 protected:
  ~TMidiAliasChangeListener() = default;
};
