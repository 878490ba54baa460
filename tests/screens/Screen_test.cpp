/*
 * Exercises one Screen held by a ScreenManager: editing its list of controls, announcing changes,
 * and writing and reading its XML and INI forms. The fixture supplies the manager and an empty
 * screen; addPQR() fills it, and order() turns the list back into a string such as PQR while
 * checking the indexes. Loading tests feed in unreadable controls and check that the good ones
 * stay numbered without gaps and that the errors reach a RecordingErrorHandler.
 */
#include "screens/Screen.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/TIniFile.h"
#include "screens/ScreenManager.h"
#include "tests/screens/ScreenTestListeners.h"
#include "tests/support/XmllintCheck.h"
#include "xml/XmlElement.h"

namespace {

class ScreenTest : public ::testing::Test {
 protected:
  // Three labels named P, Q and R.
  void addPQR() {
    for (const char* name : {"P", "Q", "R"}) {
      screen->addControl(SCTypeLabel, false)
          ->setValue(SCParamName, std::string(name), false, false);
    }
  }
  // The controls' current names in list order; each index must be its
  // position.
  std::string order() const {
    std::string names;
    for (int i = 0; i < screen->getControlCount(); ++i) {
      EXPECT_EQ(i, screen->getControl(i)->getIndex());
      names += screen->getControl(i)->getStringValue(SCParamName, false);
    }
    return names;
  }

