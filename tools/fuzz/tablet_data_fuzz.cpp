// Fuzz driver: the tablet data of the tablet action (actions/TabletData.h):
// the name lookups its XML and display texts go through, the region's
// fixed-point conversion and the angle-based value of a pen position.
//
// Input: a name up to the first line feed; after it, little-endian 32-bit
// numbers (missing ones are 0): pen x and y, the tablet's minimum and
// maximum x and y, the parameter, the scale, and the region's left, top,
// width and height; then four doubles for the fractional region (x, y,
// width, height).
//
// Must hold: a lookup that succeeds names an entry with that name (letter
// case ignored for the action kinds, the same bytes up to a zero byte for
// parameters and scales, as SameString compares) and
// no earlier entry has it; one that fails sets the error flag and gives 0,
// and no entry has the name; every entry's names look up to it again. A
// fractional region converts without overflow (NaN to 0, beyond the
// 32-bit range to its end). A circular or knob value is 0 with the error
// flag set exactly when the tablet's range is empty, a set region has no
// width or height, or the knob's angle lies outside its 300 degrees;
// otherwise it lies within the scale (0..127 for the 14-bit high and low
// parts, which are the parts of the 14-bit value).
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <string>

#include "FuzzSupport.h"
#include "actions/TabletData.h"
#include "base/UString.h"

