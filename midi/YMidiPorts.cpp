/*
 * Brings the number of virtual MIDI ports of a given name to a wanted count, and tells this
 * program's ports from others by their ID. SetVirtualMidiPortCount collects the matching ports
 * through GetPortsByBasePortID, then either removes from the end of that list or hands the
 * shortfall to addPorts, which finds an unused ID and name for each new port. Matching strips the
 * current or default prefixes first, so it depends on the settable name texts, the changeable
 * state kept here, which read and write reach under a lock. The ports live in the library and are
 * queried afresh on each call.
 */
#include "midi/YMidiPorts.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/DebugOutput.h"
#include "base/TStringList.h"
#include "base/UString.h"
#include "midi/EYMIDIError.h"
#include "midi/MidiMacFactory.h"
#include "midi/MidiManager.h"
#include "midi/YMidiFactory.h"
#include "primitives/YMutex.h"
#include "sys/midi/MidiService.h"

using ymidilib::ref_PYMIDI_PORT_INFO;
using ymidilib::YMIDI_PORT_INFO;

namespace {

// Looked up once during static initialisation, unlike the port name texts, which wait for their
// first use. The first %s takes the port name, the second the library's error text.
const std::string kProblemRemovingText =
    UString::ResourceString("Problem removing virtual MIDI port \"%s\":\r\n%s");
const std::string kUnableToAddText =
    UString::ResourceString("Unable to add virtual MIDI port \"%s\":\r\n%s");

// These serve twice: as the keys for the localised prefixes and, untranslated, as the fallback
// that removePrefixOrDefault strips.
constexpr const char* kDefaultInputPrefix = "From ";
constexpr const char* kDefaultOutputPrefix = "To ";

// The settable name texts, localised when first used.
struct PortNameTexts {
  YMutex mutex;
  std::string inputPrefix Y_GUARDED_BY(mutex) = UString::ResourceString(kDefaultInputPrefix);
  std::string outputPrefix Y_GUARDED_BY(mutex) = UString::ResourceString(kDefaultOutputPrefix);
  std::string inputSuffix Y_GUARDED_BY(mutex) = UString::ResourceString("Virtual In");
  std::string outputSuffix Y_GUARDED_BY(mutex) = UString::ResourceString("Virtual Out");
};

// The local static delays the localisation to the first call, and the language makes its
// construction safe when several threads arrive at once.
PortNameTexts& portNameTexts() {
  static PortNameTexts texts;
  return texts;
}

// The member pointer selects the text. The copy is made before the lock is released, so a caller
// holds no reference to a string that write may be changing.
std::string read(const std::string PortNameTexts::*text) {
  PortNameTexts& texts = portNameTexts();
  YMutexLock hold(texts.mutex);
  return texts.*text;
}

void write(std::string PortNameTexts::*text, const std::string& value) {
  PortNameTexts& texts = portNameTexts();
  YMutexLock hold(texts.mutex);
  texts.*text = value;
}

// Characters up to code 32 and the nine that system names or file names
// refuse.
template <typename Char>
bool isForbiddenInPortID(Char c) {
  constexpr std::string_view kForbidden = "'\\/:*?<>\"";
  // Where char is signed, a Latin-1 letter such as 0xE9 would be negative and pass as a control
  // character; unsigned it is 233 and stays.
  const auto code = static_cast<std::make_unsigned_t<Char>>(c);
  // The test against 128 must precede the narrowing: the wide character 0x13A would otherwise
  // shrink to 0x3A, the colon, and be removed.
  return code <= 32 ||
         (code < 128 && kForbidden.find(static_cast<char>(code)) != std::string_view::npos);
}

template <typename Text>
void removeForbidden(Text& id) {
  std::erase_if(id, [](auto c) { return isForbiddenInPortID(c); });
}

// Folds ASCII letters only, so the result does not depend on the locale.
wchar_t upCaseWide(wchar_t c) { return c >= L'a' && c <= L'z' ? c - L'a' + L'A' : c; }

bool sameIgnoringCase(const std::wstring& first, const std::wstring& second) {
  // The sizes must agree first, because this form of std::equal reads as many characters from the
  // second string as the first one has.
  return first.size() == second.size() &&
         std::equal(first.begin(), first.end(), second.begin(),
                    [](wchar_t a, wchar_t b) { return upCaseWide(a) == upCaseWide(b); });
}

// The name with the prefix removed when it begins with it (case-sensitive);
// otherwise, unless the current prefix is the default ignoring case, with
// the default prefix removed.
std::string removePrefixOrDefault(const std::string& name, const std::string& prefix,
                                  const std::string& defaultPrefix) {
  // An empty prefix would match any name and return it unchanged, which would keep the default
  // prefix from being tried.
  if (!prefix.empty() && StrStartsWith(name, prefix, false)) return name.substr(prefix.size());
  // With the current prefix "Von ", the name "From Synth" still becomes "Synth". With "from " it
  // stays whole, since that differs from the default only in case.
  if (CompareText(prefix, defaultPrefix) != 0 && StrStartsWith(name, defaultPrefix, false)) {
    return name.substr(defaultPrefix.size());
  }
  return name;
}

std::string portNameOf(const YMIDI_PORT_INFO& info) {
  if (info.inName != nullptr) return StringFrom(info.inName);
  return info.outName != nullptr ? StringFrom(info.outName) : std::string();
}

// Closes the open device of the MIDI manager with that internal name.
void closeDeviceNamed(MidiManager* manager, bool input, const std::string& name) {
  // A negative index means that no such device is known, and nothing is closed.
  const int index = manager->GetDevIndex(name, input, kMidiTypeVirtual, false);
  if (index >= 0) manager->Close(index, input, false, true);
}

// Closes the devices of the port, then removes it.
void removePort(const YMIDI_PORT_INFO& info) {
  // Asking first avoids calling for a manager just to close devices when none has been allocated.
  if (MidiManager::IsInstanceAllocated()) {
    MidiManager* manager = MidiManager::instance();
    // The directions cross over: the port's source, which carries the IN name, is what this
    // program writes to, so its device is an output of the manager. The destination below is
    // likewise an input. Both are closed before the removal, as the library has a result code for
    // a port that is still connected.
    if ((info.type & ymidilib::kYMIDIPortSource) != 0 && info.inName != nullptr) {
      closeDeviceNamed(manager, false,
                       YMIDIFactory::GetInternalNameFromPublicName(false, StringFrom(info.inName)));
    }
    if ((info.type & ymidilib::kYMIDIPortDestination) != 0 && info.outName != nullptr) {
      closeDeviceNamed(manager, true,
                       YMIDIFactory::GetInternalNameFromPublicName(true, StringFrom(info.outName)));
    }
  }
  const int32_t result = ymidilib::YMIDI_RemovePort(&info);
  if (result != ymidilib::kYMIDINoError) {
    EH_output(
        2, UString::FormatS2(kProblemRemovingText, portNameOf(info), YMIDI_GetErrorString(result))
               .c_str());
  }
}

// The names a new port's IN name must not take: the IN names of the ports
// given and the names of the MIDI service's inputs.
TStringList namesInUse(const YOwnedList<ref_PYMIDI_PORT_INFO*>& ports) {
  TStringList names;
  for (int32_t i = 0; i < ports.getCount(); ++i) {
    if (ports[i]->info->inName != nullptr) names.Add(StringFrom(ports[i]->info->inName));
  }
  MidiMacFactory* service = MidiMacFactory::instance();
  const auto sources = static_cast<int32_t>(sys::MIDIGetNumberOfSources());
  for (int32_t i = 0; i < sources; ++i) {
    // The descriptor is owned here and freed on each round; an input without one adds no name.
    const std::unique_ptr<MidiDeviceDescriptor> input(service->CreateDescriptor(true, i));
    if (input) names.Add(input->GetName());
  }
  return names;
}

bool addPorts(const YOwnedList<ref_PYMIDI_PORT_INFO*>& matching, const std::wstring& base,
              const std::string& name, int32_t count, bool numbered, bool prefixed) {
  // Gathered once before the loop, so each name added below must also be entered by hand.
  TStringList inUse = namesInUse(matching);
  const std::string inputPrefix = prefixed ? GetYMIDI_InputPortNamePrefix() : "";
  const std::string outputPrefix = prefixed ? GetYMIDI_OutputPortNamePrefix() : "";
  int32_t skipped = 0;
  for (int32_t n = 1; n <= count; ++n) {
    // Asked anew for each port, after the previous one was added, so that the previous ID already
    // counts as taken.
    const std::wstring id = YMIDI_GetAvailablePortID(base);
    bool numberIt = numbered;
    std::string baseText;
    for (;;) {
      // With numbering on and "From Synth 1" in use, n = 1 gives "Synth 1", skipped becomes 1 and
      // "Synth 2" is taken; n = 2 then goes straight to "Synth 3". With numbering off and the
      // plain name in use, the first new port also becomes "Synth 2". Only the IN name is checked.
      baseText = numberIt ? name + " " + std::to_string(n + skipped) : name;
      if (inUse.IndexOfIgnoreCase(inputPrefix + baseText) < 0) break;
      ++skipped;
      numberIt = true;
    }
    const std::string inName = inputPrefix + baseText;
    // The record holds bare pointers into id, wideIn and wideOut, so these strings must live until
    // YMIDI_AddPort has returned.
    const std::wstring wideIn = WStringFrom(inName);
    const std::wstring wideOut = WStringFrom(outputPrefix + baseText);
    YMIDI_PORT_INFO info{ymidilib::kYMIDIVersion,
                         ymidilib::kYMIDIPortSource | ymidilib::kYMIDIPortDestination,
                         id.c_str(),
                         wideIn.c_str(),
                         wideOut.c_str(),
                         0,
                         0};
    const int32_t result = ymidilib::YMIDI_AddPort(&info);
    if (result != ymidilib::kYMIDINoError) {
      EH_output(
          2, UString::FormatS2(kUnableToAddText, baseText, YMIDI_GetErrorString(result)).c_str());
      // Ports added in earlier rounds stay in place.
      return false;
    }
    inUse.Add(inName);
  }
  return true;
}

}  // namespace

