#include "screens/ScreenControl.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/XmlDocument.h"
#include "base/XmlElement.h"
#include "screens/Screen.h"
#include "screens/ScreenManager.h"
#include "tests/screens/ScreenTestListeners.h"
#include "tests/support/XmllintCheck.h"

namespace {

constexpr char kSliderText[] =
    "<ScreenControl Type=\"Slider\"><InitialValues X=\"0\" Y=\"0\" Width=\"0\" Height=\"0\" "
    "Visible=\"N\" Disabled=\"N\" Value=\"0\" MinValue=\"0\" MaxValue=\"0\" Horizontal=\"N\"/>"
    "</ScreenControl>";

TEST(ScreenTypesTest, ParameterTable) {
  const struct {
    SCValueKind kind;
    const char* display;
    const char* xml;
  } rows[] = {
      {SCValueText, "Name", "Name"},
      {SCValueNumber, "X", "X"},
      {SCValueNumber, "Y", "Y"},
      {SCValueNumber, "Width", "Width"},
      {SCValueNumber, "Height", "Height"},
      {SCValueText, "Caption", "Caption"},
      {SCValueColor, "Color", "Color"},
      {SCValueBoolean, "Visible", "Visible"},
      {SCValueInteger, "Value", "Value"},
      {SCValueInteger, "Value 2", "Value2"},
      {SCValueBoolean, "Disabled", "Disabled"},
      {SCValueText, "Description", "Description"},
      {SCValueInteger, "Min Value", "MinValue"},
      {SCValueInteger, "Max Value", "MaxValue"},
      {SCValueBoolean, "Horizontal", "Horizontal"},
      {SCValueText, "Filename", "Filename"},
      {SCValueBoolean, "Circular", "Circular"},
      {SCValueInteger, "Count", "Count"},
  };
  for (SCParam p = 0; p < SCParamNumber; ++p) {
    EXPECT_EQ(rows[p].kind, ScreenControl::GetSCParamValueType(p));
    EXPECT_EQ(rows[p].display, ScreenControl::SCParamToString(p));
    EXPECT_EQ(rows[p].xml, ScreenControl::SCParamToXMLName(p));
    EXPECT_EQ(p, ScreenControl::XMLNameToSCParam(rows[p].xml));
  }
  EXPECT_EQ(9, ScreenControl::XMLNameToSCParam("VALUE2"));
  EXPECT_EQ(-1, ScreenControl::XMLNameToSCParam("Value 2"));
}

TEST(ScreenTypesTest, TypeTableWithTheParametersOfEachType) {
  const std::vector<SCParam> common = {0, 1, 2, 3, 4, 7, 10, 11};
  const struct {
    const char* display;
    const char* xml;
    std::vector<SCParam> own;
  } rows[] = {
      {"Region", "Region", {5, 6}},
      {"Label", "Label", {5, 6}},
      {"Edit Field", "EditField", {5, 6}},
      {"Button", "Button", {5, 6}},
      {"Toggle Button", "ToggleButton", {5, 6, 8, 12, 13}},
      {"Slider", "Slider", {6, 8, 12, 13, 14}},
      {"Knob", "Knob", {6, 8, 12, 13, 16}},
      {"X/Y Area", "XYArea", {6, 8, 9, 12, 13}},
      {"VU Meter", "VUMeter", {8, 12, 13}},
      {"Image", "Image", {15}},
      {"Image Control", "ImageControl", {8, 12, 13, 14, 15, 17}},
  };
  for (SCType t = 0; t < SCTypeNumber; ++t) {
    EXPECT_EQ(t, SCTypes[t].type);
    EXPECT_EQ(rows[t].display, ScreenControl::SCTypeToString(t));
    EXPECT_EQ(rows[t].xml, ScreenControl::SCTypeToXMLName(t));
    EXPECT_EQ(t, ScreenControl::XMLNameToSCType(rows[t].xml));
    std::vector<SCParam> expected = common;
    expected.insert(expected.end(), rows[t].own.begin(), rows[t].own.end());
    std::vector<SCParam> actual;
    for (int i = 0; i < SCTypes[t].parameters.getCount(); ++i) {
      actual.push_back(SCTypes[t].parameters[i]);
    }
    EXPECT_EQ(expected, actual) << rows[t].xml;
  }
  EXPECT_EQ(7, ScreenControl::XMLNameToSCType("xyarea"));
  EXPECT_EQ(-1, ScreenControl::XMLNameToSCType("X/Y Area"));
  EXPECT_EQ("", ScreenControl::SCTypeToString(11));
}

// A screen of a manager for the controls under test.
class ScreenControlTest : public ::testing::Test {
 protected:
  ScreenControl* newControl(SCType type) { return screen->addControl(type, false); }

