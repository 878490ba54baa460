#include "actions/TabletData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "base/XmlElement.h"

namespace {

TEST(TabletDataTest, ActionKindsHaveTheirDisplayAndXmlNames) {
  const char* expected[][2] = {
      {"Pen Data", "PenData"},
      {"Pen Proximity", "PenProximity"},
      {"Pen Button", "PenButton"},
      {"Express Key", "ExpressButton"},
      {"Touch Strip", "TouchStrip"},
      {"Touch Ring", "TouchRing"},
      {"Express Key (text)", "ExpressButtonText"},
      {"Express Key (image)", "ExpressButtonImage"},
      {"Capture Tablet", "CaptureTablet"},
  };
  for (int kind = 0; kind < TabletActionTypeCount; ++kind) {
    EXPECT_EQ(expected[kind][0], TTabletData::getTabletActionTypeStr(kind));
    EXPECT_EQ(expected[kind][1], TTabletData::getTabletActionTypeXML(kind));
  }
  for (int kind : {-1, 9, 12}) {
    EXPECT_EQ("", TTabletData::getTabletActionTypeStr(kind));
    EXPECT_EQ("", TTabletData::getTabletActionTypeXML(kind));
  }
}

TEST(TabletDataTest, ActionKindLookupsIgnoreCaseAndAcceptEitherName) {
  struct Case {
    const char* text;
    int kind;
    int error;
  };
  const Case cases[] = {
      {"penbutton", 2, 0},
      {"PENBUTTON", 2, 0},
      {"Pen Button", 2, 0},
      {"express key (image)", 7, 0},
      {"CaptureTablet", 8, 0},
      {"Foo", 0, 1},
      {"", 0, 1},
      {"Pen", 0, 1},
  };
  for (const Case& c : cases) {
    int xmlError = 0;
    int strError = 0;
    EXPECT_EQ(c.kind, TTabletData::getTabletActionFromXML(c.text, &xmlError)) << c.text;
    EXPECT_EQ(c.kind, TTabletData::getTabletActionFromStr(c.text, &strError)) << c.text;
    EXPECT_EQ(c.error, xmlError) << c.text;
    EXPECT_EQ(c.error, strError) << c.text;
  }
  EXPECT_EQ(0, TTabletData::getTabletActionFromXML("Foo", nullptr));
}

TEST(TabletDataTest, ParameterAndScaleLookupsAreExact) {
  int error = 0;
  EXPECT_EQ(4, TTabletData::getPenDataScaleFromXML("14bit", &error));
  EXPECT_EQ(0, error);
  EXPECT_EQ(0, TTabletData::getPenDataScaleFromXML("14BIT", &error));
  EXPECT_EQ(1, error);

  error = 0;
  EXPECT_EQ(10, TTabletData::getPenDataParameterFromXML("XYKnob", &error));
  EXPECT_EQ(9, TTabletData::getPenDataParameterFromStr("x/y circular", &error));
  EXPECT_EQ(9, TTabletData::getPenDataScaleFromStr("raw", &error));
  EXPECT_EQ(0, error);
  EXPECT_EQ(0, TTabletData::getPenDataParameterFromXML("xyknob", &error));
  EXPECT_EQ(1, error);
  error = 0;
  EXPECT_EQ(0, TTabletData::getPenDataParameterFromStr("X", &error))
      << "display names are lower case";
  EXPECT_EQ(1, error);
}

TEST(TabletDataTest, ParameterTableRows) {
  const struct {
    uint32_t bit;
    const char* display;
    const char* xml;
  } rows[] = {
      {0x80, "x", "X"},
      {0x100, "y", "Y"},
      {0x200, "z", "Z"},
      {0x400, "pressure", "Pressure"},
      {0x800, "tangent pressure", "TangentPressure"},
      {0x2000, "rotation", "Rotation"},
      {0x1000, "tilt x", "TiltX"},
      {0x1000, "tilt y", "TiltY"},
      {0x10000, "wheel", "Wheel"},
      {0x180, "x/y circular", "XYCircular"},
      {0x180, "x/y knob", "XYKnob"},
  };
  for (int p = 0; p < TabletParameterCount; ++p) {
    EXPECT_EQ(rows[p].bit, TTabletData::GetPenDataChangeFieldFromParameter(p));
    EXPECT_EQ(rows[p].display, TTabletData::getPenDataParameterString(p));
    EXPECT_EQ(rows[p].xml, TTabletData::getPenDataParameterXML(p));
    EXPECT_EQ(p >= 9 ? 0xFFFFFDFFu : 0xFFFFFFFFu, TabletParameterTable[p].allowedScales);
  }
  EXPECT_EQ(0u, TTabletData::GetPenDataChangeFieldFromParameter(11));
  EXPECT_EQ("", TTabletData::getPenDataParameterString(-1));
}

TEST(TabletDataTest, ScaleTableRows) {
  const struct {
    uint32_t bit;
    int bits;
    uint32_t maximum;
    const char* display;
    const char* xml;
  } rows[] = {
      {0x1, 7, 127, "MIDI data [0..127]", "7bit"},
      {0x2, 4, 15, "MIDI channel [0..15]", "4bit"},
      {0x4, 14, 16383, "MIDI 14-bit high [0..127]", "14bitHigh"},
      {0x8, 14, 16383, "MIDI 14-bit low [0..127]", "14bitLow"},
      {0x10, 14, 16383, "MIDI 14-bit [0..16383]", "14bit"},
      {0x20, 1, 1, "off/on [0..1]", "1bit"},
      {0x40, 8, 255, "8-bit [0..255]", "8bit"},
      {0x80, 16, 65535, "16-bit [0..65535]", "16bit"},
      {0x100, 24, 16777215, "24-bit [0..16777215]", "24bit"},
      {0x200, 32, 0, "raw", "Raw"},
  };
  for (int s = 0; s < TabletScaleCount; ++s) {
    EXPECT_EQ(rows[s].bit, TabletScaleTable[s].scaleBit);
    EXPECT_EQ(rows[s].bits, TTabletData::getPenDataScaleSignificantBits(s));
    EXPECT_EQ(rows[s].maximum, TabletScaleTable[s].maximum);
    EXPECT_EQ(rows[s].display, TTabletData::getPenDataScaleString(s));
    EXPECT_EQ(rows[s].xml, TTabletData::getPenDataScaleXML(s));
  }
  EXPECT_EQ(0, TTabletData::getPenDataScaleSignificantBits(10));
  EXPECT_EQ("", TTabletData::getPenDataScaleXML(10));
}

// ---- Regions

void expectRegion(const TabletRegion& region, int32_t left, int32_t top, int32_t width,
                  int32_t height) {
  EXPECT_EQ(left, region.getLeft());
  EXPECT_EQ(top, region.getTop());
  EXPECT_EQ(width, region.getWidth());
  EXPECT_EQ(height, region.getHeight());
}

TEST(TabletRegionTest, FractionsBecomeFixedPointMeasuredFromTheTop) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double x, y, width, height;
    int32_t left, top, w, h;
  } cases[] = {
      {0.25, 0.5, 0.5, 0.25, 4194304, 4194304, 8388608, 4194304},
      {0, 0, 1, 1, 0, 0, 16777216, 16777216},
      {0, 0.75, 0.5, 0.25, 0, 0, 8388608, 4194304},
      // Half a unit rounds up; a negative value truncates towards zero.
      {0.5 / 16777216, 0, 0, 0, 1, 16777216, 0, 0},
      {-0.3, 1, 0, 0, -5033164, 0, 0, 0},
      // Values beyond the 32-bit range stop at its ends.
      {200, 0, -200, nan, 2147483647, 0, -2147483648, 0},
  };
  for (const auto& c : cases) {
    TabletRegion region;
    region.init(c.x, c.y, c.width, c.height);
    expectRegion(region, c.left, c.top, c.w, c.h);
  }
}