// ---- Name texts

std::string GetYMIDI_InputPortNamePrefix() { return read(&PortNameTexts::inputPrefix); }
std::string GetYMIDI_OutputPortNamePrefix() { return read(&PortNameTexts::outputPrefix); }
std::string GetYMIDI_VirtualInputPortNameSuffix() { return read(&PortNameTexts::inputSuffix); }
std::string GetYMIDI_VirtualOutputPortNameSuffix() { return read(&PortNameTexts::outputSuffix); }
void SetYMIDI_InputPortNamePrefix(const std::string& prefix) {
  write(&PortNameTexts::inputPrefix, prefix);
}
void SetYMIDI_OutputPortNamePrefix(const std::string& prefix) {
  write(&PortNameTexts::outputPrefix, prefix);
}
void SetYMIDI_VirtualInputPortNameSuffix(const std::string& suffix) {
  write(&PortNameTexts::inputSuffix, suffix);
}
void SetYMIDI_VirtualOutputPortNameSuffix(const std::string& suffix) {
  write(&PortNameTexts::outputSuffix, suffix);
}

// ---- Port tests

bool YMIDI_IsInfoValid(bool input, const YMIDI_PORT_INFO* info) {
  if (info == nullptr || ymidilib::YMIDI_GetVersion() < ymidilib::kYMIDIVersion) return false;
  // An input of this program reads what others send to the port's destination, so it needs the
  // destination bit and the OUT name; an output needs the source bit and the IN name.
  const int32_t side = input ? ymidilib::kYMIDIPortDestination : ymidilib::kYMIDIPortSource;
  const wchar_t* name = input ? info->outName : info->inName;
  if ((info->type & side) == 0 || name == nullptr || name[0] == 0) return false;
  if (info->ID == nullptr || info->ID[0] == 0) return true;
  const std::wstring base = YMIDIFactory::CurrentBasePortID();
  // This is looser than isSameBasePortID: with the base "Ab", the ID "AbX0100" passes here but not
  // there.
  return base.empty() || std::wstring_view(info->ID).starts_with(base);
}

