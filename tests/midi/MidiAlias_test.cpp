// Aliases on their own and alias lists: the "MIDA" text form, the display
// text, name lookups and the alias's own "MIDI.alias" entry.
#include "midi/MidiAlias.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/Exception.h"
#include "base/TIniFile.h"
#include "base/TStringList.h"
#include "midi/MidiAliasManager.h"
#include "tests/support/IniLines.h"

namespace {

// Returns the names in list order and without a filter, so a removed alias would show up here too.
std::vector<std::string> namesOf(const TMidiAliasList& list) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < list.getCount(); ++i) names.push_back(list[i]->Name.Get());
  return names;
}

// Aliases that belong to the test, not to the alias manager.
class LooseAliases : public ::testing::Test {
 protected:
  // The vector may reallocate as it grows, but that moves only the unique_ptrs, so pointers
  // returned earlier stay valid. They live as long as the fixture and thus outlast the lists in a
  // test body, which hold plain pointers.
  TMidiAlias* make(const std::string& name, TAliasType type, const std::string& device = "") {
    owned_.push_back(std::make_unique<TMidiAlias>(name, device, type));
    return owned_.back().get();
  }

 private:
  std::vector<std::unique_ptr<TMidiAlias>> owned_;
};

}  // namespace

TEST(AliasTypes, DisplayTextsCoverTheFourTypesAndNothingElse) {
  EXPECT_EQ(GetAliasTypeDisplayString(aliasNone), "None");
  EXPECT_EQ(GetAliasTypeDisplayString(aliasMidiIn), "MIDI IN");
  EXPECT_EQ(GetAliasTypeDisplayString(aliasMidiOut), "MIDI OUT");
  EXPECT_EQ(GetAliasTypeDisplayString(aliasSerialPort), "Serial Port");
  // 4 and -1 lie just outside the range 0 to 3 of the four types. Such values give an empty text
  // and no exception.
  EXPECT_EQ(GetAliasTypeDisplayString(static_cast<TAliasType>(4)), "");
  EXPECT_EQ(GetAliasTypeDisplayString(static_cast<TAliasType>(-1)), "");
}

// This rule is stricter than the one applied when an alias is made: an empty name and a name with
// double quotes are refused here, yet the import tests below create aliases with both. A comma is
// fine in either case.
TEST(AliasNames, LegalNamesAreNonEmptyAndHoldNoDoubleQuote) {
  EXPECT_TRUE(IsLegalMidiAliasName("Keys"));
  EXPECT_TRUE(IsLegalMidiAliasName("Keys, Pads"));
  EXPECT_FALSE(IsLegalMidiAliasName(""));
  EXPECT_FALSE(IsLegalMidiAliasName("Big \"Keys\""));
}

TEST(AliasNames, LineBreaksAndNulAreRejectedWhereAnAliasIsMade) {
  // The NUL case needs its explicit length, or the string would end after "a" and be accepted. The
  // predicate and the constructor have to agree on each text, for the name as well as for the
  // device.
  for (const std::string& bad :
       {std::string("a\nb"), std::string("a\rb"), std::string("a\0b", 3), std::string("\n")}) {
    SCOPED_TRACE(testing::PrintToString(bad));
    EXPECT_FALSE(IsIniSafeMidiName(bad));
    EXPECT_THROW(TMidiAlias(bad, "", aliasMidiIn), Exception);
    EXPECT_THROW(TMidiAlias("Keys", bad, aliasMidiIn), Exception);
  }
  // EXPECT_THROW checks just the type, so the exact message is compared by hand. FAIL() catches a
  // constructor that returns normally.
  try {
    TMidiAlias alias("Keys\nName9=evil", "", aliasMidiIn);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(),
                 "Illegal MIDI alias name: line breaks and NUL characters are "
                 "not allowed");
  }
  EXPECT_TRUE(IsIniSafeMidiName("USB Keys (2)"));
}

