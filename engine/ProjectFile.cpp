// Saving and loading of the project file and the clipboard forms of presets
// and translators (see engine/ProjectFile.h for the layout).
#include "engine/ProjectFile.h"

#include <exception>
#include <memory>

#include "base/AtomicFile.h"
#include "base/Exception.h"
#include "base/FileUtils.h"
#include "base/TIniFile.h"
#include "base/TStringList.h"
#include "base/UString.h"
#include "engine/ErrorMessage.h"
#include "engine/MidiNoticeBatch.h"
#include "engine/PresetHandler.h"
#include "engine/PresetNames.h"
#include "engine/ProjectFileReader.h"
#include "engine/ProjectSigning.h"
#include "engine/TransAction.h"
#include "engine/TransList.h"
#include "engine/TransMsg.h"
#include "midi/MidiAlias.h"
#include "midi/MidiRouter.h"

namespace {

constexpr char kVersionKey[] = "Version";
constexpr char kAuthorKey[] = "Author";
constexpr char kAuthorContactKey[] = "AuthorContact";
constexpr char kCommentsKey[] = "Comments";
constexpr char kAuthorWWWKey[] = "AuthorWWW";
constexpr char kAuthorCopyrightKey[] = "AuthorCopyright";
constexpr char kDefaultInPortsKey[] = "DefaultInPorts";
constexpr char kDefaultOutPortsKey[] = "DefaultOutPorts";

constexpr char kNameKey[] = "Name";
constexpr char kActiveKey[] = "Active";
constexpr char kAlwaysActiveKey[] = "PresetSwitchIgnore";
constexpr char kIncomingKey[] = "Incoming";
constexpr char kOutgoingKey[] = "Outgoing";
constexpr char kOptionsKey[] = "Options";
// This key and the next are read only from files of version 0 or below and are not written by
// SaveToIni.
constexpr char kLegacyOutputOriginalKey[] = "OutputOriginal";
constexpr char kLegacyStopKey[] = "Stop";

// The section the clipboard form of a preset is written into.
constexpr char kClipboardSection[] = "dummy";

constexpr char kNotCompatibleText[] =
    "This project file not compatible with this version of Ovanti. \n"
    "Please try to get an updated project file.";
constexpr char kLaterVersionText[] =
    "This project file was created with a later version of Ovanti.\n"
    "    The file will be loaded, but newer features will be ignored.\n"
    "    Also, you may see error messages for specific translators that are not supported.\n"
    "    Be careful when saving this project file, as some of the newer features will be "
    "lost when saving.\n";
constexpr char kSaveErrorText[] = "Error saving project to file.";
constexpr char kNotAProjectText[] = "Not a project file: ";

// Builds the numbered keys of a preset section: "Name" and 0 give "Name0", the name of the first
// translator, while plain "Name" is the preset's own.
std::string numbered(const char* key, int n) { return key + UString::FromInt(n); }

std::string presetSection(int n) { return numbered(SECTION_PRESET_PREFIX, n); }

// The name the project keeps for its file: absolute, unless the working
// directory cannot be read (the name then stays as given).
std::string projectFileName(const std::string& given) {
  // An empty name means that the project has no file, so it must not be expanded into a path.
  if (given.empty()) return given;
  const std::string absolute = ExpandFileName(given);
  return absolute.empty() ? given : absolute;
}

// Only the first character decides: "1", "true" and "Yes" are set, while "0", "on" and an empty
// text are not.
bool isFlagText(const std::string& value) {
  if (value.empty()) return false;
  switch (value[0]) {
    case '1':
    case 't':
    case 'T':
    case 'y':
    case 'Y': return true;
    default: return false;
  }
}

int readFlag(const TStringList& lines, const std::string& key) {
  return isFlagText(lines.GetValue(key)) ? 1 : 0;
}

// A translator is written when it has a trigger (also one kept as an
// unrecognised string, such as an action of a newer version), rules or
// unrecognised options; only a translator without any of them is left out.
bool isWrittenToFile(const TTransMsg& translator) {
  if (!translator.IsEmpty()) return true;
  const TTransAction* trigger = translator.GetInAction();
  return trigger != nullptr && !trigger->exportToString().empty();
}

// An empty text leaves the list as it is, so a load that adds to the open project keeps its
// default ports when the file names none.
void importPorts(const std::string& text, TMidiAliasList& ports, TAliasType type) {
  if (!text.empty()) ports.ImportFromString(text, 0, type);
}

}  // namespace

