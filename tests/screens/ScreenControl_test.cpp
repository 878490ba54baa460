/*
 * Checks screen controls by their XML text, by their two sets of values, initial and current, and
 * by the notices they send. Controls are made through a screen of a ScreenManager, and the setters
 * take two flags at the end: whether to tell listeners, and whether the initial side is meant.
 * Exported text holds the initial values, so the text tests write to that side. The notice tests
 * let all listeners append to one shared journal and compare it whole, which fixes the order of
 * the calls as well as their content.
 */
#include "screens/ScreenControl.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "screens/Screen.h"
#include "screens/ScreenManager.h"
#include "tests/screens/ScreenTestListeners.h"
#include "tests/support/XmllintCheck.h"
#include "xml/XmlDocument.h"
#include "xml/XmlElement.h"

namespace {

// What a new slider exports, character for character. It also serves as a stored file and as input
// for the import tests, so a change to an attribute, its order or a default shows up in several
// tests.
constexpr char kSliderText[] =
    "<ScreenControl Type=\"Slider\"><InitialValues X=\"0\" Y=\"0\" Width=\"0\" Height=\"0\" "
    "Visible=\"N\" Disabled=\"N\" Value=\"0\" MinValue=\"0\" MaxValue=\"0\" Horizontal=\"N\"/>"
    "</ScreenControl>";

TEST(ScreenTypesTest, EveryNameLeadsBackToItsParameterOrType) {
  // The names are checked by number from 0 up to the limit, so a parameter added without a name of
  // its own fails here: its XML name would not lead back to the same number.
  for (SCParam p = 0; p < SCParamNumber; ++p) {
    EXPECT_EQ(p, ScreenControl::XMLNameToSCParam(ScreenControl::SCParamToXMLName(p)));
    EXPECT_NE("", ScreenControl::SCParamToString(p)) << p;
  }
  for (SCType t = 0; t < SCTypeNumber; ++t) {
    // The table is indexed by type number, as the round-trip test below does to find a type's
    // parameters, so each row must stand at the place its own type gives.
    EXPECT_EQ(t, SCTypes[t].type);
    EXPECT_EQ(t, ScreenControl::XMLNameToSCType(ScreenControl::SCTypeToXMLName(t)));
    EXPECT_NE("", ScreenControl::SCTypeToString(t)) << t;
  }
  // Stored names are read in any case; the names shown to users are no
  // stored names.
  EXPECT_EQ(SCParamValue2, ScreenControl::XMLNameToSCParam("VALUE2"));
  EXPECT_EQ(-1, ScreenControl::XMLNameToSCParam("Value 2"));
  EXPECT_EQ(SCTypeXYArea, ScreenControl::XMLNameToSCType("xyarea"));
  EXPECT_EQ(-1, ScreenControl::XMLNameToSCType("X/Y Area"));
  // A type number just past the last one gives an empty text, where an unknown name gives -1.
  EXPECT_EQ("", ScreenControl::SCTypeToString(SCTypeNumber));
}

// A control of every type as stored files hold it. Between them they name
// every type and every parameter, each parameter with a value of its kind and
// in the order its type writes them: a stored name, kind or order that
// changed would read them differently, which no round trip shows.
TEST(ScreenTypesTest, StoredControlsReadAndWriteBackAsTheyStand) {
  const struct {
    SCType type;
    const char* text;
  } stored[] = {
      {SCTypeRegion,
       "<ScreenControl Type=\"Region\"><InitialValues X=\"0\" Y=\"0\" Width=\"0\" Height=\"0\" "
       "Visible=\"N\" Disabled=\"N\"/></ScreenControl>"},
      {SCTypeLabel,
       "<ScreenControl Type=\"Label\"><InitialValues X=\"0\" Y=\"0\" Width=\"0\" Height=\"0\" "
       "Visible=\"Y\" Disabled=\"N\" Caption=\"Level\"/></ScreenControl>"},
      {SCTypeEditField,
       "<ScreenControl Type=\"EditField\"><InitialValues X=\"0\" Y=\"0\" Width=\"0\" "
       "Height=\"0\" Visible=\"N\" Disabled=\"N\" Color=\"0x336699\"/></ScreenControl>"},
      {SCTypeButton,
       "<ScreenControl Type=\"Button\"><InitialValues X=\"0\" Y=\"0\" Width=\"0\" Height=\"0\" "
       "Visible=\"N\" Disabled=\"N\" Caption=\"Go\"/></ScreenControl>"},
      {SCTypeToggleButton,
       "<ScreenControl Type=\"ToggleButton\"><InitialValues Name=\"Mute\" X=\"1.5\" Y=\"-2\" "
       "Width=\"40\" Height=\"20\" Visible=\"Y\" Disabled=\"N\" Description=\"Mutes all\" "
       "Caption=\"M\" Color=\"0xABCDEF\" Value=\"1\" MinValue=\"0\" MaxValue=\"1\"/>"
       "</ScreenControl>"},
      {SCTypeSlider, kSliderText},
      {SCTypeKnob,
       "<ScreenControl Type=\"Knob\"><InitialValues X=\"0\" Y=\"0\" Width=\"0\" Height=\"0\" "
       "Visible=\"N\" Disabled=\"Y\" Value=\"64\" MinValue=\"0\" MaxValue=\"127\" "
       "Circular=\"Y\"/></ScreenControl>"},
      {SCTypeXYArea,
       "<ScreenControl Type=\"XYArea\"><InitialValues X=\"0\" Y=\"0\" Width=\"0\" Height=\"0\" "
       "Visible=\"N\" Disabled=\"N\" Value=\"-3\" Value2=\"7\" MinValue=\"-10\" "
       "MaxValue=\"10\"/></ScreenControl>"},
      {SCTypeVUMeter,
       "<ScreenControl Type=\"VUMeter\"><InitialValues X=\"0\" Y=\"0\" Width=\"0\" Height=\"0\" "
       "Visible=\"N\" Disabled=\"N\" Value=\"0\" MinValue=\"0\" MaxValue=\"100\"/>"
       "</ScreenControl>"},
      {SCTypeImage,
       "<ScreenControl Type=\"Image\"><InitialValues X=\"0\" Y=\"0\" Width=\"0\" Height=\"0\" "
       "Visible=\"N\" Disabled=\"N\" Filename=\"logo.png\"/></ScreenControl>"},
      {SCTypeImageControl,
       "<ScreenControl Type=\"ImageControl\"><InitialValues X=\"0\" Y=\"0\" Width=\"0\" "
       "Height=\"0\" Visible=\"N\" Disabled=\"N\" Value=\"2\" MinValue=\"0\" MaxValue=\"3\" "
       "Horizontal=\"Y\" Filename=\"frames.png\" Count=\"4\"/></ScreenControl>"},
  };
  ScreenManager manager;
  Screen* screen = manager.add();
  // Filled in the order of the table above. The toggle button is later picked out by its type
  // number, so its row must stand at that position.
  std::vector<const ScreenControl*> read;
  for (const auto& control : stored) {
    SCOPED_TRACE(control.text);
    // Each control starts as a region, so for the other rows the type found afterwards must have
    // come from the text.
    ScreenControl* loaded = screen->addControl(SCTypeRegion, false);
    ASSERT_TRUE(loaded->xmlLoad(std::string(control.text), nullptr));
    EXPECT_EQ(control.type, loaded->getType());
    // An exact comparison: the attributes have to come out in the stored order and spelling, so
    // 1.5 stays \"1.5\" and -2 does not turn into -2.0.
    EXPECT_EQ(control.text, loaded->ExportToString());
    read.push_back(loaded);
  }
  // One value of each kind, as the toggle button holds them.
  const ScreenControl* toggle = read[SCTypeToggleButton];
  EXPECT_EQ("Mute", toggle->getStringValue(SCParamName, true));
  EXPECT_EQ(1.5, toggle->getDoubleValue(SCParamX, true));
  EXPECT_TRUE(toggle->getBooleanValue(SCParamVisible, true));
  EXPECT_EQ(0xABCDEF, toggle->getColorValue(SCParamColor, true));
  EXPECT_EQ(1, toggle->getIntValue(SCParamValue, true));
}

// A screen of a manager for the controls under test.
class ScreenControlTest : public ::testing::Test {
 protected:
  ScreenControl* newControl(SCType type) { return screen->addControl(type, false); }