void MakeValidPortID(std::string& id) { removeForbidden(id); }
void MakeValidPortID(std::wstring& id) { removeForbidden(id); }

bool isSameBasePortID(const std::wstring& base, const std::wstring& id) {
  if (base.empty()) return true;
  // "Ab0100" is cut back to "Ab" and matches that base; "AbX0100" leaves "AbX" and does not.
  std::size_t end = id.size();
  while (end > 0 && id[end - 1] >= L'0' && id[end - 1] <= L'9') --end;
  return id.compare(0, end, base) == 0 && end == base.size();
}

std::wstring YMIDI_GetAvailablePortID(const std::wstring& base) {
  std::wstring cleaned = base;
  // The stored IDs are built from cleaned bases, so the comparison needs the cleaned form too.
  MakeValidPortID(cleaned);
  std::vector<std::wstring> taken;
  const int32_t count = ymidilib::YMIDI_GetPortCount();
  for (int32_t i = 0; i < count; ++i) {
    YMIDI_PORT_INFO* record = nullptr;
    if (ymidilib::YMIDI_GetPortInfo(i, &record) != ymidilib::kYMIDINoError) continue;
    const ref_PYMIDI_PORT_INFO info(record);
    // Copies the ID, so the list does not depend on the record staying alive after this round.
    if (isSameBasePortID(cleaned, record->ID)) taken.emplace_back(record->ID);
  }
  // Ends because the list of taken IDs is finite. The padding gives "Ab0100" first. The ID is not
  // reserved by this call; it counts as taken once the port has been added.
  for (int number = 100;; ++number) {
    std::wstring candidate = cleaned + WStringFrom(Format("%04d", number));
    const bool free = std::none_of(taken.begin(), taken.end(), [&](const std::wstring& id) {
      return sameIgnoringCase(id, candidate);
    });
    if (free) return candidate;
  }
}