TEST(AliasEntry, SameAsComparesTypeAndNameIgnoringCase) {
  TMidiAlias alias("Keys", "USB Keys", aliasMidiIn);
  // A new alias is unresolved: -1 means no device slot, and it stays so until a MIDI manager
  // resolves it.
  EXPECT_EQ(alias.UserID, -1);
  EXPECT_EQ(alias.DeviceType, 0u);
  EXPECT_EQ(alias.UsedInProject, 0);
  EXPECT_TRUE(alias.SameAs("KEYS", aliasMidiIn));
  EXPECT_FALSE(alias.SameAs("Keys", aliasMidiOut));
  // The whole name has to match; a common beginning is not enough.
  EXPECT_FALSE(alias.SameAs("Key", aliasMidiIn));
}

TEST(AliasEntry, IsWrittenAsNameAndTypedDevice) {
  TMemIniFile ini;
  // The number comes from the caller and is used as it is, so keeping the numbering free of gaps
  // is the job of whoever saves several aliases.
  TMidiAlias("Keys", "USB Keys", aliasMidiIn).saveToIniFile(ini, 3);
  EXPECT_EQ(ini.ReadString("MIDI.alias", "Name3", "?"), "Keys");
  EXPECT_EQ(ini.ReadString("MIDI.alias", "Device3", "?"), "1:USB Keys");
}

TEST(AliasEntry, DeviceValuesLoadAsTypeAndDeviceOrAsNone) {
  struct Case {
    std::string value;
    TAliasType type;
    std::string device;
  };
  // The value is split at its first colon, so "2:Synth:A" gives type 2 and the device "Synth:A".
  // The part before it has to be a number from 0 to 3; otherwise both type and device are dropped.
  // "0:Old" is well formed and therefore keeps its device although its type is none. A line break
  // gives type none here, where the other constructor would throw.
  const std::vector<Case> cases = {
      {"1:USB Keys", aliasMidiIn, "USB Keys"},
      {"2:Synth:A", aliasMidiOut, "Synth:A"},
      {"3:", aliasSerialPort, ""},
      {"0:Old", aliasNone, "Old"},
      {"4:Keys", aliasNone, ""},
      {"-1:Keys", aliasNone, ""},
      {":Keys", aliasNone, ""},
      {"x:Keys", aliasNone, ""},
      {"1 Keys", aliasNone, ""},
      {"", aliasNone, ""},
      {"\"1:Ke\\nys\"", aliasNone, ""},  // an escaped line break
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    TMemIniFile ini = iniFromLines({"[MIDI.alias]", "Name0=Keys", "Device0=" + c.value});
    TMidiAlias alias("Keys", ini, 0);
    EXPECT_EQ(alias.Type, c.type);
    EXPECT_EQ(alias.DeviceName.Get(), c.device);
    EXPECT_EQ(alias.Name.Get(), "Keys");
    EXPECT_EQ(alias.UserID, -1);
  }
}

TEST_F(LooseAliases, ListAddIgnoresNullAndDuplicates) {
  TMidiAlias* keys = make("Keys", aliasMidiIn);
  TMidiAlias* pads = make("Pads", aliasMidiIn);
  TMidiAliasList list;
  list.Add(keys);
  list.Add(nullptr);
  list.Add(keys);
  list.Add(pads);
  EXPECT_EQ(namesOf(list), (std::vector<std::string>{"Keys", "Pads"}));

  TMidiAliasList other;
  other.Add(pads);
  other.Add(make("Drums", aliasMidiIn));
  // Merging keeps the order and adds only what is new: pads is in both lists, so Drums alone is
  // appended.
  list.Add(other);
  EXPECT_EQ(namesOf(list), (std::vector<std::string>{"Keys", "Pads", "Drums"}));

  other.AssignFrom(list);
  EXPECT_EQ(namesOf(other), (std::vector<std::string>{"Keys", "Pads", "Drums"}));
  // Assigning a list to itself must not clear it before copying from it.
  other.AssignFrom(other);
  EXPECT_EQ(other.getCount(), 3);
  // One past the last index throws, whereas the alias manager's GetAlias returns nullptr for the
  // same mistake.
  EXPECT_THROW(list.GetAlias(3), Exception);
}