  ScreenManager manager;
  Screen* screen = manager.add();
};

TEST_F(ScreenControlTest, ANewSliderExportsItsDefaults) {
  ScreenControl* slider = newControl(SCTypeSlider);
  EXPECT_EQ(kSliderText, slider->ExportToString());
  EXPECT_TRUE(xmllintAccepts(slider->ExportToString()));
  EXPECT_EQ(slider->ExportToString(), slider->toXMLString());
}

TEST_F(ScreenControlTest, ImportReadsTheStringFormInAnyCase) {
  RecordingErrorHandler errors;
  ScreenControl* control = newControl(SCTypeLabel);
  const std::string text = kSliderText;
  EXPECT_EQ(static_cast<int>(text.size()), control->ImportFromString(text, &errors));
  EXPECT_EQ(SCTypeSlider, control->getType());

  std::string lower = text;
  lower.replace(lower.find("ScreenControl"), 13, "screencontrol");
  lower.replace(lower.rfind("ScreenControl"), 13, "screencontrol");
  EXPECT_EQ(static_cast<int>(lower.size()), control->ImportFromString(lower, &errors));
  EXPECT_TRUE(errors.texts().empty());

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
    const YList<SCParam>& parameters = SCTypes[type].parameters;
    for (int i = 0; i < parameters.getCount(); ++i) {
      const SCParam p = parameters[i];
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
  control->setValue(SCParamColor, 0x7F00FF01, false, true);
  EXPECT_EQ(0x00FF01, control->getColorValue(SCParamColor, true));
  EXPECT_NE(std::string::npos, control->ExportToString().find("Color=\"0x00FF01\""));

  ASSERT_TRUE(control->fromXMLString(
      "<ScreenControl Type=\"Label\"><InitialValues Color=\"0x1ABCDEF\"/></ScreenControl>", true,
      true, true, true));
  EXPECT_EQ(0xABCDEF, control->getColorValue(SCParamColor, true));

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

  ASSERT_TRUE(control->fromXMLString(knob, false, false, false, true));
  EXPECT_EQ(SCTypeButton, control->getType());
  EXPECT_EQ("Keep", control->getName());
  EXPECT_EQ(1, control->getDoubleValue(SCParamX, true));
  EXPECT_EQ(2, control->getDoubleValue(SCParamY, true));
  EXPECT_EQ(30, control->getDoubleValue(SCParamWidth, true));
  EXPECT_EQ(40, control->getDoubleValue(SCParamHeight, true));
  EXPECT_EQ(9, control->getIntValue(SCParamValue, true)) << "the knob's parameters are read";
  EXPECT_TRUE(control->getBooleanValue(SCParamCircular, true));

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
  control->getCurrentValueListeners().add(&current1);
  control->getCurrentValueListeners().add(&current2);
  control->getInitialValueListeners().add(&initial);
  manager.getGlobalControlListeners().add(&global);

  control->setValue(SCParamValue, 5, true, false);
  EXPECT_EQ((Journal{"current2: int 8=5", "current1: int 8=5", "global: value 5"}), journal);
  journal.clear();
  control->setValue(SCParamValue, 6, true, true);
  EXPECT_EQ((Journal{"initial: int 8=6"}), journal);
  journal.clear();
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

  manager.beginUpdate();
  control->setValue(SCParamValue, 2, true, false);
  control->fireGlobalListener();
  manager.endUpdate();
  EXPECT_EQ((Journal{"current2: int 8=2", "current1: int 8=2"}), journal);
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
  EXPECT_EQ((Journal{"current: all", "global: change", "initial: all"}), journal);
  journal.clear();
  EXPECT_FALSE(control->xmlLoad(std::string("<ScreenControl Type=\"?\"/>"), nullptr));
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
  control->reset(false);
  EXPECT_EQ(1, control->getIntValue(SCParamValue, false));
  EXPECT_EQ(4, control->getX());
  EXPECT_EQ("Mute", control->getStringValue(SCParamName, false));

  ScreenControl* copy = screen->duplicateControl(control->getIndex(), false);
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(SCTypeToggleButton, copy->getType());
  EXPECT_EQ("Mute", copy->getName());
  EXPECT_NE(control->getID(), copy->getID());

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
  const int id = copy->getID();
  ASSERT_TRUE(screen->removeControl(copy, false));
  const std::string destroyed = ": destroyed " + std::to_string(id);
  EXPECT_EQ((Journal{"current2" + destroyed, "current1" + destroyed, "initial" + destroyed}),
            journal);
}

TEST_F(ScreenControlTest, DebugText) {
  manager.add();
  Screen* third = manager.add();
  ScreenControl* toggle = third->addControl(SCTypeToggleButton, false);
  EXPECT_EQ(
      "ScreenControl 2.0 - Toggle Button: Name='' X=0.0000 Y=0.0000 Width=0.0000 Height=0.0000 "
      "Visible=F Disabled=F Description='' Caption='' Color=0 Value=0 Min Value=0 Max Value=0 ",
      toggle->toString());
  toggle->setValue(SCParamVisible, 1, false, false);
  toggle->setValue(SCParamColor, 0xABC, false, false);
  toggle->setValue(SCParamX, 1e300, false, false);
  const std::string text = toggle->toString();
  EXPECT_NE(std::string::npos, text.find("Visible=Y ")) << text;
  EXPECT_NE(std::string::npos, text.find("Color=ABC ")) << text;
  EXPECT_NE(std::string::npos, text.find("X=inf ")) << text;

  ScreenControl orphan(nullptr);
  EXPECT_EQ(0, orphan.getScreenIndex());
  EXPECT_EQ("", orphan.getScreenName());
  EXPECT_EQ(nullptr, orphan.getManager());
  EXPECT_EQ(0u, orphan.toString().find("ScreenControl 0.0 - Region: "));
}

}  // namespace