TEST(TabletRegionTest, ClearAssignAndTheXmlForm) {
  TabletRegion region;
  expectRegion(region, 0, 0, 0, 0);
  EXPECT_EQ(1, region.getReserved());
  EXPECT_FALSE(region.isSet());
  region.init(1, 2, 3, 0);
  EXPECT_TRUE(region.isSet());

  TabletRegion copy;
  copy.assign(region);
  expectRegion(copy, 1, 2, 3, 0);
  EXPECT_EQ("Unknown", copy.getName());

  XmlElement element("ScreenControl");
  element.setAttribute("Screen", "Main");
  element.setAttribute("Control", "Pad");
  EXPECT_TRUE(copy.xmlLoad(&element, nullptr, nullptr));
  expectRegion(copy, 0, 0, 0, 0);

  copy.init(1, 2, 3, 4);
  EXPECT_FALSE(copy.xmlLoad(nullptr, nullptr, nullptr));
  expectRegion(copy, 0, 0, 0, 0);

  XmlElement target("Outgoing");
  EXPECT_FALSE(region.xmlSave(target));
  EXPECT_EQ(0, target.getNumAttributes());
  EXPECT_FALSE(target.hasChildElements());
}

// ---- The circular value

constexpr TTabletPenDataScale k7Bit = 0;
constexpr TTabletPenDataScale k14BitHigh = 2;
constexpr TTabletPenDataScale k14BitLow = 3;
constexpr TTabletPenDataScale k14Bit = 4;
constexpr TTabletPenDataScale k24Bit = 8;

