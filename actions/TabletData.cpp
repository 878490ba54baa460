/*
 * Turns tablet kinds, pen-data parameters and scales into names and back, and turns a pen position
 * into an angle on a chosen scale. The numeric constants are row numbers of the three constant
 * tables, so lookups by number index a row after a bounds check, while lookups by name scan for
 * the row and return its position. The angle calculation takes its upper limit from the scale
 * table and may first map the position into a region, whose fixed-point fractions are set
 * beforehand. The tables are read-only; a region is the one object here that holds changing state.
 */
#include "actions/TabletData.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "base/UString.h"

namespace {

constexpr uint32_t kAllScales = 0xFFFFFFFF;
// Every bit but 0x200, the scale bit of the raw row. Raw has maximum 0, so an angle put on it
// could only come out as 0.
constexpr uint32_t kAllButRaw = 0xFFFFFDFF;

struct ActionTypeNames {
  const char* displayName;
  const char* xmlName;
};

// Row order must follow the kind constants, because the row number is the kind. If the count grew
// without a new row, the last names would be null pointers, and the lookups would read through
// them.
constexpr ActionTypeNames kActionTypes[TabletActionTypeCount] = {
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

bool validKind(TTabletActionType kind) { return kind >= 0 && kind < TabletActionTypeCount; }
bool validParameter(TTabletPenDataParameter p) { return p >= 0 && p < TabletParameterCount; }
bool validScale(TTabletPenDataScale s) { return s >= 0 && s < TabletScaleCount; }

// Sets the flag but does not reset it on success, so a caller can pass one flag through several
// lookups and test it once, provided it starts at 0.
void setError(int* error) {
  if (error != nullptr) *error = 1;
}

// Scans both name columns, so "Touch Ring" and "touchring" both give 5. The 0 returned for an
// unknown name is also the pen-data kind; the error flag alone tells them apart.
TTabletActionType actionFromName(const std::string& text, int* error) {
  for (int kind = 0; kind < TabletActionTypeCount; ++kind) {
    if (CompareText(text, kActionTypes[kind].displayName) == 0 ||
        CompareText(text, kActionTypes[kind].xmlName) == 0) {
      return kind;
    }
  }
  setError(error);
  return 0;
}

// The member pointer picks the column to compare, which lets one scan serve both tables and both
// kinds of name. The table size is deduced from the array.
template <class Row, int Count>
int32_t exactLookup(const Row (&table)[Count], const char* Row::*name, const std::string& text,
                    int* error) {
  for (int i = 0; i < Count; ++i) {
    if (SameString(text, table[i].*name)) return i;
  }
  setError(error);
  return 0;
}

// The fixed-point value of a fraction: times 1 << 24 plus 0.5, truncated,
// held within the 32-bit range so that no conversion overflows.
int32_t toFixed(double fraction) {
  const double value = fraction * TabletRegion::kFixedOne + 0.5;
  // NaN fails both range comparisons below and would reach the cast, whose result would then be
  // undefined.
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
    return std::numeric_limits<int32_t>::max();
  }
  if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
    return std::numeric_limits<int32_t>::min();
  }
  return static_cast<int32_t>(value);
}

}  // namespace

// Tilt x and tilt y share one change bit, and the two angle parameters carry 0x180, the x and y
// bits together, since their value depends on both coordinates.
const TabletParameterInfo TabletParameterTable[TabletParameterCount] = {
    {0x80, "x", "X", kAllScales},
    {0x100, "y", "Y", kAllScales},
    {0x200, "z", "Z", kAllScales},
    {0x400, "pressure", "Pressure", kAllScales},
    {0x800, "tangent pressure", "TangentPressure", kAllScales},
    {0x2000, "rotation", "Rotation", kAllScales},
    {0x1000, "tilt x", "TiltX", kAllScales},
    {0x1000, "tilt y", "TiltY", kAllScales},
    {0x10000, "wheel", "Wheel", kAllScales},
    {0x180, "x/y circular", "XYCircular", kAllButRaw},
    {0x180, "x/y knob", "XYKnob", kAllButRaw},
};