// Merges into the target without erasing it first. Entries without a key or a value are passed
// over, but they still count for the result, which is 0 only when the source section lists
// nothing.
int CopyIniSection(const TIniFile& source, TIniFile& target, const std::string& section) {
  TStringList keys;
  source.ReadSectionKeys(section, keys);
  for (int i = 0; i < keys.GetCount(); ++i) {
    const std::string& key = keys.GetString(i);
    if (key.empty() || !source.ValueExists(section, key)) continue;
    target.WriteString(section, key, source.ReadString(section, key, std::string()));
  }
  return keys.GetCount() > 0 ? 1 : 0;
}

// ---- Presets

int32_t TTransList::SaveToIni(TIniFile& ini, const std::string& section) {
  int32_t written = 0;
  try {
    // Numbered keys left from an earlier, longer preset would otherwise be read back as
    // translators of this one.
    ini.EraseSection(section);
    ini.WriteString(section, kNameKey, GetRawName());
    // Read once, so that the file and the stored flag agree even if another thread switches the
    // preset meanwhile.
    const int active = IsActive() ? 1 : 0;
    ini.WriteBool(section, kActiveKey, active != 0);
    SetStoredActive(active);
    ini.WriteBool(section, kAlwaysActiveKey, IsAlwaysActive() != 0);
    if (defaultInPorts_.getCount() > 0) {
      ini.WriteString(section, kDefaultInPortsKey, defaultInPorts_.ExportToString(aliasMidiIn));
    }
    if (defaultOutPorts_.getCount() > 0) {
      ini.WriteString(section, kDefaultOutPortsKey, defaultOutPorts_.ExportToString(aliasMidiOut));
    }
    for (int32_t i = 0; i < translators_.getCount(); ++i) {
      const TTransMsg& translator = *translators_[i];
      // The numbers follow the translators written, not their list positions, because the loader
      // stops at the first number without a name. When the second of three translators is left
      // out, the other two get the numbers 0 and 1.
      if (!isWrittenToFile(translator)) continue;
      ini.WriteString(section, numbered(kNameKey, written), translator.GetName());
      ini.WriteString(section, numbered(kIncomingKey, written), translator.GetInExportString());
      ini.WriteString(section, numbered(kOutgoingKey, written), translator.GetOutExportString());
      ini.WriteString(section, numbered(kOptionsKey, written), translator.GetOptionsExportString());
      ++written;
    }
  } catch (const std::exception&) {
    // A negative result, unlike 0 for a preset without translators, tells
    // TPresetHandler::SaveToIni that the section is incomplete.
    return -1;
  }
  return written;
}