TEST(TabletDataTest, CircularAndKnobValuesAtTheirEdges) {
  const TTablet tablet{0, 1000, 0, 1000};
  const struct {
    int32_t x, y;
    TTabletPenDataParameter parameter;
    TTabletPenDataScale scale;
    int value;
    int error;
  } cases[] = {
      // Right edge, vertical middle: three quarters of a turn.
      {1000, 500, PenDataXYCircular, k7Bit, 96, 0},
      {1000, 500, PenDataXYKnob, k7Bit, 102, 0},
      // The top middle is a full turn: the scale's maximum for the circular
      // value (a full turn times maximum + 1 would leave the scale),
      // outside the knob's range.
      {500, 0, PenDataXYCircular, k7Bit, 127, 0},
      {500, 0, PenDataXYCircular, k24Bit, 16777215, 0},
      {500, 0, PenDataXYKnob, k7Bit, 0, 1},
      // Just short of the knob's start.
      {490, 0, PenDataXYKnob, k7Bit, 0, 1},
      // a = 0.6762...: 14-bit 11078 is 86 high and 70 low.
      {1000, 750, PenDataXYCircular, k14Bit, 11078, 0},
      {1000, 750, PenDataXYCircular, k14BitHigh, 86, 0},
      {1000, 750, PenDataXYCircular, k14BitLow, 70, 0},
      {1000, 750, PenDataXYKnob, k7Bit, 91, 0},
  };
  for (const auto& c : cases) {
    int error = 0;
    EXPECT_EQ(c.value, TTabletData::getXYCircularValue({c.x, c.y}, tablet, c.parameter, c.scale,
                                                       nullptr, &error))
        << c.x << "," << c.y << " parameter " << c.parameter << " scale " << c.scale;
    EXPECT_EQ(c.error, error) << c.x << "," << c.y;
  }
}

TEST(TabletDataTest, CircularValueInsideARegionAndItsErrors) {
  const TTablet tablet{0, 1000, 0, 1000};
  TabletRegion rightHalf;
  rightHalf.init(0.5, 0.0, 0.5, 1.0);
  int error = 0;
  // x 1000 is the right edge of the right half, y 500 its middle.
  EXPECT_EQ(96, TTabletData::getXYCircularValue({1000, 500}, tablet, PenDataXYCircular, k7Bit,
                                                &rightHalf, &error));
  // x 750 is the region's centre column: its top is a full turn.
  EXPECT_EQ(127, TTabletData::getXYCircularValue({750, 0}, tablet, PenDataXYCircular, k7Bit,
                                                 &rightHalf, &error));
  EXPECT_EQ(0, error);

  TabletRegion flat;
  flat.init(0, 0, 100, 0);
  EXPECT_EQ(0, TTabletData::getXYCircularValue({1000, 500}, tablet, PenDataXYCircular, k7Bit, &flat,
                                               &error));
  EXPECT_EQ(1, error);

  for (const TTablet& empty : {TTablet{0, 0, 0, 1000}, TTablet{5, 1000, 7, 7}}) {
    error = 0;
    EXPECT_EQ(0, TTabletData::getXYCircularValue({1000, 500}, empty, PenDataXYCircular, k7Bit,
                                                 nullptr, &error));
    EXPECT_EQ(1, error);
  }
  EXPECT_EQ(0, TTabletData::getXYCircularValue({1000, 500}, TTablet{}, PenDataXYKnob, k7Bit,
                                               nullptr, nullptr));
}

TEST(TabletDataTest, PenValuesAreNotReadFromTabletData) {
  int error = 0;
  EXPECT_EQ(0,
            TTabletData::getPenDataValueFromParameter({700, 300}, 0, 0, k14Bit, nullptr, &error));
  EXPECT_EQ(0, error);
}

}  // namespace