// Except for raw, the maximum is 2 to the power of the significant bits, less 1. The high and low
// rows keep the full 14 bits and 16383 because their 7-bit halves are cut from the complete value
// at the end.
const TabletScaleInfo TabletScaleTable[TabletScaleCount] = {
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

// ---- TabletRegion

void TabletRegion::assign(const TabletRegion& other) {
  left_ = other.left_;
  top_ = other.top_;
  width_ = other.width_;
  height_ = other.height_;
  reserved_ = other.reserved_;
}

void TabletRegion::clear() {
  left_ = 0;
  top_ = 0;
  width_ = 0;
  height_ = 0;
  reserved_ = 1;
}

std::string TabletRegion::getName() const { return "Unknown"; }

bool TabletRegion::xmlLoad(const XmlElement* element, TTransAction*, ErrorMessageCallback*) {
  // Clearing comes before the null test, so a failed load also loses the previous area.
  clear();
  return element != nullptr;
}

bool TabletRegion::xmlSave(XmlElement&) const { return false; }

void TabletRegion::init(int32_t left, int32_t top, int32_t width, int32_t height) {
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
}

void TabletRegion::init(double x, double y, double width, double height) {
  left_ = toFixed(x);
  // Flips the vertical origin: a bottom edge at 0 with height 0.25 has its top at 0.75, stored as
  // 12582912.
  top_ = toFixed(1.0 - y - height);
  width_ = toFixed(width);
  height_ = toFixed(height);
}

// ---- TTabletData

std::string TTabletData::getTabletActionTypeStr(TTabletActionType kind) {
  return validKind(kind) ? kActionTypes[kind].displayName : "";
}

std::string TTabletData::getTabletActionTypeXML(TTabletActionType kind) {
  return validKind(kind) ? kActionTypes[kind].xmlName : "";
}

TTabletActionType TTabletData::getTabletActionFromStr(const std::string& text, int* error) {
  return actionFromName(text, error);
}

TTabletActionType TTabletData::getTabletActionFromXML(const std::string& text, int* error) {
  return actionFromName(text, error);
}

std::string TTabletData::getPenDataParameterString(TTabletPenDataParameter parameter) {
  return validParameter(parameter) ? TabletParameterTable[parameter].displayName : "";
}

std::string TTabletData::getPenDataParameterXML(TTabletPenDataParameter parameter) {
  return validParameter(parameter) ? TabletParameterTable[parameter].xmlName : "";
}

TTabletPenDataParameter TTabletData::getPenDataParameterFromStr(const std::string& text,
                                                                int* error) {
  return exactLookup(TabletParameterTable, &TabletParameterInfo::displayName, text, error);
}

TTabletPenDataParameter TTabletData::getPenDataParameterFromXML(const std::string& text,
                                                                int* error) {
  return exactLookup(TabletParameterTable, &TabletParameterInfo::xmlName, text, error);
}

std::string TTabletData::getPenDataScaleString(TTabletPenDataScale scale) {
  return validScale(scale) ? TabletScaleTable[scale].displayName : "";
}

std::string TTabletData::getPenDataScaleXML(TTabletPenDataScale scale) {
  return validScale(scale) ? TabletScaleTable[scale].xmlName : "";
}

TTabletPenDataScale TTabletData::getPenDataScaleFromStr(const std::string& text, int* error) {
  return exactLookup(TabletScaleTable, &TabletScaleInfo::displayName, text, error);
}

// Matching is case-sensitive and limited to the XML column: "Raw" gives 9, while the display name
// "raw" sets the error.
TTabletPenDataScale TTabletData::getPenDataScaleFromXML(const std::string& text, int* error) {
  return exactLookup(TabletScaleTable, &TabletScaleInfo::xmlName, text, error);
}

uint32_t TTabletData::GetPenDataChangeFieldFromParameter(TTabletPenDataParameter parameter) {
  return validParameter(parameter) ? TabletParameterTable[parameter].changeField : 0;
}

int32_t TTabletData::getPenDataScaleSignificantBits(TTabletPenDataScale scale) {
  return validScale(scale) ? TabletScaleTable[scale].significantBits : 0;
}

int TTabletData::getPenDataValueFromParameter(const TTabletPenData&, int, TTabletPenDataParameter,
                                              TTabletPenDataScale, const TabletRegion*, int*) {
  return 0;
}

int TTabletData::getXYCircularValue(const TTabletPenData& penData, const TTablet& tablet,
                                    TTabletPenDataParameter parameter, TTabletPenDataScale scale,
                                    const TabletRegion* region, int* error) {
  // Widening before the subtraction keeps extreme extents from overflowing 32 bits.
  const double rangeX = static_cast<double>(tablet.maxX) - tablet.minX;
  const double rangeY = static_cast<double>(tablet.maxY) - tablet.minY;
  if (rangeX == 0 || rangeY == 0) {
    setError(error);
    return 0;
  }
  double u = penData.x / rangeX;
  double v = penData.y / rangeY;
  if (region != nullptr && region->isSet()) {
    // A region counts as set when just one side is nonzero, so the other can still be 0 and must
    // be caught before the divisions.
    if (region->getWidth() == 0 || region->getHeight() == 0) {
      setError(error);
      return 0;
    }
    const double one = TabletRegion::kFixedOne;
    // Rescales to fractions of the region: with left 0.25 and width 0.5, a u of 0.5 stays 0.5 and
    // 0.75 becomes 1. Positions outside the region go beyond 0..1 and still have an angle.
    u = (u - region->getLeft() / one) / (region->getWidth() / one);
    v = (v - region->getTop() / one) / (region->getHeight() / one);
  }
  // With u as the first argument, u = 1, v = 0.5 gives 0.75 and u = 0, v = 0.5 gives 0.25. The
  // exact centre gives 0.5.
  double turn = std::atan2(u - 0.5, v - 0.5) / (2 * std::numbers::pi) + 0.5;
  if (parameter == PenDataXYKnob) {
    if (turn < 1.0 / 12 || turn > 11.0 / 12) {
      setError(error);
      return 0;
    }
    // Stretches the remaining 10/12 of a turn to 0..1: 1/12 becomes 0, 1/2 stays 1/2 and 11/12
    // becomes 1.
    turn = (turn - 1.0 / 12) * 1.2;
  }
  const double maximum = validScale(scale) ? TabletScaleTable[scale].maximum : 0;
  // turn lies in 0..1; a whole turn (the pen straight above the centre, the
  // knob at its end) would give one more than the scale holds.
  const int value = static_cast<int>(std::min((maximum + 1) * turn, maximum));
  // Three quarters of a turn is 12288 in 14 bits, so low is 0 and high is 96; high * 128 + low
  // restores the value when both come from the same sample.
  if (scale == PenDataScale14BitLow) return value & 0x7F;
  if (scale == PenDataScale14BitHigh) return (value >> 7) & 0x7F;
  return value;
}