TEST_F(LooseAliases, ListLookupsFollowTheCaseAndTypeRules) {
  TMidiAlias* keysIn = make("Keys", aliasMidiIn);
  TMidiAlias* keysOut = make("Keys", aliasMidiOut);
  TMidiAliasList list;
  list.Add(keysIn);
  list.Add(keysOut);
  // Without a type the first match in list order wins, which is the input because it was added
  // first.
  EXPECT_EQ(list.GetAliasByName("keys"), keysIn);
  EXPECT_EQ(list.GetAliasByNameAndType("KEYS", aliasMidiOut), keysOut);
  EXPECT_EQ(list.GetAliasByNameAndType("Keys", aliasSerialPort), nullptr);
  EXPECT_EQ(list.GetAliasByName("Pads"), nullptr);
  EXPECT_TRUE(list.Exists("keys", aliasMidiIn));
  // aliasNone is compared like the other types and does not mean any type.
  EXPECT_FALSE(list.Exists("keys", aliasNone));
  EXPECT_EQ(list.GetCountOfType(aliasMidiOut), 1);

  // Set by hand, in place of a MIDI manager that would resolve the alias. A query for -1 matches
  // any unresolved alias, so the result of a failed device lookup should not be passed on as a
  // real slot.
  keysOut->UserID = 4;
  keysOut->DeviceType = 0x4944494D;
  EXPECT_TRUE(list.ContainsMidiManagerDevIndex(4));
  EXPECT_TRUE(list.ContainsMidiManagerDevIndex(-1));  // keysIn is unresolved
  EXPECT_FALSE(list.ContainsMidiManagerDevIndex(3));
  EXPECT_TRUE(list.ContainsMidiManagerDevType(0x4944494D));
  EXPECT_FALSE(list.ContainsMidiManagerDevType(0x44494D59));
}

TEST_F(LooseAliases, DisplayTextSkipsRemovedAliasesWithoutStraySeparators) {
  TMidiAlias* keys = make("Keys", aliasMidiIn);
  TMidiAlias* pads = make("Pads", aliasMidiIn);
  TMidiAlias* drums = make("Drums", aliasMidiIn);
  TMidiAliasList list;
  EXPECT_EQ(list.getCommaSeparatedString(), "");
  list.Add(keys);
  list.Add(pads);
  list.Add(drums);
  EXPECT_EQ(list.getCommaSeparatedString(), "Keys, Pads, Drums");
  // Setting the type to none is what a removal does; the list still holds the pointer. The steps
  // below take out the middle, the last and finally all entries, since each position could leave a
  // separator of its own behind.
  pads->Type = aliasNone;
  EXPECT_EQ(list.getCommaSeparatedString(), "Keys, Drums");
  pads->Type = aliasMidiIn;
  drums->Type = aliasNone;
  EXPECT_EQ(list.getCommaSeparatedString(), "Keys, Pads");
  keys->Type = aliasNone;
  pads->Type = aliasNone;
  EXPECT_EQ(list.getCommaSeparatedString(), "");

  TMidiAliasList commas;
  commas.Add(make("A, B", aliasMidiOut));
  commas.Add(make("C", aliasMidiOut));
  // A name that contains the separator is put in quotes, so the text still shows two names and not
  // three.
  EXPECT_EQ(commas.getCommaSeparatedString(), "\"A, B\", C");
}

TEST_F(LooseAliases, ExportWritesOnlyTheAskedTypeInListOrder) {
  TMidiAliasList list;
  list.Add(make("Keys", aliasMidiIn));
  list.Add(make("Synth", aliasMidiOut));
  list.Add(make("Pads", aliasMidiIn));
  // After the magic come a four-digit count and, for each name, a four-digit length and the name
  // itself: 4 + 4 + 2 * (4 + 4) = 24 characters. The count covers only aliases of the asked type,
  // so Synth does not raise it.
  EXPECT_EQ(list.ExportToString(aliasMidiIn), "MIDA00020004Keys0004Pads");
  EXPECT_EQ(list.ExportToString(aliasMidiOut), "MIDA00010005Synth");
  EXPECT_EQ(list.ExportToString(aliasSerialPort), "MIDA0000");
  EXPECT_EQ(TMidiAliasList().ExportToString(aliasMidiIn), "MIDA0000");
}

