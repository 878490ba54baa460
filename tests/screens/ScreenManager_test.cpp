/*
 * Drives a ScreenManager through adding, removing, saving, loading and announcing screens, with
 * fillThree() giving several tests the same three screens. A round trip saves one manager, loads a
 * second from the result and compares their describe() lists, so a lost screen or control shows up
 * as a differing line. Notices are checked through journal listeners, whose lines must match an
 * expected sequence. Clearing the journal between steps limits an expectation to the calls made
 * since.
 */
#include "screens/ScreenManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/TIniFile.h"
#include "base/TStringList.h"
#include "engine/GlobalTranslateParams.h"
#include "engine/PresetHandler.h"
#include "tests/screens/ScreenTestListeners.h"
#include "tests/support/TempDir.h"
#include "tests/support/XmllintCheck.h"
#include "xml/XmlDocument.h"
#include "xml/XmlElement.h"

namespace {

// Three screens One, Two and Three; Two has a background and two
// controls, Three a knob.
void fillThree(ScreenManager& manager) {
  const char* names[] = {"One", "Two", "Three"};
  for (const char* name : names) manager.add()->setName(name, false);
  Screen* two = manager.getScreen(1);
  two->setBackgroundImage("stage.jpg", false);
  ScreenControl* slider = two->addControl(SCTypeSlider, false);
  // The last argument true sets the initial value along with the current one. The reset test
  // depends on that: 64, set here, comes back, while a 3 set with false there is lost.
  slider->setValue(SCParamName, std::string("Volume"), false, true);
  slider->setValue(SCParamValue, 64, false, true);
  slider->setValue(SCParamMaxValue, 127, false, true);
  slider->setBounds(10, 20, 30, 200, false, true);
  ScreenControl* label = two->addControl(SCTypeLabel, false);
  label->setValue(SCParamCaption, std::string("Hall A"), false, true);
  label->setValue(SCParamColor, 0xFF8000, false, true);
  manager.getScreen(2)->addControl(SCTypeKnob, false)->setValue(SCParamCircular, 1, false, true);
}

// Screen names, and per screen its controls' string forms.
std::vector<std::string> describe(const ScreenManager& manager) {
  std::vector<std::string> lines;
  for (int s = 0; s < manager.getScreenCount(); ++s) {
    const Screen* screen = manager.getScreen(s);
    EXPECT_EQ(s, screen->getIndex());
    lines.push_back(screen->getName() + " [" + screen->getBackgroundImage() + "]");
    // After fillThree() the result has six lines: three for screens and, indented under theirs,
    // two for the controls of Two and one for Three's knob.
    for (int c = 0; c < screen->getControlCount(); ++c) {
      lines.push_back("  " + screen->getControl(c)->ExportToString());
    }
  }
  return lines;
}

TEST(ScreenManagerTest, XmlRoundTripRestoresScreensAndInitialValues) {
  ScreenManager manager;
  fillThree(manager);
  XmlElement document("Project");
  ASSERT_TRUE(manager.xmlSave(document));
  const std::string text = document.createDocument("", false, true, "UTF-8");
  EXPECT_TRUE(xmllintAccepts(text));

  XmlDocument reader(text);
  std::unique_ptr<XmlElement> root(reader.getDocumentElement());
  ASSERT_NE(nullptr, root);
  const XmlElement* screens = root->getChildByName("Screens");
  ASSERT_NE(nullptr, screens);

  ScreenManager loaded;
  // This screen must be gone after the load, or describe() would give an extra line. It is added
  // before the listener is registered, so its own begin and end stay out of the journal.
  loaded.add()->setName("Old", false);
  Journal journal;
  JournalManagerListener listener(journal, "manager");
  loaded.getManagerListeners().add(&listener);
  ASSERT_TRUE(loaded.xmlLoad(*screens, nullptr));
  EXPECT_EQ((Journal{"manager: begin", "manager: end"}), journal);
  EXPECT_EQ(describe(manager), describe(loaded));
  const ScreenControl* volume = loaded.getScreenControl("Two", "Volume");
  ASSERT_NE(nullptr, volume);
  EXPECT_EQ(64, volume->getIntValue(SCParamValue, false)) << "current values follow the initial";
  EXPECT_EQ(200, volume->getHeight());
  EXPECT_EQ(0xFF8000, loaded.getScreenControl(1, 1)->getColorValue(SCParamColor, false));
}

TEST(ScreenManagerTest, UpdatesAreAnnouncedOnceAndHoldBackScreenNotices) {
  ScreenManager manager;
  Journal journal;
  JournalManagerListener first(journal, "first"), second(journal, "second");
  JournalScreenListener screens(journal, "screens");
  manager.getManagerListeners().add(&first);
  manager.getManagerListeners().add(&second);
  manager.getScreenListeners().add(&screens);

  Screen* screen = manager.add();
  // The listener registered last hears first, and add() makes a complete update of its own.
  EXPECT_EQ((Journal{"second: begin", "first: begin", "second: end", "first: end"}), journal);
  journal.clear();
  manager.beginUpdate();
  // Updates nest: only the outermost begin and end are announced, so the first endUpdate() leaves
  // the journal as it was.
  manager.beginUpdate();
  screen->setName("A", true);
  manager.endUpdate();
  EXPECT_EQ((Journal{"second: begin", "first: begin"}), journal);
  manager.endUpdate();
  screen->setName("B", true);
  // There is no line for name A: a change made during an update is dropped for the manager's
  // screen listeners, not delivered later. B comes after the update and gets through.
  EXPECT_EQ(
      (Journal{"second: begin", "first: begin", "second: end", "first: end", "screens: name B"}),
      journal);

  journal.clear();
  // A removal that finds nothing must not open an update: a position past the end, a negative one
  // and a screen of no manager all leave the journal empty.
  EXPECT_FALSE(manager.remove(5));
  EXPECT_FALSE(manager.remove(-1));
  Screen stranger(nullptr, 0);
  EXPECT_FALSE(manager.remove(&stranger));
  EXPECT_TRUE(journal.empty());
  EXPECT_TRUE(manager.remove(screen));
  EXPECT_EQ(4u, journal.size());
  EXPECT_EQ(0, manager.getScreenCount());
}

TEST(ScreenManagerTest, RemovingRenumbersAndDeletesTheControls) {
  ScreenManager manager;
  fillThree(manager);
  Journal journal;
  JournalControlListener listener(journal, "control");
  ScreenControl* volume = manager.getScreenControl(1, 0);
  // Read now, since remove() destroys the control and volume must not be used after it.
  const int id = volume->getID();
  volume->getCurrentValueListeners().add(&listener);
  const int threeID = manager.getScreen(2)->getID();

  ASSERT_TRUE(manager.remove(1));
  EXPECT_EQ((Journal{"control: destroyed " + std::to_string(id)}), journal);
  ASSERT_EQ(2, manager.getScreenCount());
  // The ID stays with its screen while the index follows the position: Three had index 2 and moves
  // to 1 once Two is gone.
  EXPECT_EQ(1, manager.getScreenIndexByID(threeID));
  EXPECT_EQ(manager.getScreen(1), manager.getScreenByID(threeID));
  EXPECT_EQ(1, manager.getScreen(1)->getIndex());
  EXPECT_EQ(-1, manager.getScreenIndexByID(-7));
  EXPECT_EQ(1, manager.getScreenIndexByName("Three"));
  EXPECT_EQ(-1, manager.getScreenIndexByName("three"));
  EXPECT_EQ(nullptr, manager.getScreenByName("Two"));
  // Position 1 now holds Three, whose knob is control 0, so control 1 is out of range and gives
  // null.
  EXPECT_EQ(nullptr, manager.getScreenControl(1, 1));
  EXPECT_EQ(nullptr, manager.getScreenControl(7, 0));
  EXPECT_EQ(nullptr, manager.getScreenControl("Two", "Volume"));
}

TEST(ScreenManagerTest, ExportAsTextNumbersTheScreensFromOne) {
  ScreenManager manager;
  manager.add()->setName("One", false);
  manager.add()->setName("Two", false);
  TStringList list;
  list.Add("before");
  manager.exportAsText(list);
  // The export appends: the line already in the list stays at 0, so the screen with index 0 lands
  // at 1.
  ASSERT_EQ(3, list.GetCount());
  EXPECT_EQ("Screen 1: One", list.GetString(1));
  EXPECT_EQ("Screen 2: Two", list.GetString(2));
}

TEST(ScreenManagerTest, IniLoadingStopsAtTheFirstMissingSection) {
  TMemIniFile file;
  file.WriteString("Screen.0", "Name", "Zero");
  // Sections are read from 0 upward and Screen.1 is absent, so this one is not reached. The load
  // still counts as a success with the one screen found.
  file.WriteString("Screen.2", "Name", "Two");
  ScreenManager manager;
  Journal journal;
  JournalManagerListener listener(journal, "manager");
  manager.getManagerListeners().add(&listener);
  ASSERT_TRUE(manager.LoadFromIni(file, nullptr));
  ASSERT_EQ(1, manager.getScreenCount());
  EXPECT_EQ("Zero", manager.getScreen(0)->getName());
  EXPECT_EQ((Journal{"manager: begin", "manager: end"}), journal);
}

class ScreenManagerFileTest : public TempDirTest {};

// Saved, one screen deleted, saved again over the same file and loaded back:
// the deleted screen stays deleted and other sections are kept.
TEST_F(ScreenManagerFileTest, ADeletedScreenDoesNotComeBack) {
  const std::string fileName = path("screens.ini");
  ScreenManager manager;
  fillThree(manager);
  {
    TIniFile file(fileName);
    file.WriteString("Other", "Key", "kept");
    // This name and the next resemble a saved screen's section but differ from the form the
    // manager writes: 07 has a leading zero and x is no number. Saving must leave both alone.
    file.WriteString("Screen.07", "Name", "not ours");
    file.WriteString("Screen.x", "Name", "not ours");
    manager.SaveToIni(file);
    ASSERT_TRUE(file.WriteToFile());
  }
  ASSERT_TRUE(manager.remove(0));
  {
    TIniFile file(fileName);
    // Reading the old contents first matters: Screen.2 is then present in memory and has to be
    // removed by SaveToIni(), as Two and Three now become Screen.0 and Screen.1.
    ASSERT_TRUE(file.ReadFromFileNoException());
    EXPECT_TRUE(file.SectionExists("Screen.2"));
    manager.SaveToIni(file);
    EXPECT_FALSE(file.SectionExists("Screen.2"));
    ASSERT_TRUE(file.WriteToFile());
  }
  TIniFile file(fileName);
  ASSERT_TRUE(file.ReadFromFileNoException());
  ScreenManager loaded;
  ASSERT_TRUE(loaded.LoadFromIni(file, nullptr));
  EXPECT_EQ(describe(manager), describe(loaded));
  ASSERT_EQ(2, loaded.getScreenCount());
  EXPECT_EQ("Two", loaded.getScreen(0)->getName());
  EXPECT_EQ("kept", file.ReadString("Other", "Key", ""));
  EXPECT_TRUE(file.SectionExists("Screen.07"));
  EXPECT_TRUE(file.SectionExists("Screen.x"));

  loaded.clear();
  loaded.SaveToIni(file);
  EXPECT_FALSE(file.SectionExists("Screen.0"));
  EXPECT_FALSE(file.SectionExists("Screen.1"));
}

TEST(ScreenManagerTest, ResetAndTheLegacyRegionsLeaveTheScreens) {
  ScreenManager manager;
  fillThree(manager);
  ScreenControl* volume = manager.getScreenControl(1, 0);
  // With false as the last argument, 64 stays the initial value, which reset() then restores.
  volume->setValue(SCParamValue, 3, false, false);
  manager.reset(false);
  EXPECT_EQ(64, volume->getIntValue(SCParamValue, false));

  TGlobalTranslateParams params;
  TPresetHandler project(&params, nullptr);
  project.AddPreset("A");
  project.AddPreset("B");
  const std::vector<std::string> before = describe(manager);
  manager.legacyLoadRegionsFromProject(&project);
  manager.legacyLoadRegionsFromProject(nullptr);
  EXPECT_EQ(before, describe(manager));
}

}  // namespace