  ScreenManager manager;
  // Has to follow manager: members are initialised in the order declared, and this initialiser
  // calls manager.add().
  Screen* screen = manager.add();
};

TEST_F(ScreenTest, MoveControlMovesTheEarlierToTheLaterPosition) {
  // The two positions may come in either order: the control at the smaller one moves to the
  // larger. 0 and 2 turn PQR into QRP, and so do 2 and 0. Equal positions succeed without a move,
  // even 5 and 5 outside the list, while 3 is one past the end and fails.
  const struct {
    int first, second;
    bool result;
    const char* order;
  } cases[] = {
      {0, 2, true, "QRP"}, {2, 0, true, "QRP"},  {0, 1, true, "QPR"},   {1, 2, true, "PRQ"},
      {1, 1, true, "PQR"}, {0, 3, false, "PQR"}, {-1, 0, false, "PQR"}, {5, 5, true, "PQR"},
  };
  for (const auto& c : cases) {
    screen->clear(false);
    addPQR();
    EXPECT_EQ(c.result, screen->moveControl(c.first, c.second, false))
        << c.first << "," << c.second;
    EXPECT_EQ(c.order, order()) << c.first << "," << c.second;
  }
}

TEST_F(ScreenTest, AddControlAtAPositionInsertsAndRenumbers) {
  addPQR();
  ScreenControl* inserted = screen->createControl(SCTypeButton);
  inserted->setValue(SCParamName, std::string("X"), false, false);
  // The result is the new count less one, not the position: 3 when X goes in at 1 and makes four
  // controls.
  EXPECT_EQ(3, screen->addControl(inserted, 1, false));
  EXPECT_EQ("PXQR", order());
  ScreenControl* last = screen->createControl(SCTypeButton);
  last->setValue(SCParamName, std::string("Z"), false, false);
  EXPECT_EQ(4, screen->addControl(last, 4, false));
  EXPECT_EQ("PXQRZ", order());
  EXPECT_EQ(screen, last->getScreen());
  EXPECT_EQ(&manager, last->getManager());

  EXPECT_TRUE(screen->removeControl(1, false));
  EXPECT_EQ("PQRZ", order());
  EXPECT_FALSE(screen->removeControl(4, false));
  EXPECT_FALSE(screen->removeControl(-1, false));
  ScreenControl stranger(nullptr);
  EXPECT_FALSE(screen->removeControl(&stranger, false));
  EXPECT_EQ(nullptr, screen->duplicateControl(9, false));
  EXPECT_EQ(nullptr, screen->getControl(4));
}

TEST_F(ScreenTest, AControlAddedFromItsStringFormIsAppendedOrReported) {
  Journal journal;
  JournalScreenListener own(journal, "own");
  screen->setName("Main", false);
  screen->getListeners().add(&own);
  addPQR();
  RecordingErrorHandler errors;
  ScreenControl* read = screen->addControl(
      std::string("<ScreenControl Type=\"Knob\"><InitialValues Name=\" Gain \" X=\"2\"/>"
                  "</ScreenControl>"),
      true, &errors);
  ASSERT_NE(nullptr, read);
  EXPECT_EQ(read, screen->getControl(3));
  EXPECT_EQ(3, read->getIndex());
  EXPECT_EQ(screen, read->getScreen());
  EXPECT_EQ(SCTypeKnob, read->getType());
  EXPECT_EQ("Gain", read->getName());
  EXPECT_EQ(2, read->getX()) << "the current values are the initial ones";
  EXPECT_EQ((Journal{"own: screen Main"}), journal);
  EXPECT_TRUE(errors.texts().empty());

  journal.clear();
  EXPECT_EQ(nullptr,
            screen->addControl(std::string("<ScreenControl Type=\"Nothing\"/>"), true, &errors));
  // A failure without an error handler must be bearable too; only the unknown type above, which
  // was given one, leaves a message.
  EXPECT_EQ(nullptr, screen->addControl(std::string("not xml"), false, nullptr));
  EXPECT_EQ(4, screen->getControlCount());
  EXPECT_TRUE(journal.empty());
  EXPECT_EQ(std::vector<std::string>{"Error reading Screen Control definition."}, errors.texts());
  // The listener is a local but the screen lives on until the fixture is destroyed, so the pointer
  // is taken out of the list here.
  screen->getListeners().clear();
}

TEST_F(ScreenTest, ControlsAreFoundByTheirCurrentName) {
  addPQR();
  screen->getControl(2)->setValue(SCParamName, std::string("Q"), false, false);
  // Positions 1 and 2 are both called Q now, and the search gives the first. Case matters in the
  // match.
  EXPECT_EQ(1, screen->getControlIndex("Q"));
  EXPECT_EQ(-1, screen->getControlIndex("q"));
  EXPECT_EQ(-1, screen->getControlIndex(""));
  EXPECT_EQ(screen->getControl(0), screen->getControl(std::string("P")));
  EXPECT_EQ(nullptr, screen->getControl(std::string("none")));
}

TEST_F(ScreenTest, NameAndBackgroundAreTrimmedAndAnnouncedWhenChanged) {
  Journal journal;
  JournalScreenListener own1(journal, "own1"), own2(journal, "own2"), managers(journal, "manager");
  screen->getListeners().add(&own1);
  screen->getListeners().add(&own2);
  manager.getScreenListeners().add(&managers);

  screen->setName("  Main ", true);
  EXPECT_EQ("Main", screen->getName());
  // The screen's own listeners come first, from the last added to the first, and the manager's
  // after them.
  EXPECT_EQ((Journal{"own2: name Main", "own1: name Main", "manager: name Main"}), journal);
  journal.clear();
  // Values are compared after trimming: this is Main again, and the background was already empty,
  // so neither call counts as a change.
  screen->setName("Main  ", true);
  screen->setBackgroundImage("", true);
  EXPECT_TRUE(journal.empty());
  screen->setBackgroundImage(" back.png ", true);
  EXPECT_EQ("back.png", screen->getBackgroundImage());
  EXPECT_EQ(3u, journal.size());
  journal.clear();

  // The manager's update holds back its own screen listeners only; those on the screen itself
  // still hear the change.
  manager.beginUpdate();
  screen->addControl(SCTypeLabel, true);
  manager.endUpdate();
  EXPECT_EQ((Journal{"own2: screen Main", "own1: screen Main"}), journal);
  screen->getListeners().clear();
}

TEST_F(ScreenTest, XmlFormWritesTheBackgroundOnlyWhenSet) {
  screen->setName("One", false);
  screen->addControl(SCTypeKnob, false);
  XmlElement parent("Screens");
  ASSERT_TRUE(screen->xmlSave(parent));
  const XmlElement* element = parent.getChildByName("Screen");
  ASSERT_NE(nullptr, element);
  EXPECT_EQ("One", element->getStringAttribute("Name", "?"));
  EXPECT_FALSE(element->hasAttribute("BackgroundImage"));
  EXPECT_EQ(1, element->getNumChildElements());
  EXPECT_EQ("Knob", element->getChildByName("ScreenControl")->getStringAttribute("Type", ""));
  EXPECT_TRUE(xmllintAccepts(parent.createDocument("", false, true, "UTF-8")));
}

TEST_F(ScreenTest, XmlLoadDropsControlsThatCannotBeRead) {
  Journal journal;
  JournalScreenListener own(journal, "own");
  Screen* other = manager.add();
  other->getListeners().add(&own);
  XmlElement element("Screen");
  element.setAttribute("Name", " Two ");
  element.setAttribute("BackgroundImage", " b.jpg");
  for (const char* type : {"Slider", "Nothing", "Image"}) {
    auto* control = new XmlElement("ScreenControl");
    control->setAttribute("Type", type);
    element.addChildElement(control);
  }
  RecordingErrorHandler errors;
  // This label must disappear: the load replaces the controls, so two remain from the element's
  // three and none from before.
  other->addControl(SCTypeLabel, false);
  ASSERT_TRUE(other->xmlLoad(element, &errors));
  EXPECT_EQ("Two", other->getName());
  EXPECT_EQ("b.jpg", other->getBackgroundImage());
  ASSERT_EQ(2, other->getControlCount());
  EXPECT_EQ(SCTypeSlider, other->getControl(0)->getType());
  EXPECT_EQ(SCTypeImage, other->getControl(1)->getType());
  EXPECT_EQ(1, other->getControl(1)->getIndex());
  EXPECT_EQ(std::vector<std::string>{"Error reading Screen Control definition."}, errors.texts());
  // The whole load gives one screen notice, after the name's; the background and the two controls
  // get none of their own.
  EXPECT_EQ((Journal{"own: name Two", "own: screen Two"}), journal);
  other->getListeners().clear();
}

TEST_F(ScreenTest, IniSectionSkipsAControlThatCannotBeImported) {
  TMemIniFile file;
  file.WriteString("Screen.0", "Name", " Spaced name");
  file.WriteString("Screen.0", "BackgroundImage", "");
  file.WriteString("Screen.0", "Control0",
                   "<ScreenControl Type=\"Button\"><InitialValues "
                   "Name=\"A\" Caption=\"Go\"/></ScreenControl>");
  // An unknown type costs this control alone: reading goes on with Control2, which becomes control
  // 1. A missing key, Control3 here, ends the list, so Control4 is not read.
  file.WriteString("Screen.0", "Control1", "<ScreenControl Type=\"Dial\"/>");
  file.WriteString("Screen.0", "Control2",
                   "<ScreenControl Type=\"Label\"><InitialValues "
                   "Name=\"C\"/></ScreenControl>");
  file.WriteString("Screen.0", "Control4", "<ScreenControl Type=\"Label\"/>");
  RecordingErrorHandler errors;
  ASSERT_TRUE(screen->LoadFromIni(file, &errors));
  EXPECT_EQ(" Spaced name", screen->getName()) << "INI names are read untrimmed";
  ASSERT_EQ(2, screen->getControlCount()) << "the missing key 3 ends the list";
  EXPECT_EQ("A", screen->getControl(0)->getStringValue(SCParamName, false));
  EXPECT_EQ("Go", screen->getControl(0)->getStringValue(SCParamCaption, false));
  EXPECT_EQ("C", screen->getControl(1)->getName());
  EXPECT_EQ(1, screen->getControl(1)->getIndex());
  EXPECT_EQ(1u, errors.texts().size());

  Screen* missing = manager.add();
  missing->addControl(SCTypeLabel, false);
  // The file has no Screen.1 section, so the load fails, yet the label is gone: the screen is
  // emptied even then.
  EXPECT_FALSE(missing->LoadFromIni(file, nullptr));
  EXPECT_EQ(0, missing->getControlCount());
}

TEST_F(ScreenTest, IniSectionRoundTrip) {
  screen->setName("Main", false);
  screen->setBackgroundImage("bg.png", false);
  addPQR();
  // Quotes and an equals sign have a meaning of their own in XML attributes and INI lines, so both
  // layers must keep them intact. The last argument true sets the initial value, which is what the
  // string form carries.
  screen->getControl(1)->setValue(SCParamCaption, std::string("x=y \"q\""), false, true);
  TMemIniFile file;
  // Saving rewrites the section as a whole, so a key it does not write must go.
  file.WriteString("Screen.0", "Stale", "left from before");
  screen->SaveToIni(file);
  EXPECT_FALSE(file.ValueExists("Screen.0", "Stale"));
  EXPECT_EQ("bg.png", file.ReadString("Screen.0", "BackgroundImage", ""));

  // Built directly, not through add(), with index 0 so that it reads the section Screen.0 just
  // written.
  Screen copy(&manager, 0);
  ASSERT_TRUE(copy.LoadFromIni(file, nullptr));
  EXPECT_EQ("Main", copy.getName());
  EXPECT_EQ("bg.png", copy.getBackgroundImage());
  ASSERT_EQ(3, copy.getControlCount());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(screen->getControl(i)->ExportToString(), copy.getControl(i)->ExportToString());
  }
  EXPECT_EQ("x=y \"q\"", copy.getControl(1)->getStringValue(SCParamCaption, false));
}

