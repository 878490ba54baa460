// The readable text export of a project, a preset and a translator: lines
// appended to a TStringList, "[x]" marking an active preset or translator
// and "[ ]" an inactive one.
#include <string>

#include "base/TStringList.h"
#include "base/UString.h"
#include "engine/PresetHandler.h"
#include "engine/TransList.h"
#include "engine/TransMsg.h"
#include "engine/TransStepMath.h"
#include "midi/MidiAlias.h"

namespace {

char activeMark(int active) { return active ? 'x' : ' '; }

void addIfNotEmpty(TStringList& list, const char* label, const std::string& text) {
  if (!text.empty()) list.Add(label + text);
}

void addPorts(TStringList& list, const char* label, const TMidiAliasList& ports) {
  if (ports.getCount() > 0) list.Add(label + ports.getCommaSeparatedString());
}

}  // namespace

// Project, presets and translators all append to the same list, each level calling the next and
// passing its index down for the headings.
void TPresetHandler::ExportAsText(TStringList& list) const {
  list.Add("Project: " + ExtractFileNameWithoutExtension(GetFilename()));
  addIfNotEmpty(list, " Author:   ", GetAuthorName());
  addIfNotEmpty(list, " Contact:  ", GetAuthorContact());
  addIfNotEmpty(list, " Website:  ", GetAuthorWWW());
  addIfNotEmpty(list, " Copyright:", GetAuthorCopyright());
  // Trimming first lets a single line with a trailing line break still fit beside its label.
  const std::string comments = Trim(GetComments());
  if (!comments.empty()) {
    if (comments.find_first_of("\r\n") == std::string::npos) {
      list.Add(" Comments: " + comments);
    } else {
      list.Add(" Comments:");
      // The whole text goes in as one entry with its line breaks inside, so the list's count can
      // be lower than the number of printed lines.
      list.Add(comments);
      list.Add("");
    }
  }
  addPorts(list, " Project MIDI IN ports:   ", defaultInPorts_);
  addPorts(list, " Project MIDI OUT ports:  ", defaultOutPorts_);
  for (int32_t i = 0; i < presets_.getCount(); ++i) {
    list.Add(std::string(61, '_'));
    presets_[i]->ExportAsText(list, i);
  }
}

void TTransList::ExportAsText(TStringList& list, int32_t presetIndex) const {
  const std::string name = GetDisplayName();
  // A negative index means the preset is exported without a number; it is also handed to the
  // translators, which then leave the preset part out of their own numbers.
  if (presetIndex >= 0) {
    list.Add(Format("[%c] Preset %d: %s", activeMark(IsActive()), presetIndex, name.c_str()));
  } else {
    list.Add(Format("[%c] Preset: %s", activeMark(IsActive()), name.c_str()));
  }
  addPorts(list, " Default MIDI IN ports:   ", defaultInPorts_);
  addPorts(list, " Default MIDI OUT ports:  ", defaultOutPorts_);
  for (int32_t i = 0; i < translators_.getCount(); ++i) {
    translators_[i]->ExportAsText(list, i, presetIndex);
  }
  list.Add("");
}

void TTransMsg::ExportAsText(TStringList& list, int32_t translatorIndex,
                             int32_t presetIndex) const {
  // The blank line separates a translator from what precedes it; one exported into an empty list
  // starts at the top.
  if (list.GetCount() > 0) list.Add("");
  const char mark = activeMark(IsActive());
  // Indexes are printed as they are, counting from 0: translator 4 of preset 1 becomes "1.4", with
  // no preset index just "4", and with a negative translator index no number appears.
  if (translatorIndex < 0) {
    list.Add(Format("[%c] Translator: %s", mark, name_.c_str()));
  } else if (presetIndex < 0) {
    list.Add(Format("[%c] Translator %d: %s", mark, translatorIndex, name_.c_str()));
  } else {
    list.Add(
        Format("[%c] Translator %d.%d: %s", mark, presetIndex, translatorIndex, name_.c_str()));
  }
  addIfNotEmpty(list, "Options: ", Trim(GetOptionsDisplayString(0, 0)));
  const std::string incoming = Trim(GetInDisplayString());
  // Without an incoming action the export of this translator ends here, so its rules and outgoing
  // action are not listed either.
  if (incoming.empty()) return;
  list.Add("Incoming: " + incoming);
  if (rules_ != nullptr && rules_->GetCount() > 0) rules_->DisplayToStrings(list, true, "");
  list.Add("Outgoing: " + GetOutDisplayString());
}