// Replaces the preset's whole content with the lines of one section and returns the number of
// translators added. File load and paste share it. The content is built under the write lock;
// activation comes last, when a complete preset is in place.
int32_t TTransList::LoadFromIniSection(const TStringList& lines, ErrorMessageCallback* callback,
                                       int version) {
  TLoadingTransListErrorHandler errors(callback);
  int32_t count = 0;
  int storedActive;
  {
    // Aliases that the ports and translators create notify after the lock.
    TMidiNoticeBatch midiNotices;
    // Declared after the notice batch and therefore released before it; in the other order the
    // held-back notices would go out under this lock. The project load and the paste already hold
    // the project lock for writing, so the entry nests there.
    TProjectLockScope lock(projectLock(), 1);
    Clear();
    const std::string name = lines.GetValue(kNameKey);
    SetRawName(name);
    errors.SetPresetName(GetDisplayName());
    storedActive = readFlag(lines, kActiveKey);
    SetStoredActive(storedActive);
    int alwaysActive = readFlag(lines, kAlwaysActiveKey);
    // Up to version 2 the name alone can set the flag: a preset called "[Always Active]" with
    // PresetSwitchIgnore 0 still loads as always active. A later version must store the flag
    // itself.
    if (version <= 2 && !alwaysActive && IsAlwaysOnPresetName(name)) alwaysActive = 1;
    alwaysActive_.store(alwaysActive, std::memory_order_relaxed);
    importPorts(lines.GetValue(kDefaultInPortsKey), defaultInPorts_, aliasMidiIn);
    importPorts(lines.GetValue(kDefaultOutPortsKey), defaultOutPorts_, aliasMidiOut);

    for (int i = 0;; ++i) {
      const std::string translatorName = lines.GetValue(numbered(kNameKey, i));
      // The first number without a name ends the list, so with Name0, Name1 and Name3 only the
      // first two are read.
      if (translatorName.empty()) break;
      errors.SetTranslatorName(translatorName);
      auto translator = std::make_unique<TTransMsg>();
      translator->SetOwner(this);
      translator->CreateOptionErrors(lines.GetValue(numbered(kIncomingKey, i)),
                                     lines.GetValue(numbered(kOutgoingKey, i)),
                                     lines.GetValue(numbered(kOptionsKey, i)), &errors);
      translator->SetName(translatorName);
      // The old separate flags override what the options string gave, but only where their key is
      // present; a missing key must not reset the option to off.
      if (version <= 0) {
        const std::string outputOriginal = lines.GetValue(numbered(kLegacyOutputOriginalKey, i));
        const std::string stop = lines.GetValue(numbered(kLegacyStopKey, i));
        if (!outputOriginal.empty()) translator->SetOutputOriginal(isFlagText(outputOriginal));
        if (!stop.empty()) translator->SetStop(isFlagText(stop));
      }
      // Ownership passes to the list only once Add has accepted the translator. Until then the
      // unique_ptr deletes it, on a refusal as well as on an exception, and a refused one is not
      // counted.
      if (Add(translator.get()) >= 0) {
        translator.release();
        ++count;
      }
    }
  }
  // From inactive, so that an active preset sends its activation notices.
  active_.store(0, std::memory_order_relaxed);
  // Placed after the block so that this method's own lock is released before the activation
  // notices. During a project load the raised update level drops them, and StartProject sends them
  // later.
  SetActive(storedActive);
  return count;
}

// Writes the preset through the same code as the file, into a temporary INI object, and appends
// the entries without the section header. LoadFromIniSection can therefore read either form.
void TTransList::ExportToStrings(TStringList& list) {
  TMemIniFile ini;
  SaveToIni(ini, kClipboardSection);
  TStringList lines;
  ini.ReadSectionEntries(kClipboardSection, lines);
  list.Add(lines);
}

int TTransList::ImportFromStrings(const TStringList& list, ErrorMessageCallback* callback) {
  // Clipboard lines carry no version and count as the current one, so the old separate flag keys
  // are not looked at. The preset's previous content is replaced whatever the result.
  const int32_t count = LoadFromIniSection(list, callback, ProjectFileVersion);
  return !GetRawName().empty() || count > 0 ? 1 : 0;
}

int TTransList::InsertTranslatorFromExportedStrings(int32_t index, const TStringList& list,
                                                    ErrorMessageCallback* callback) {
  auto translator = std::make_unique<TTransMsg>();
  translator->CreateEmpty("new");
  translator->SetOwner(this);
  int line = 0;
  translator->ImportFromStrings(list, line, callback);
  // Inserting comes last, so an exception while the lines are read leaves the preset's list
  // untouched. A refused insertion returns 0 and the unique_ptr deletes the translator.
  if (Insert(index, translator.get()) < 0) return 0;
  translator.release();
  return 1;
}

// ---- Project