TEST_F(ScreenTest, ShowOnWindowTellsWindowListenersFirstToLast) {
  Journal journal;
  JournalManagerListener first(journal, "first"), second(journal, "second");
  manager.getWindowListeners().add(&first);
  manager.getWindowListeners().add(&second);
  screen->setName("S", false);
  screen->showScreenOnWindow("Stage");
  manager.hideScreenWindow("Stage");
  // Window listeners are told in the order added, the reverse of a screen's own listeners.
  EXPECT_EQ((Journal{"first: show S on Stage", "second: show S on Stage", "first: hide Stage",
                     "second: hide Stage"}),
            journal);
  // A screen without a manager has nobody to tell: the call adds no line and the count stays at 4.
  Screen alone(nullptr, 0);
  alone.showScreenOnWindow("Stage");
  EXPECT_EQ(4u, journal.size());
}

TEST_F(ScreenTest, ScreensAndControlsCountTheirIDsSeparately) {
  ScreenControl* a = screen->addControl(SCTypeLabel, false);
  ScreenControl* b = screen->addControl(SCTypeLabel, false);
  EXPECT_EQ(a->getID() + 1, b->getID());
  Screen* next = manager.add();
  // Two controls were made between these screens, yet the IDs are neighbours, so controls draw on
  // another counter.
  EXPECT_EQ(screen->getID() + 1, next->getID());
  EXPECT_EQ(1, next->getIndex());
  // A null preset still clears the screen of its controls, whereas the manager's legacy call with
  // a null project leaves the screens alone.
  screen->legacyLoadRegionsFromPreset(nullptr);
  EXPECT_EQ(0, screen->getControlCount());
}

}  // namespace
