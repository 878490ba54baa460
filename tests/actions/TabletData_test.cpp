/*
 * Pins the tables and conversions behind the tablet actions: names to numbers and back, regions in
 * fixed point, and the circular value of a pen position. The lookups report failure through an
 * optional error pointer, because their fallback result 0 is also a valid index. Names are tested
 * by going there and back, and then against literal stored strings, since a round trip alone would
 * not notice a name that changed on both sides. The region tests come before the circular ones,
 * which measure the pen's position inside such a region.
 */
#include "actions/TabletData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "actions/TabletAction.h"
#include "xml/XmlElement.h"

namespace {

// The stored name of each kind is what a project's Type tag holds; its
// display name, which menus show, leads back to it too.
TEST(TabletDataTest, EveryKindHasItsStoredNameAndBothNamesLeadBackToIt) {
  // The position in this array is the kind's number, so the order is part of the check: moving a
  // kind would change what stored projects mean.
  const char* stored[] = {"PenData",           "PenProximity",       "PenButton",
                          "ExpressButton",     "TouchStrip",         "TouchRing",
                          "ExpressButtonText", "ExpressButtonImage", "CaptureTablet"};
  int error = 0;
  for (int kind = 0; kind < TabletActionTypeCount; ++kind) {
    EXPECT_EQ(stored[kind], TTabletData::getTabletActionTypeXML(kind));
    EXPECT_EQ(kind, TTabletData::getTabletActionFromXML(stored[kind], &error));
    EXPECT_EQ(kind, TTabletData::getTabletActionFromStr(TTabletData::getTabletActionTypeStr(kind),
                                                        &error));
  }
  EXPECT_EQ(0, error);
  // The numbers just outside the range, -1 and 9, and one further out give empty names and not a
  // read past the table.
  for (int kind : {-1, 9, 12}) {
    EXPECT_EQ("", TTabletData::getTabletActionTypeStr(kind));
    EXPECT_EQ("", TTabletData::getTabletActionTypeXML(kind));
  }
}

// Both lookup functions take the stored name as well as the display name, so each text goes
// through both and must give the same answer. "Pen" starts several names but equals none of them,
// so it is refused.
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
  // The error pointer may be null; the fallback 0 is still returned.
  EXPECT_EQ(0, TTabletData::getTabletActionFromXML("Foo", nullptr));
}

TEST(TabletDataTest, ParameterAndScaleLookupsAreExact) {
  int error = 0;
  EXPECT_EQ(4, TTabletData::getPenDataScaleFromXML("14bit", &error));
  EXPECT_EQ(0, error);
  // The result 0 is also the index of the 7-bit scale, so only the error tells this failure from a
  // hit.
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
  // "X" is the stored name of parameter 0, but the display lookup doesn't take it. Unlike the
  // action kinds, a parameter can't be found here by its other name.
  EXPECT_EQ(0, TTabletData::getPenDataParameterFromStr("X", &error))
      << "display names are lower case";
  EXPECT_EQ(1, error);
}

TEST(TabletDataTest, EveryParameterAndScaleNameLeadsBackToIt) {
  int error = 0;
  for (TTabletPenDataParameter p = 0; p < TabletParameterCount; ++p) {
    EXPECT_EQ(
        p, TTabletData::getPenDataParameterFromXML(TTabletData::getPenDataParameterXML(p), &error));
    EXPECT_EQ(p, TTabletData::getPenDataParameterFromStr(TTabletData::getPenDataParameterString(p),
                                                         &error));
  }
  for (TTabletPenDataScale s = 0; s < TabletScaleCount; ++s) {
    EXPECT_EQ(s, TTabletData::getPenDataScaleFromXML(TTabletData::getPenDataScaleXML(s), &error));
    EXPECT_EQ(s,
              TTabletData::getPenDataScaleFromStr(TTabletData::getPenDataScaleString(s), &error));
  }
  EXPECT_EQ(0, error);
  // The count is the first index past the table. It gives an empty mask, no bits or an empty name,
  // and so does -1 for a display name.
  EXPECT_EQ(0u, TTabletData::GetPenDataChangeFieldFromParameter(TabletParameterCount));
  EXPECT_EQ("", TTabletData::getPenDataParameterString(-1));
  EXPECT_EQ(0, TTabletData::getPenDataScaleSignificantBits(TabletScaleCount));
  EXPECT_EQ("", TTabletData::getPenDataScaleXML(TabletScaleCount));
}