int TPresetHandler::SaveToIni(TIniFile& ini, [[maybe_unused]] const std::string& fileName,
                              [[maybe_unused]] ErrorMessageCallback* callback, int clear) {
  if (clear) {
    for (const auto& section : ini.GetSections()) ini.EraseSection(section.first);
  }
  ini.WriteInteger(SECTION_PROJECT, kVersionKey, ProjectFileVersion);
  // The project takes over the version it is written in, so one loaded from a version 0 file
  // counts as version 2 from here on.
  SetVersion(ProjectFileVersion);
  ini.WriteString(SECTION_PROJECT, kAuthorKey, GetAuthorName());
  ini.WriteString(SECTION_PROJECT, kAuthorContactKey, GetAuthorContact());
  // Comments may span several lines while an INI value is a single one. LoadFromIni undoes this
  // with UnEscapeString, so the two calls must change together.
  ini.WriteString(SECTION_PROJECT, kCommentsKey, EscapeString(GetComments()));
  ini.WriteString(SECTION_PROJECT, kAuthorWWWKey, GetAuthorWWW());
  ini.WriteString(SECTION_PROJECT, kAuthorCopyrightKey, GetAuthorCopyright());
  ini.WriteString(SECTION_PROJECT, kDefaultInPortsKey, defaultInPorts_.ExportToString(aliasMidiIn));
  ini.WriteString(SECTION_PROJECT, kDefaultOutPortsKey,
                  defaultOutPorts_.ExportToString(aliasMidiOut));

  int complete = 1;
  // A failed preset does not stop the loop; the result only records it, and saveToFileText turns
  // that 0 into an exception. Sections are numbered by list position, without gaps, because the
  // loader stops at the first missing number.
  for (int32_t i = 0; i < presets_.getCount(); ++i) {
    if (presets_[i]->SaveToIni(ini, presetSection(i)) < 0) complete = 0;
  }
  if (security_.GetSection(SECTION_SECURITY).GetCount() > 0) {
    CopyIniSection(security_, ini, SECTION_SECURITY);
  }
  // The text just produced carries no signature yet. SaveSigned sets the flag again once its
  // signed file is written.
  SetSigned(0);
  TMidiRouter::instance()->SaveToIni(ini);
  return complete;
}

// Produces the complete text in memory and leaves the file on disk alone, which lets SaveSigned
// sign the text before anything is replaced.
std::string TPresetHandler::saveToFileText(const std::string& fileName,
                                           ErrorMessageCallback* callback) {
  TIniFile ini(fileName);
  // A preset that could not be written entirely fails the whole save, so
  // the previous file is never replaced by one that lacks translators.
  if (SaveToIni(ini, fileName, callback, 1) == 0) throw Exception(kSaveErrorText);
  return ini.GetFileText();
}

void TPresetHandler::writeSavedFile(const std::string& fileName, const std::string& text,
                                    ErrorMessageCallback* callback) {
  // A directory that cannot be made shows up as the failure to create the file.
  ForceDirectories(ExtractFileDir(fileName));
  std::string cause;
  if (!WriteFileAtomically(fileName, text, &cause)) {
    // The exception's text stays as it is; why the file could not be
    // written goes to the log.
    if (callback != nullptr) {
      callback->OnErrorMessage(this, 0, cause);
    } else {
      ErrorMessage(cause);
    }
    throw Exception(kSaveErrorText);
  }
  // Reached only after a successful write, so a failed save keeps the project's previous file
  // name.
  SetFilename(projectFileName(fileName));
}

int TPresetHandler::Save(const std::string& fileName, ErrorMessageCallback* callback) {
  // The text is an argument and so is complete before writeSavedFile starts; an exception while it
  // is made leaves the old file in place.
  writeSavedFile(fileName, saveToFileText(fileName, callback), callback);
  return 1;
}

int TPresetHandler::SaveSigned(const std::string& fileName, ErrorMessageCallback* callback,
                               const std::string& privateKey, const std::string& keyName,
                               const std::string& signerName) {
  const std::string plainText = saveToFileText(fileName, callback);
  std::string signedText;
  try {
    SignIniText(plainText, privateKey, keyName, signerName, signedText);
  } catch (const Exception&) {
    // The refused signing still saves the user's work unsigned, and the bare throw then passes on
    // the signing's own exception. If this write fails too, its exception goes out instead.
    writeSavedFile(fileName, plainText, callback);
    throw;
  }
  writeSavedFile(fileName, signedText, callback);
  // Must follow saveToFileText, whose SaveToIni clears the flag, and the write, so that a failed
  // one does not mark the project signed.
  SetSigned(1);
  return 1;
}