  // Must be declared before the screen, whose initialiser already calls the manager.
  ScreenManager manager;
  Screen* screen = manager.add();
};

// Numbers and flags are written even when they are 0 or N, but an empty name is left out: the
// expected text has no Name attribute.
TEST_F(ScreenControlTest, ANewSliderExportsItsDefaults) {
  ScreenControl* slider = newControl(SCTypeSlider);
  EXPECT_EQ(kSliderText, slider->ExportToString());
  EXPECT_TRUE(xmllintAccepts(slider->ExportToString()));
  EXPECT_EQ(slider->ExportToString(), slider->toXMLString());
}

// A successful import returns the number of characters read, here the whole text, and a failed one
// returns 0. The control starts as a label, so the import has to change its type too.
TEST_F(ScreenControlTest, ImportReadsTheStringFormInAnyCase) {
  RecordingErrorHandler errors;
  ScreenControl* control = newControl(SCTypeLabel);
  const std::string text = kSliderText;
  EXPECT_EQ(static_cast<int>(text.size()), control->ImportFromString(text, &errors));
  EXPECT_EQ(SCTypeSlider, control->getType());

  std::string lower = text;
  // find hits the opening tag and rfind the closing one. Both must change, or the tags would no
  // longer match. The new name has the same 13 letters, so the length stays the same.
  lower.replace(lower.find("ScreenControl"), 13, "screencontrol");
  lower.replace(lower.rfind("ScreenControl"), 13, "screencontrol");
  EXPECT_EQ(static_cast<int>(lower.size()), control->ImportFromString(lower, &errors));
  EXPECT_TRUE(errors.texts().empty());

  // An unknown type, no type, another element, plain text and an empty string all end the same
  // way: a single error text, sent in the name of the control, and a control turned back into a
  // region.
  const char* unreadable[] = {
      "<ScreenControl Type=\"Wheel\"><InitialValues/></ScreenControl>",
      "<ScreenControl><InitialValues/></ScreenControl>",
      "<Control Type=\"Slider\"/>",
      "not xml",
      "",
  };
  for (const char* bad : unreadable) {
    errors.clear();
    EXPECT_EQ(0, control->ImportFromString(bad, &errors)) << bad;
    EXPECT_EQ(std::vector<std::string>{"Error reading Screen Control definition."}, errors.texts())
        << bad;
    EXPECT_EQ(control, errors.senders().back());
    EXPECT_EQ(SCTypeRegion, control->getType()) << "a failed read leaves the control cleared";
  }
}

TEST_F(ScreenControlTest, EveryTypeRoundTripsItsInitialValues) {
  for (SCType type = 0; type < SCTypeNumber; ++type) {
    ScreenControl* control = newControl(type);
    // The spaces around the name are dropped when it is set, so \"  Fader 1 \" reads back as
    // \"Fader 1\". The other values are chosen to strain the text form: a caption with characters
    // that XML must escape, a small fraction, negative numbers and the largest 32-bit int.
    // Parameters are set on every type, whether or not its list holds them.
    control->setValue(SCParamName, std::string("  Fader 1 "), false, true);
    control->setBounds(1.5, -2.25, 100.125, 1e-3, false, true);
    control->setValue(SCParamCaption, std::string("Vol <&> \"x\""), false, true);
    control->setValue(SCParamColor, 0x12ABCDEF, false, true);
    control->setValue(SCParamVisible, 1, false, true);
    control->setValue(SCParamValue, -5, false, true);
    control->setValue(SCParamValue2, 77, false, true);
    control->setValue(SCParamDescription, std::string("desc"), false, true);
    control->setValue(SCParamMinValue, -100, false, true);
    control->setValue(SCParamMaxValue, 2147483647, false, true);
    control->setValue(SCParamHorizontal, 1, false, true);
    control->setValue(SCParamFilename, std::string("/tmp/pic.png"), false, true);
    control->setValue(SCParamCircular, 1, false, true);
    control->setValue(SCParamCount, 12, false, true);
    EXPECT_EQ("Fader 1", control->getName());

    const std::string text = control->ExportToString();
    EXPECT_TRUE(xmllintAccepts(text)) << text;
    ScreenControl* back = newControl(SCTypeRegion);
    ASSERT_EQ(static_cast<int>(text.size()), back->ImportFromString(text, nullptr)) << text;
    EXPECT_EQ(type, back->getType());
    EXPECT_EQ(text, back->ExportToString());
    // Only the parameters in the type's own list are compared, since the others need not be in the
    // text.
    const YList<SCParam>& parameters = SCTypes[type].parameters;
    for (int i = 0; i < parameters.getCount(); ++i) {
      const SCParam p = parameters[i];
      // An import fills both sides of the new control, so its initial and its current values are
      // each held against the initial values of the source. The source's current side was never
      // set here and is no measure.
      for (const bool initial : {true, false}) {
        EXPECT_EQ(control->getStringValue(p, true), back->getStringValue(p, initial)) << text;
        EXPECT_EQ(control->getIntValue(p, true), back->getIntValue(p, initial)) << text;
        EXPECT_EQ(control->getDoubleValue(p, true), back->getDoubleValue(p, initial)) << text;
      }
    }
  }
}

TEST_F(ScreenControlTest, ColoursKeepTheirLow24Bits) {
  ScreenControl* control = newControl(SCTypeLabel);
  // 0x7F00FF01 loses its top byte and becomes 0x00FF01. The export pads it to six digits. Text is
  // cut in the same way below, where the seven digits of 0x1ABCDEF give 0xABCDEF.
  control->setValue(SCParamColor, 0x7F00FF01, false, true);
  EXPECT_EQ(0x00FF01, control->getColorValue(SCParamColor, true));
  EXPECT_NE(std::string::npos, control->ExportToString().find("Color=\"0x00FF01\""));

  ASSERT_TRUE(control->fromXMLString(
      "<ScreenControl Type=\"Label\"><InitialValues Color=\"0x1ABCDEF\"/></ScreenControl>", true,
      true, true, true));
  EXPECT_EQ(0xABCDEF, control->getColorValue(SCParamColor, true));

  // Bit 24 is the only one set, so nothing is left of this colour. A colour of 0 is not written at
  // all, and reading a text without it gives 0 again.
  control->setValue(SCParamColor, 0x1000000, false, true);
  EXPECT_EQ(std::string::npos, control->ExportToString().find("Color"));
  ScreenControl* back = newControl(SCTypeLabel);
  ASSERT_GT(back->ImportFromString(control->ExportToString(), nullptr), 0);
  EXPECT_EQ(0, back->getColorValue(SCParamColor, true));
}

TEST_F(ScreenControlTest, FromXmlFlagsChooseWhatIsRead) {
  ScreenControl* control = newControl(SCTypeButton);
  control->setBounds(1, 2, 3, 4, false, true);
  control->setValue(SCParamName, std::string("Keep"), false, true);
  const std::string knob =
      "<ScreenControl Type=\"Knob\"><InitialValues Name=\"New\" X=\"10\" Y=\"20\" Width=\"30\" "
      "Height=\"40\" Value=\"9\" Circular=\"Y\"/></ScreenControl>";

  // With the first three flags off, type, name and position stay as they were; the last one lets
  // width and height in. The other parameters have no flag: they follow the type named in the
  // text, so the button takes on Value and Circular from the knob.
  ASSERT_TRUE(control->fromXMLString(knob, false, false, false, true));
  EXPECT_EQ(SCTypeButton, control->getType());
  EXPECT_EQ("Keep", control->getName());
  EXPECT_EQ(1, control->getDoubleValue(SCParamX, true));
  EXPECT_EQ(2, control->getDoubleValue(SCParamY, true));
  EXPECT_EQ(30, control->getDoubleValue(SCParamWidth, true));
  EXPECT_EQ(40, control->getDoubleValue(SCParamHeight, true));
  EXPECT_EQ(9, control->getIntValue(SCParamValue, true)) << "the knob's parameters are read";
  EXPECT_TRUE(control->getBooleanValue(SCParamCircular, true));

  // The flags turned round: type, name and position are now taken from the text.
  ASSERT_TRUE(control->fromXMLString(knob, true, true, true, false));
  EXPECT_EQ(SCTypeKnob, control->getType());
  EXPECT_EQ("New", control->getName());
  EXPECT_EQ(10, control->getDoubleValue(SCParamX, true));

  // A missing attribute sets its default; no InitialValues reads nothing.
  ASSERT_TRUE(control->fromXMLString(
      "<ScreenControl Type=\"Knob\"><InitialValues/></ScreenControl>", true, true, true, true));
  EXPECT_EQ("", control->getName());
  EXPECT_EQ(0, control->getIntValue(SCParamValue, true));
  control->setValue(SCParamValue, 3, false, true);
  // The type name is found in spite of its spaces and small letters. The 3 set just before is
  // there to tell \"nothing read\" from \"set to the default\", which would give 0.
  ASSERT_TRUE(control->fromXMLString("<ScreenControl Type=\" knob \"/>", true, true, true, true));
  EXPECT_EQ(3, control->getIntValue(SCParamValue, true));
  EXPECT_FALSE(control->fromXMLString("<ScreenControl Type=\"Dial\"/>", true, true, true, true));
}

TEST_F(ScreenControlTest, SettingValuesTellsTheListenersOfThatSide) {
  Journal journal;
  JournalControlListener current1(journal, "current1"), current2(journal, "current2");
  JournalControlListener initial(journal, "initial");
  JournalGlobalListener global(journal, "global");
  ScreenControl* control = newControl(SCTypeXYArea);
  // current1 is added before current2, yet the journals below show current2 first: the listener
  // added last is called first.
  control->getCurrentValueListeners().add(&current1);
  control->getCurrentValueListeners().add(&current2);
  control->getInitialValueListeners().add(&initial);
  manager.getGlobalControlListeners().add(&global);

  // A current value goes to the control's own listeners and then to the global one. The number in
  // the journal line is the parameter's own, so Value shows as 8.
  control->setValue(SCParamValue, 5, true, false);
  EXPECT_EQ((Journal{"current2: int 8=5", "current1: int 8=5", "global: value 5"}), journal);
  journal.clear();
  // A change on the initial side reaches neither the current listeners nor the global one.
  control->setValue(SCParamValue, 6, true, true);
  EXPECT_EQ((Journal{"initial: int 8=6"}), journal);
  journal.clear();
  // The global listener gets the number only for Value and Value2; for other parameters it just
  // hears of a change. The colour is already cut to 24 bits in the notice, 0x1FFFFFF arriving as
  // 16777215, while the name still has its spaces.
  control->setValue(SCParamValue2, 7, true, false);
  control->setValue(SCParamColor, 0x1FFFFFF, true, false);
  control->setValue(SCParamX, 2.5, true, false);
  control->setValue(SCParamName, std::string(" a "), true, false);
  EXPECT_EQ((Journal{"current2: int 9=7", "current1: int 9=7", "global: value2 7",
                     "current2: int 6=16777215", "current1: int 6=16777215", "global: change",
                     "current2: double 1=2.500000", "current1: double 1=2.500000", "global: change",
                     "current2: string 0= a ", "current1: string 0= a ", "global: change"}),
            journal);
  journal.clear();
  control->setValue(SCParamValue, 1, false, false);
  EXPECT_TRUE(journal.empty());

  // Between beginUpdate and endUpdate the global listener is held back, even when
  // fireGlobalListener asks for it, and endUpdate does not make up for the lost calls. The
  // control's own listeners are still told at once.
  manager.beginUpdate();
  control->setValue(SCParamValue, 2, true, false);
  control->fireGlobalListener();
  manager.endUpdate();
  EXPECT_EQ((Journal{"current2: int 8=2", "current1: int 8=2"}), journal);
  // The listeners are locals and go before the fixture's manager does. A control calls its
  // listeners when it is destroyed, so they have to be taken off first.
  control->getCurrentValueListeners().clear();
  control->getInitialValueListeners().clear();
}

TEST_F(ScreenControlTest, PositionAndSizeSettersChangeTheCurrentValuesAndTellTheCurrentSide) {
  Journal journal;
  JournalControlListener current(journal, "current"), initial(journal, "initial");
  JournalGlobalListener global(journal, "global");
  ScreenControl* control = newControl(SCTypeButton);
  control->getCurrentValueListeners().add(&current);
  control->getInitialValueListeners().add(&initial);
  manager.getGlobalControlListeners().add(&global);

  struct Case {
    const char* what;
    std::function<void(ScreenControl&, bool)> set;
    Journal heard;
  };
  // setPosition and setDimension act as two single changes, X before Y and width before height,
  // with a global notice after each one. A listener therefore sees the new X while Y is still the
  // old one.
  const Case cases[] = {
      {"setX",
       [](ScreenControl& c, bool n) { c.setX(1.5, n); },
       {"current: double 1=1.500000", "global: change"}},
      {"setY",
       [](ScreenControl& c, bool n) { c.setY(2.5, n); },
       {"current: double 2=2.500000", "global: change"}},
      {"setWidth",
       [](ScreenControl& c, bool n) { c.setWidth(30, n); },
       {"current: double 3=30.000000", "global: change"}},
      {"setHeight",
       [](ScreenControl& c, bool n) { c.setHeight(40, n); },
       {"current: double 4=40.000000", "global: change"}},
      {"setPosition",
       [](ScreenControl& c, bool n) { c.setPosition(5, 6, n); },
       {"current: double 1=5.000000", "global: change", "current: double 2=6.000000",
        "global: change"}},
      {"setDimension",
       [](ScreenControl& c, bool n) { c.setDimension(7, 8, n); },
       {"current: double 3=7.000000", "global: change", "current: double 4=8.000000",
        "global: change"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    journal.clear();
    c.set(*control, true);
    EXPECT_EQ(c.heard, journal);
    journal.clear();
    c.set(*control, false);
    EXPECT_TRUE(journal.empty());
  }
  // The rows run in order on one control, so the values left are those of setPosition and
  // setDimension, 5, 6, 7 and 8, and not the 1.5, 2.5, 30 and 40 set before them.
  EXPECT_EQ(5, control->getX());
  EXPECT_EQ(6, control->getY());
  EXPECT_EQ(7, control->getWidth());
  EXPECT_EQ(8, control->getHeight());
  // The initial values stay.
  for (SCParam parameter : {SCParamX, SCParamY, SCParamWidth, SCParamHeight}) {
    EXPECT_EQ(0, control->getDoubleValue(parameter, true)) << parameter;
  }
  control->getCurrentValueListeners().clear();
  control->getInitialValueListeners().clear();
}

TEST_F(ScreenControlTest, XmlLoadSendsAllValueNotices) {
  Journal journal;
  JournalControlListener current(journal, "current"), initial(journal, "initial");
  JournalGlobalListener global(journal, "global");
  ScreenControl* control = newControl(SCTypeLabel);
  control->getCurrentValueListeners().add(&current);
  control->getInitialValueListeners().add(&initial);
  manager.getGlobalControlListeners().add(&global);

  ASSERT_TRUE(control->xmlLoad(std::string(kSliderText), nullptr));
  // A load sends one notice for all values instead of one per parameter. After a good load the
  // current side is told first and the initial side last.
  EXPECT_EQ((Journal{"current: all", "global: change", "initial: all"}), journal);
  journal.clear();
  EXPECT_FALSE(control->xmlLoad(std::string("<ScreenControl Type=\"?\"/>"), nullptr));
  // A failed load also notifies, because it leaves the control cleared. The initial side now comes
  // first, the same order that clear gives in the next test.
  EXPECT_EQ((Journal{"initial: all", "current: all", "global: change"}), journal);
  control->getCurrentValueListeners().clear();
  control->getInitialValueListeners().clear();
}

TEST_F(ScreenControlTest, ResetClearAssignAndDestruction) {
  Journal journal;
  JournalControlListener current1(journal, "current1"), current2(journal, "current2");
  JournalControlListener initial(journal, "initial");
  ScreenControl* control = newControl(SCTypeToggleButton);
  control->setValue(SCParamName, std::string("Mute"), false, true);
  control->setValue(SCParamCaption, std::string("M"), false, true);
  control->setValue(SCParamValue, 1, false, true);
  control->setValue(SCParamX, 4.0, false, true);
  // So far only the initial side was set; reset copies it to the current side, which the next
  // three checks read.
  control->reset(false);
  EXPECT_EQ(1, control->getIntValue(SCParamValue, false));
  EXPECT_EQ(4, control->getX());
  EXPECT_EQ("Mute", control->getStringValue(SCParamName, false));

  // A duplicate takes over type and name but gets an ID of its own.
  ScreenControl* copy = screen->duplicateControl(control->getIndex(), false);
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(SCTypeToggleButton, copy->getType());
  EXPECT_EQ("Mute", copy->getName());
  EXPECT_NE(control->getID(), copy->getID());

  // Clearing turns the control into a region and sets value and position to 0, but it keeps the
  // name, and the caption on both sides.
  control->clear(false);
  EXPECT_EQ(SCTypeRegion, control->getType());
  EXPECT_EQ(0, control->getIntValue(SCParamValue, true));
  EXPECT_EQ(0, control->getX());
  EXPECT_EQ("Mute", control->getName());
  EXPECT_EQ("M", control->getStringValue(SCParamCaption, true));
  EXPECT_EQ("M", control->getStringValue(SCParamCaption, false));

  copy->getCurrentValueListeners().add(&current1);
  copy->getCurrentValueListeners().add(&current2);
  copy->getInitialValueListeners().add(&initial);
  copy->clear(true);
  EXPECT_EQ((Journal{"initial: all", "current2: all", "current1: all"}), journal);
  journal.clear();
  // The ID must be read before the removal, which destroys the control; copy may not be used after
  // it.
  const int id = copy->getID();
  ASSERT_TRUE(screen->removeControl(copy, false));
  const std::string destroyed = ": destroyed " + std::to_string(id);
  // The destruction is told even though the removal was asked for without notices, and here the
  // current side comes before the initial one, the reverse of clear.
  EXPECT_EQ((Journal{"current2" + destroyed, "current1" + destroyed, "initial" + destroyed}),
            journal);
}

TEST_F(ScreenControlTest, DebugText) {
  manager.add();
  Screen* third = manager.add();
  ScreenControl* toggle = third->addControl(SCTypeToggleButton, false);
  // The fixture has already added one screen, so this one has index 2, and its first control index
  // 0: hence \"2.0\". The text ends with a space after the last value.
  EXPECT_EQ(
      "ScreenControl 2.0 - Toggle Button: Name='' X=0.0000 Y=0.0000 Width=0.0000 Height=0.0000 "
      "Visible=F Disabled=F Description='' Caption='' Color=0 Value=0 Min Value=0 Max Value=0 ",
      toggle->toString());
  // These go to the current side, which is the one the text shows. True is written as Y but false
  // as F, the colour as hex digits without padding, and 1e300, which is beyond the range of a
  // float, as inf.
  toggle->setValue(SCParamVisible, 1, false, false);
  toggle->setValue(SCParamColor, 0xABC, false, false);
  toggle->setValue(SCParamX, 1e300, false, false);
  const std::string text = toggle->toString();
  EXPECT_NE(std::string::npos, text.find("Visible=Y ")) << text;
  EXPECT_NE(std::string::npos, text.find("Color=ABC ")) << text;
  EXPECT_NE(std::string::npos, text.find("X=inf ")) << text;

  // Without a screen the control falls back on index 0, an empty screen name and no manager, and
  // starts as a region. Position 0 in the last check means that the text begins with these words.
  ScreenControl orphan(nullptr);
  EXPECT_EQ(0, orphan.getScreenIndex());
  EXPECT_EQ("", orphan.getScreenName());
  EXPECT_EQ(nullptr, orphan.getManager());
  EXPECT_EQ(0u, orphan.toString().find("ScreenControl 0.0 - Region: "));
}

}  // namespace