// The pen data of an action: parameter, scale and variable index of each
// item.
using PenDataItems = std::vector<std::tuple<int, int, int>>;
PenDataItems penDataOf(const TTransTabletAction& action) {
  const TabletPenDataList& list = action.getPenDataParameters();
  PenDataItems items;
  for (int i = 0; i < list.getCount(); ++i) {
    items.emplace_back(list[i].parameter, list[i].scale, list[i].varIndex);
  }
  return items;
}

TEST(TabletDataTest, EveryParameterWithEveryScaleItAllowsSurvivesTheStoredForm) {
  TabletPenDataList list;
  int var = 0;
  for (TTabletPenDataParameter p = 0; p < TabletParameterCount; ++p) {
    for (TTabletPenDataScale s = 0; s < TabletScaleCount; ++s) {
      // Each parameter lists its permitted scales as a bit set, and each scale has its own bit.
      // Pairs without a common bit are skipped before the variable counter moves on.
      if ((TabletParameterTable[p].allowedScales & TabletScaleTable[s].scaleBit) == 0) continue;
      // The remainder keeps the variable index between 0 and 19 however many pairs there are; the
      // twenty-first item starts again at 0.
      list.add({p, s, var++ % 20, 0, 0});
    }
  }
  TTransTabletAction action(1, TabletActionPenData, 0, 0, -1);
  action.SetPenDataParameters(list);
  const std::string text = action.exportToString();
  TTransTabletAction back(1);
  ASSERT_EQ(static_cast<int>(text.size()), back.importFromString(text)) << text;
  // Compares the items in order, so a lost, added or swapped one fails the test. The mask is
  // compared as well, since the import has to work it out from the items again.
  EXPECT_EQ(penDataOf(action), penDataOf(back));
  EXPECT_EQ(action.getPenDataMask(), back.getPenDataMask());
}

// A pen-data trigger as projects store it. Between them its items name
// every parameter and every scale by the stored names, which no round trip
// pins: it reads to these and is written again as it stands.
TEST(TabletDataTest, AStoredPenDataTriggerReadsAndWritesBackAsItStands) {
  const std::string stored =
      "TAB:<Incoming Action=\"Tablet\"><Type>PenData</Type><TabletIndex num=\"0\"/>"
      "<PenIndex num=\"1\"/><PenPos num=\"1\"/><PenData>"
      "<SetVar Param=\"X\" Scale=\"7bit\" var=\"oo\"/>"
      "<SetVar Param=\"Y\" Scale=\"4bit\" var=\"pp\"/>"
      "<SetVar Param=\"Z\" Scale=\"14bitHigh\" var=\"qq\"/>"
      "<SetVar Param=\"Pressure\" Scale=\"14bitLow\" var=\"rr\"/>"
      "<SetVar Param=\"TangentPressure\" Scale=\"14bit\" var=\"ss\"/>"
      "<SetVar Param=\"Rotation\" Scale=\"1bit\" var=\"tt\"/>"
      "<SetVar Param=\"TiltX\" Scale=\"8bit\" var=\"uu\"/>"
      "<SetVar Param=\"TiltY\" Scale=\"16bit\" var=\"vv\"/>"
      "<SetVar Param=\"Wheel\" Scale=\"Raw\" var=\"ga\"/>"
      "<SetVar Param=\"XYCircular\" Scale=\"24bit\" var=\"z9\"/>"
      "<SetVar Param=\"XYKnob\" Scale=\"7bit\" var=\"oo\"/>"
      "</PenData></Incoming>";
  TTransTabletAction action(1);
  ASSERT_EQ(static_cast<int>(stored.size()), action.importFromString(stored));
  // Parameters in the order x, y, z, pressure, tangent pressure, rotation,
  // tilt x, tilt y, wheel, x/y circular, x/y knob; scales likewise from 7-bit
  // to 24-bit, raw being 9; the locals oo to vv are 0 to 7, ga is 10, z9 369.
  EXPECT_EQ((PenDataItems{{0, 0, 0},
                          {1, 1, 1},
                          {2, 2, 2},
                          {3, 3, 3},
                          {4, 4, 4},
                          {5, 5, 5},
                          {6, 6, 6},
                          {7, 7, 7},
                          {8, 9, 10},
                          {9, 8, 369},
                          {10, 0, 0}}),
            penDataOf(action));
  // The comparison is exact, so it also fixes the order of tags and attributes and the spelling of
  // each name.
  EXPECT_EQ(stored, action.exportToString());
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
  // The results are in units of 1/16777216. The input y counts from the bottom, so top is 1 - y -
  // height: in the first row 1 - 0.5 - 0.25 = 0.25, which is 4194304. In the last row the height
  // is not a number and reads as 0, and top, which is computed from it, becomes 0 too.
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
  // For -0.3 the product is -5033164.8. Adding the half gives -5033164.3, and cutting off the
  // fraction leaves -5033164.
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
  // The reserved field is 1 from the start and doesn't make the region count as set.
  EXPECT_FALSE(region.isSet());
  // Whole-number arguments are stored as they are, without scaling or turning y round, so the top
  // stays 2. The literals' type decides this; the doubles of the test above are converted.
  region.init(1, 2, 3, 0);
  EXPECT_TRUE(region.isSet());

  TabletRegion copy;
  copy.assign(region);
  expectRegion(copy, 1, 2, 3, 0);
  EXPECT_EQ("Unknown", copy.getName());

  XmlElement element("ScreenControl");
  element.setAttribute("Screen", "Main");
  element.setAttribute("Control", "Pad");
  // Loading succeeds for an element but resets the coordinates to 0, whatever they were before.
  EXPECT_TRUE(copy.xmlLoad(&element, nullptr, nullptr));
  expectRegion(copy, 0, 0, 0, 0);

  copy.init(1, 2, 3, 4);
  // Without an element the result is false, yet the region is cleared all the same.
  EXPECT_FALSE(copy.xmlLoad(nullptr, nullptr, nullptr));
  expectRegion(copy, 0, 0, 0, 0);

  XmlElement target("Outgoing");
  // The region is still set at this point, so the empty target shows that saving writes nothing
  // even when there are values.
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
  // The turn starts at the top and runs by way of the left edge (a quarter) and the bottom (a
  // half) to the right edge (three quarters). On the 7-bit scale, 0.75 times 128 is 96. The knob
  // covers only part of the turn, so the same point gives it 102.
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
    // An error comes with the value 0, which could also be a proper reading, so both are checked.
    EXPECT_EQ(c.error, error) << c.x << "," << c.y;
  }
}