// Only reads the INI object and throws at the first problem, so callers can run it before they
// change the project.
void CheckProjectIni(const TIniFile& ini, const std::string& fileName) {
  // The default -1 stands for a missing key, so a file that really says -1 is refused as well.
  if (ini.ReadInteger(SECTION_PROJECT, kVersionKey, -1) == -1) {
    // Without any section of a project, the file is something else entirely.
    if (!ini.SectionExists(SECTION_PROJECT) && !ini.SectionExists(presetSection(0))) {
      throw Exception(kNotAProjectText + fileName + " (it has no [" + SECTION_PROJECT +
                      "] section)");
    }
    throw Exception(kNotCompatibleText);
  }
  CheckAliasListString(ini.ReadString(SECTION_PROJECT, kDefaultInPortsKey, std::string()), 0);
  CheckAliasListString(ini.ReadString(SECTION_PROJECT, kDefaultOutPortsKey, std::string()), 0);
  // Walks the sections exactly as LoadFromIni does and stops at the first missing number. Both
  // loops must keep the same rule, or a preset could be loaded with port lists that were not
  // checked.
  for (int n = 0;; ++n) {
    bool found = false;
    const TStringList& lines = ini.GetSection(presetSection(n), &found);
    if (!found) break;
    CheckAliasListString(lines.GetValue(kDefaultInPortsKey), 0);
    CheckAliasListString(lines.GetValue(kDefaultOutPortsKey), 0);
  }
}

TIniFile ReadProjectFile(const std::string& fileName, ErrorMessageCallback* callback) {
  const TProjectFileText text = ReadProjectFileText(fileName);
  TIniFile ini(fileName);
  ini.ParseStrings(text.lines);
  // Comes before the passed-over lines are reported, so a refused file gives its exception alone
  // and no list of messages about single lines.
  CheckProjectIni(ini, fileName);
  if (callback != nullptr) {
    for (const std::string& message : text.passedOver) {
      callback->OnErrorMessage(nullptr, 0, message);
    }
  }
  return ini;
}

int TPresetHandler::Load(const std::string& fileName, ErrorMessageCallback* callback, int add,
                         int start) {
  // A file that cannot be read or is refused throws here, before the project is touched.
  // LoadFromIni repeats the check because it can also be called directly with an INI object.
  TIniFile ini = ReadProjectFile(fileName, callback);
  return LoadFromIni(ini, fileName, callback, add, start);
}