bool portNameStartsWith(const std::string& portName, const std::string& name) {
  if (name.empty()) return true;
  const std::string bare = RemoveVirtualInputPrefix(RemoveVirtualOutputPrefix(portName));
  // A name ending in a digit means one port: "Synth 1" must not match "Synth 10". Without a digit,
  // "Synth" matches "From Synth 3" and any longer name that begins the same way.
  if (IsNumberChar(name.back())) return CompareText(bare, name) == 0;
  return StrStartsWith(bare, name, true);
}

std::string RemoveVirtualInputPrefix(const std::string& name) {
  return removePrefixOrDefault(name, GetYMIDI_InputPortNamePrefix(), kDefaultInputPrefix);
}

std::string RemoveVirtualOutputPrefix(const std::string& name) {
  return removePrefixOrDefault(name, GetYMIDI_OutputPortNamePrefix(), kDefaultOutputPrefix);
}

std::string RemoveVirtualPrefix(const std::string& name, const std::string& prefix) {
  return StrStartsWith(name, prefix, false) ? name.substr(prefix.size()) : name;
}

// ---- Collecting and counting

int32_t GetPortsByBasePortID(YOwnedList<ref_PYMIDI_PORT_INFO*>* list, const std::wstring& base,
                             const std::string& name) {
  std::wstring cleaned = base;
  MakeValidPortID(cleaned);
  const std::string wanted = Trim(name);
  int32_t sides = 0;
  const int32_t count = ymidilib::YMIDI_GetPortCount();
  for (int32_t i = 0; i < count; ++i) {
    YMIDI_PORT_INFO* record = nullptr;
    if (ymidilib::YMIDI_GetPortInfo(i, &record) != ymidilib::kYMIDINoError) continue;
    // Ownership is taken before the tests, so the early continues release the record.
    auto info = std::make_unique<ref_PYMIDI_PORT_INFO>(record);
    if (!isSameBasePortID(cleaned, record->ID)) continue;
    if (!wanted.empty()) {
      const wchar_t* portName = record->inName != nullptr ? record->inName : record->outName;
      if (portName == nullptr || !portNameStartsWith(StringFrom(portName), wanted)) continue;
    }
    const int32_t both = ymidilib::kYMIDIPortSource | ymidilib::kYMIDIPortDestination;
    sides += (record->type & both) == both ? 2 : 1;
    if (list != nullptr) {
      // Added before the release, so the record still has an owner if add throws.
      list->add(info.get());
      info.release();
    }
  }
  // One two-sided and one one-sided port sum to 3 and return 1; a lone one-sided port also returns
  // 1.
  return sides >= 2 ? sides / 2 : sides;
}

int32_t YMIDI_GetPortCountByID(const std::string& base) {
  return GetPortsByBasePortID(nullptr, WStringFrom(base), "");
}
int32_t YMIDI_GetPortCountByID(const std::wstring& base) {
  return GetPortsByBasePortID(nullptr, base, "");
}
int32_t YMIDI_GetPortCountByIDAndName(const std::string& base, const std::string& name) {
  return GetPortsByBasePortID(nullptr, WStringFrom(base), name);
}
int32_t YMIDI_GetPortCountByIDAndName(const std::wstring& base, const std::string& name) {
  return GetPortsByBasePortID(nullptr, base, name);
}

int CanInstallVirtualMidiPorts() { return 1; }

// ---- Port count

bool SetVirtualMidiPortCount(const std::string& name, int count, bool numbered, bool prefixed) {
  const int32_t wanted = std::max(count, 0);
  const std::wstring base = YMIDIFactory::instance()->GetBasePortID();
  YOwnedList<ref_PYMIDI_PORT_INFO*> ports;
  GetPortsByBasePortID(&ports, base, name);
  // Taken from the list and not from the return value, which counts two one-sided ports as one.
  const int32_t present = ports.getCount();
  if (present == wanted) return true;
  if (present > wanted) {
    // Last port first: the handles of the ports before a removed one stay
    // valid.
    for (int32_t i = present - 1; i >= wanted; --i) removePort(*ports[i]->info);
    // A failed removal is reported by removePort and does not change this result.
    return true;
  }
  return addPorts(ports, base, name, wanted - present, numbered, prefixed);
}

// Sets the number to 1 and does not add one more: with a matching port present nothing is added,
// and with three of them two are removed.
bool AddVirtualMidiPort(const std::string& name, bool numbered) {
  return SetVirtualMidiPortCount(name, 1, numbered);
}

// The matching rule decides the reach: "Synth" takes "Synth 1" and "Synth 2" alike, while "Synth
// 1" takes no "Synth 2".
bool RemoveVirtualMidiPort(const std::string& name) { return SetVirtualMidiPortCount(name, 0); }