TEST(AliasListImport, ReadsTheMidaFormAndReportsWhatItConsumed) {
  struct Case {
    std::string text;
    int position;
    int consumed;
    std::vector<std::string> names;
  };
  // The consumed length is relative to the start position: from 2, one four-letter name takes 4 +
  // 4 + 4 + 4 = 16 and stops before the "!". For a bare "MIDA" it is 8 although the text has 4
  // characters, so a caller that adds it to its position can end up past the end. A result of 0
  // means there was no list at that position.
  const std::vector<Case> cases = {
      {"MIDA0000", 0, 8, {}},
      {"MIDA00020004Keys0004Pads", 0, 24, {"Keys", "Pads"}},
      {"xyMIDA00010004Keys!rest", 2, 16, {"Keys"}},
      // the count limits what is read; what follows is not the list's
      {"MIDA000100040004Pads", 0, 16, {"0004"}},
      {"MIDA00010004Keys0004Pads", 0, 16, {"Keys"}},
      // a count above the names present stops at the end of the text
      {"MIDA00050004Keys", 0, 16, {"Keys"}},
      // one alias per name: a second spelling finds the first one
      {"MIDA00020004Keys0004KEYS", 0, 24, {"Keys"}},
      // an empty name is a name
      {"MIDA00010000", 0, 12, {""}},
      // bad or missing count digits: no names, the count field is consumed
      {"MIDA00G10004Keys", 0, 8, {}},
      {"MIDA-0010004Keys", 0, 8, {}},
      {"MIDA", 0, 8, {}},
      // no magic at the position
      {"MIDB0000", 0, 0, {}},
      {"mida0000", 0, 0, {}},
      {"MIDA0000", 1, 0, {}},
      {"MIDA0000", -1, 0, {}},
      {"MIDA0000", 9, 0, {}},
      {"", 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " @" + std::to_string(c.position));
    TMidiAliasList list;
    EXPECT_EQ(list.ImportFromString(c.text, c.position, aliasMidiIn), c.consumed);
    EXPECT_EQ(namesOf(list), c.names);
  }
}

TEST(AliasListImport, CreatesMissingAliasesAndMarksAllAsUsed) {
  TMidiAliasManager* manager = TMidiAliasManager::instance();
  manager->AddAlias("Keys", "USB Keys", aliasMidiIn);
  TMidiAliasList list;
  // The text spells the first name "keys", but it finds the existing alias, whose name and device
  // stay as they were. Pads is missing and gets created without a device.
  ASSERT_EQ(list.ImportFromString("MIDA00020004keys0004Pads", 0, aliasMidiIn), 24);
  ASSERT_EQ(list.getCount(), 2);
  EXPECT_EQ(list[0], manager->GetAlias(manager->IndexOf("Keys", aliasMidiIn)));
  EXPECT_EQ(list[0]->Name.Get(), "Keys");
  EXPECT_EQ(list[0]->DeviceName.Get(), "USB Keys");
  EXPECT_EQ(list[1]->Name.Get(), "Pads");
  EXPECT_EQ(list[1]->DeviceName.Get(), "");
  EXPECT_EQ(list[1]->Type, aliasMidiIn);
  EXPECT_EQ(list[0]->UsedInProject, 1);
  EXPECT_EQ(list[1]->UsedInProject, 1);
  // Of the other type: a separate alias.
  TMidiAliasList outputs;
  // The text carries no type; the argument decides it. The same text read with another type leads
  // to other aliases.
  outputs.ImportFromString("MIDA00010004Keys", 0, aliasMidiOut);
  ASSERT_EQ(outputs.getCount(), 1);
  EXPECT_NE(outputs[0], list[0]);
  EXPECT_EQ(outputs[0]->Type, aliasMidiOut);
}