TEST(TabletDataTest, CircularValueInsideARegionAndItsErrors) {
  const TTablet tablet{0, 1000, 0, 1000};
  TabletRegion rightHalf;
  // As doubles these are fractions of the tablet: left and width become 8388608, top 0 and height
  // 16777216. On a tablet 1000 wide that is x from 500 to 1000, with the centre at 750, 500.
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
  // A region with a width but no height has no usable centre or proportions, so the call reports
  // an error and returns 0.
  flat.init(0, 0, 100, 0);
  EXPECT_EQ(0, TTabletData::getXYCircularValue({1000, 500}, tablet, PenDataXYCircular, k7Bit, &flat,
                                               &error));
  EXPECT_EQ(1, error);

  // The tablet's limits come as a low and a high value for each axis. The first one has no extent
  // in x (0 to 0), the second none in y (7 to 7), and one empty axis is enough for the error.
  for (const TTablet& empty : {TTablet{0, 0, 0, 1000}, TTablet{5, 1000, 7, 7}}) {
    error = 0;
    EXPECT_EQ(0, TTabletData::getXYCircularValue({1000, 500}, empty, PenDataXYCircular, k7Bit,
                                                 nullptr, &error));
    EXPECT_EQ(1, error);
  }
  // Even with an error to report, a null error pointer is accepted and the result is 0.
  EXPECT_EQ(0, TTabletData::getXYCircularValue({1000, 500}, TTablet{}, PenDataXYKnob, k7Bit,
                                               nullptr, nullptr));
}

TEST(TabletDataTest, PenValuesAreNotReadFromTabletData) {
  int error = 0;
  // The point is away from 0 on both axes, yet the value is 0 and no error is set: this function
  // doesn't derive a reading from the position.
  EXPECT_EQ(0,
            TTabletData::getPenDataValueFromParameter({700, 300}, 0, 0, k14Bit, nullptr, &error));
  EXPECT_EQ(0, error);
}

}  // namespace