int TPresetHandler::LoadFromIni(TIniFile& ini, const std::string& fileName,
                                ErrorMessageCallback* callback, int add, int start) {
  // What would end the load part-way is refused before the open project is
  // closed, so that a broken file costs nothing.
  CheckProjectIni(ini, fileName);
  const int version = ini.ReadInteger(SECTION_PROJECT, kVersionKey, -1);
  // The count that a load without any preset would end with: the present one when adding,
  // otherwise 0, since Close empties the list. Adding to 4 presets and still having 4 means that
  // nothing came in.
  const int before = add ? GetCount() : 0;

  // Holds back the notices of the setters and presets below; EndUpdate sends one property and one
  // preset-list notice for them all.
  BeginUpdate();
  SetStarting(1);
  try {
    // Aliases made by the translators and the routes notify after the lock.
    TMidiNoticeBatch midiNotices;
    {
      // Held from Close to the last route, so the engine's walk, which reads under the same lock,
      // meets either the old project or the fully read one.
      TProjectLockScope lock(projectLock_, 1);
      if (!add) Close();
      SetVersion(version);
      if (version > ProjectFileVersion && callback != nullptr) {
        // The callback runs with the write lock held here and must not wait for a thread that
        // needs the project lock.
        callback->OnErrorMessage(this, 0, kLaterVersionText);
      }
      // Not conditional on add: the texts and the file name become those of the added file.
      SetAuthorName(ini.ReadString(SECTION_PROJECT, kAuthorKey, std::string()));
      SetAuthorContact(ini.ReadString(SECTION_PROJECT, kAuthorContactKey, std::string()));
      SetComments(UnEscapeString(ini.ReadString(SECTION_PROJECT, kCommentsKey, std::string())));
      SetAuthorWWW(ini.ReadString(SECTION_PROJECT, kAuthorWWWKey, std::string()));
      SetAuthorCopyright(ini.ReadString(SECTION_PROJECT, kAuthorCopyrightKey, std::string()));
      importPorts(ini.ReadString(SECTION_PROJECT, kDefaultInPortsKey, std::string()),
                  defaultInPorts_, aliasMidiIn);
      importPorts(ini.ReadString(SECTION_PROJECT, kDefaultOutPortsKey, std::string()),
                  defaultOutPorts_, aliasMidiOut);
      SetFilename(projectFileName(fileName));

      for (int n = 0;; ++n) {
        const std::string section = presetSection(n);
        bool found = false;
        const TStringList& lines = ini.GetSection(section, &found);
        if (!found) break;
        // Appends after the presets already there: when adding to a project of 4, section 0
        // becomes the preset at index 4.
        CreatePreset(GetCount())->LoadFromIniSection(lines, callback, version);
        // Erased only after the load, since lines refers into the INI object. What remains at the
        // end is what the load did not use, from which NothingRecognisedMessage makes its report.
        ini.EraseSection(section);
      }

      if (ini.SectionExists(SECTION_SECURITY)) {
        SetHasSecurity(CopyIniSection(ini, security_, SECTION_SECURITY));
      }
      if (ini.SectionExists(SECTION_SIGNATURES)) SetSigned(1);
      if (ini.SectionExists(SECTION_MIDI_ROUTES)) TMidiRouter::instance()->LoadFromIni(ini);
    }
    // Ended while the update level is still raised: the property notice that a route change causes
    // is dropped, and the one from EndUpdate covers it.
    midiNotices.End();
  } catch (...) {
    // Unwinding has already released the lock. Without this EndUpdate the level would stay above 0
    // and later notices would be dropped; with it, listeners also learn of whatever part was read.
    EndUpdate();
    SetStarting(0);
    throw;
  }
  EndUpdate();
  SetStarting(0);
  if (callback != nullptr && GetCount() == before) {
    const std::string message = NothingRecognisedMessage(fileName, ini);
    if (!message.empty()) callback->OnErrorMessage(this, 0, message);
  }
  // Must follow EndUpdate, because StartProject's loaded and active-change notices are dropped
  // while the update level is above 0.
  if (start) StartProject();
  // Counts the whole project, including the presets that were there before an adding load.
  return GetCount();
}

int TPresetHandler::InsertPresetFromExportedStrings(int32_t index, const TStringList& list,
                                                    ErrorMessageCallback* callback) {
  int inserted = 0;
  {
    TMidiNoticeBatch midiNotices;
    TProjectLockScope lock(projectLock_, 1);
    TTransList* preset = CreatePreset(index);
    // A paste that gives nothing, or fails, leaves the project as it was.
    const auto discard = [&] {
      // Looked up again instead of using the index parameter, which CreatePreset clamps: -3
      // inserts at 0, and a value beyond the end appends.
      const int32_t at = IndexOfPreset(preset);
      // steal takes the preset out of the owning list without deleting it, so this delete is the
      // only one.
      if (at >= 0) delete presets_.steal(at);
      setUsageDirty();
    };
    try {
      const int32_t count = preset->LoadFromIniSection(list, callback, ProjectFileVersion);
      if (preset->GetRawName().empty() && count == 0) {
        discard();
      } else {
        // The name comes from the lines, so it can be compared with the other presets only after
        // the load.
        MakeUniqueName(preset);
        inserted = 1;
      }
    } catch (...) {
      discard();
      throw;
    }
  }
  // Sent after the block, when the write lock is released, so listeners may take the project lock
  // themselves.
  if (inserted) FireProjectPresetListChanged();
  return inserted;
}