namespace {

class Numbers {
 public:
  explicit Numbers(const std::string& bytes) : bytes_(bytes) {}
  int32_t next32() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(nextByte()) << (8 * i);
    return static_cast<int32_t>(value);
  }
  double nextDouble() {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(nextByte()) << (8 * i);
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

 private:
  uint8_t nextByte() { return at_ < bytes_.size() ? static_cast<uint8_t>(bytes_[at_++]) : 0; }
  const std::string& bytes_;
  size_t at_ = 0;
};

using Names = std::string (*)(int32_t);
using Lookup = int32_t (*)(const std::string&, int*);

// The lookup against the names of count entries (two name lists for the
// action kinds), letter case ignored or not.
void checkLookup(const std::string& name, Lookup lookup, int count, Names first, Names second,
                 bool ignoreCase) {
  const auto same = [&](const std::string& entry) {
    return ignoreCase ? CompareText(name, entry) == 0 : SameString(name, entry);
  };
  int found = -1;
  for (int i = 0; i < count && found < 0; ++i) {
    if (same(first(i)) || (second != nullptr && same(second(i)))) found = i;
  }
  int error = 0;
  const int32_t result = lookup(name, &error);
  if (found < 0) {
    fuzz::Check(error == 1 && result == 0, "a name no entry has fails with the error flag");
  } else {
    fuzz::Check(error == 0 && result == found, "a name finds the first entry that has it");
  }
}

void checkLookups(const std::string& name) {
  checkLookup(name, TTabletData::getTabletActionFromXML, TabletActionTypeCount,
              TTabletData::getTabletActionTypeXML, TTabletData::getTabletActionTypeStr, true);
  checkLookup(name, TTabletData::getTabletActionFromStr, TabletActionTypeCount,
              TTabletData::getTabletActionTypeXML, TTabletData::getTabletActionTypeStr, true);
  checkLookup(name, TTabletData::getPenDataParameterFromXML, TabletParameterCount,
              TTabletData::getPenDataParameterXML, nullptr, false);
  checkLookup(name, TTabletData::getPenDataParameterFromStr, TabletParameterCount,
              TTabletData::getPenDataParameterString, nullptr, false);
  checkLookup(name, TTabletData::getPenDataScaleFromXML, TabletScaleCount,
              TTabletData::getPenDataScaleXML, nullptr, false);
  checkLookup(name, TTabletData::getPenDataScaleFromStr, TabletScaleCount,
              TTabletData::getPenDataScaleString, nullptr, false);
}

void checkEveryNameLooksUpOnce() {
  for (int kind = 0; kind < TabletActionTypeCount; ++kind) {
    checkLookup(TTabletData::getTabletActionTypeXML(kind), TTabletData::getTabletActionFromXML,
                TabletActionTypeCount, TTabletData::getTabletActionTypeXML,
                TTabletData::getTabletActionTypeStr, true);
    int error = 0;
    fuzz::Check(TTabletData::getTabletActionFromStr(TTabletData::getTabletActionTypeStr(kind),
                                                    &error) == kind,
                "an action kind's display name finds it");
  }
  for (int parameter = 0; parameter < TabletParameterCount; ++parameter) {
    int error = 0;
    fuzz::Check(TTabletData::getPenDataParameterFromXML(
                    TTabletData::getPenDataParameterXML(parameter), &error) == parameter &&
                    TTabletData::getPenDataParameterFromStr(
                        TTabletData::getPenDataParameterString(parameter), &error) == parameter,
                "a parameter's names find it");
  }
  for (int scale = 0; scale < TabletScaleCount; ++scale) {
    int error = 0;
    fuzz::Check(TTabletData::getPenDataScaleFromXML(TTabletData::getPenDataScaleXML(scale),
                                                    &error) == scale &&
                    TTabletData::getPenDataScaleFromStr(TTabletData::getPenDataScaleString(scale),
                                                        &error) == scale,
                "a scale's names find it");
  }
}

// Whether the value may be an error: the conditions the value's own
// arithmetic gives, computed apart.
bool expectError(const TTabletPenData& pen, const TTablet& tablet, int32_t parameter,
                 const TabletRegion& region) {
  const double rangeX = static_cast<double>(tablet.maxX) - tablet.minX;
  const double rangeY = static_cast<double>(tablet.maxY) - tablet.minY;
  if (rangeX == 0 || rangeY == 0) return true;
  double u = pen.x / rangeX;
  double v = pen.y / rangeY;
  if (region.isSet()) {
    if (region.getWidth() == 0 || region.getHeight() == 0) return true;
    const double one = TabletRegion::kFixedOne;
    u = (u - region.getLeft() / one) / (region.getWidth() / one);
    v = (v - region.getTop() / one) / (region.getHeight() / one);
  }
  const double turn = std::atan2(u - 0.5, v - 0.5) / (2 * std::numbers::pi) + 0.5;
  return parameter == PenDataXYKnob && (turn < 1.0 / 12 || turn > 11.0 / 12);
}

void checkCircularValue(Numbers& numbers) {
  TTabletPenData pen;
  pen.x = numbers.next32();
  pen.y = numbers.next32();
  TTablet tablet;
  tablet.minX = numbers.next32();
  tablet.maxX = numbers.next32();
  tablet.minY = numbers.next32();
  tablet.maxY = numbers.next32();
  const int32_t parameter = numbers.next32() % 2 == 0 ? PenDataXYCircular : PenDataXYKnob;
  const int32_t scale = static_cast<int32_t>(static_cast<uint32_t>(numbers.next32()) %
                                             (TabletScaleCount - 1));  // raw is not allowed
  TabletRegion region;
  const int32_t left = numbers.next32();
  const int32_t top = numbers.next32();
  const int32_t width = numbers.next32();
  const int32_t height = numbers.next32();
  region.init(left, top, width, height);

  int error = 0;
  const int value = TTabletData::getXYCircularValue(pen, tablet, parameter, scale, &region, &error);
  if (expectError(pen, tablet, parameter, region)) {
    fuzz::Check(error == 1 && value == 0, "an impossible value is 0 with the error flag");
    return;
  }
  fuzz::Check(error == 0, "a possible value sets no error");
  const bool part = scale == PenDataScale14BitHigh || scale == PenDataScale14BitLow;
  const int64_t maximum = part ? 127 : TabletScaleTable[scale].maximum;
  fuzz::Check(value >= 0 && value <= maximum, "a value lies within its scale");
  if (part) {
    const int whole = TTabletData::getXYCircularValue(pen, tablet, parameter, 4, &region, &error);
    fuzz::Check(value == (scale == PenDataScale14BitHigh ? whole >> 7 : whole & 0x7F),
                "the 14-bit parts are the parts of the 14-bit value");
  }
}

void checkFractionalRegion(Numbers& numbers) {
  const double x = numbers.nextDouble();
  const double y = numbers.nextDouble();
  const double width = numbers.nextDouble();
  const double height = numbers.nextDouble();
  TabletRegion region;
  region.init(x, y, width, height);
  if (std::isnan(width)) fuzz::Check(region.getWidth() == 0, "a NaN fraction gives 0");
  if (width >= 1e3)
    fuzz::Check(region.getWidth() == INT32_MAX, "a large fraction stops at the end");
  fuzz::Check(region.getReserved() == 1, "the fifth value stays 1");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  checkEveryNameLooksUpOnce();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::LineAndRest input = fuzz::SplitFirstLine(data, size);
  checkLookups(input.line);
  Numbers numbers(input.rest);
  checkCircularValue(numbers);
  checkFractionalRegion(numbers);
  return 0;
}