TEST(AliasListImport, ImportReplacesTheListAndRoundTripsAnExport) {
  TMidiAliasList list;
  // Names are cut out by length and not by separators, so the comma and the quotes in the six
  // characters of the second name need no escaping. The third name has length 0 and is kept as an
  // empty one.
  list.ImportFromString("MIDA00030004Keys0006A, \"B\"0000", 0, aliasMidiOut);
  const std::string text = list.ExportToString(aliasMidiOut);
  EXPECT_EQ(text, "MIDA00030004Keys0006A, \"B\"0000");
  TMidiAliasList again;
  // Filled beforehand, so that the comparison below fails if an import adds to the list instead of
  // replacing it.
  again.ImportFromString("MIDA00010004Pads", 0, aliasMidiOut);
  EXPECT_EQ(again.ImportFromString(text, 0, aliasMidiOut), static_cast<int>(text.size()));
  EXPECT_EQ(namesOf(again), namesOf(list));
}

TEST(AliasListImport, MalformedOrUnsafeNamesThrowAndCreateNothing) {
  TMidiAliasManager* manager = TMidiAliasManager::instance();
  const int32_t before = manager->GetCount();
  TMidiAliasList list;
  try {
    // The second length asks for nine characters while four are left. Names are handled one by
    // one, so Keys is already created and in the list when the exception comes: an import that
    // throws leaves its first part behind.
    list.ImportFromString("MIDA00020004Keys0009Pads", 0, aliasMidiIn);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "illegal ini format");
  }
  EXPECT_EQ(namesOf(list), std::vector<std::string>{"Keys"});
  // Digits that cannot be read in a length throw, whereas in the count they just give an empty
  // list.
  EXPECT_THROW(list.ImportFromString("MIDA0001zz", 0, aliasMidiIn), Exception);

  // "Keys", the line break and "Pads" make nine characters, so the length is right and the refusal
  // is due to the line break alone. The NUL text below is built the same way: 4 + 4 + 4 + 3 = 15.
  const std::string withBreak = "MIDA00010009Keys\nPads";
  EXPECT_THROW(list.ImportFromString(withBreak, 0, aliasMidiIn), Exception);
  const std::string withNul("MIDA00010003a\0b", 15);
  EXPECT_THROW(list.ImportFromString(withNul, 0, aliasMidiIn), Exception);
  EXPECT_EQ(manager->GetCount(), before + 1);  // only Keys was made
  EXPECT_FALSE(manager->Exists("Keys\nPads", aliasMidiIn));
}

TEST(AliasListCheck, ThrowsWhereTheImportWouldAndCreatesNoAlias) {
  TMidiAliasManager* manager = TMidiAliasManager::instance();
  const int32_t before = manager->GetCount();
  // The same four texts as in the import test above. The check and the import have to agree, so a
  // new reason to throw belongs in both tests.
  const std::vector<std::string> malformed = {"MIDA00020004Keys0009Pads", "MIDA0001zz",
                                              "MIDA00010009Keys\nPads",
                                              std::string("MIDA00010003a\0b", 15)};
  for (const std::string& text : malformed) {
    SCOPED_TRACE(text);
    EXPECT_THROW(CheckAliasListString(text, 0), Exception);
  }
  // These are the cases the import accepts without throwing: a count that is too high, unreadable
  // count digits, a missing magic and an empty text.
  for (const char* text :
       {"MIDA00020004Keys0004Pads", "MIDA00050004Keys", "MIDA00G1", "MIDB0000", "", "MIDA0000"}) {
    SCOPED_TRACE(text);
    EXPECT_NO_THROW(CheckAliasListString(text, 0));
  }
  // Not even Keys from the first text was made, which the import would have left behind. Checking
  // a text before importing it thus avoids a half-done import.
  EXPECT_EQ(manager->GetCount(), before);
}
