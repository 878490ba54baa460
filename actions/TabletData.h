// Names, tables and arithmetic of the tablet action (actions/TabletAction.h):
// the action kinds with their display and XML names, the pen-data
// parameters (TabletParameterTable) and value scales (TabletScaleTable),
// the angle-based value of a pen position, and TabletRegion, the rectangle
// of a tablet area in 24-bit fixed point (1 << 24 is the whole width or
// height; the top is measured from the top edge).
//
// Nothing in the system produces tablet input: the tables serve the tablet
// action's XML and display texts and the interface's tablet natives.
//
// Threads: the tables are constant and the lookups keep no state; any
// thread. A region belongs to whoever holds it.
// Errors: lookups of unknown names return 0 and set the caller's error
// flag; indexes outside a table give empty names and 0 values.
#pragma once

#include <cstdint>
#include <string>

class ErrorMessageCallback;
class TTransAction;
class XmlElement;

// Kinds of tablet action.
using TTabletActionType = int32_t;
inline constexpr TTabletActionType TabletActionPenData = 0;
inline constexpr TTabletActionType TabletActionPenProximity = 1;
inline constexpr TTabletActionType TabletActionPenButton = 2;
inline constexpr TTabletActionType TabletActionExpressKey = 3;
inline constexpr TTabletActionType TabletActionTouchStrip = 4;
inline constexpr TTabletActionType TabletActionTouchRing = 5;
inline constexpr TTabletActionType TabletActionExpressKeyText = 6;
inline constexpr TTabletActionType TabletActionExpressKeyImage = 7;
inline constexpr TTabletActionType TabletActionCaptureTablet = 8;
inline constexpr int TabletActionTypeCount = 9;

// Pen kinds and positions; -1 is unset.
using TTabletPenType = int32_t;
inline constexpr TTabletPenType TabletPenEraser = 1;
using TTabletPenPosition = int32_t;
inline constexpr TTabletPenPosition TabletPenHovering = 0;
inline constexpr TTabletPenPosition TabletPenDown = 1;

// Index into TabletParameterTable: 0 x, 1 y, 2 z, 3 pressure, 4 tangent
// pressure, 5 rotation, 6 tilt x, 7 tilt y, 8 wheel, 9 x/y circular,
// 10 x/y knob.
using TTabletPenDataParameter = int32_t;
inline constexpr TTabletPenDataParameter PenDataXYCircular = 9;
inline constexpr TTabletPenDataParameter PenDataXYKnob = 10;
inline constexpr int TabletParameterCount = 11;

// Index into TabletScaleTable: 0 7-bit, 1 4-bit, 2 14-bit high, 3 14-bit
// low, 4 14-bit, 5 1-bit, 6 8-bit, 7 16-bit, 8 24-bit, 9 raw.
using TTabletPenDataScale = int32_t;
inline constexpr TTabletPenDataScale PenDataScale14BitHigh = 2;
inline constexpr TTabletPenDataScale PenDataScale14BitLow = 3;
inline constexpr int TabletScaleCount = 10;

struct TabletParameterInfo {
  uint32_t changeField;  // the bit of the pen-data change mask it depends on
  const char* displayName;
  const char* xmlName;
  uint32_t allowedScales;  // bits of TabletScaleInfo::scaleBit
};

struct TabletScaleInfo {
  uint32_t scaleBit;
  int32_t significantBits;
  uint32_t maximum;
  const char* displayName;
  const char* xmlName;
};

extern const TabletParameterInfo TabletParameterTable[TabletParameterCount];
extern const TabletScaleInfo TabletScaleTable[TabletScaleCount];

// One pen sample in the tablet's coordinates.
struct TTabletPenData {
  int32_t x = 0;
  int32_t y = 0;
};

// A tablet's coordinate extents, as its driver reports them.
struct TTablet {
  int32_t minX = 0;
  int32_t maxX = 0;
  int32_t minY = 0;
  int32_t maxY = 0;
};

// An area of the tablet. Left, top, width and height are fractions of the
// tablet in 24-bit fixed point; the fifth value is kept and copied but not
// used.
class TabletRegion {
 public:
  static constexpr int32_t kFixedOne = 1 << 24;

  TabletRegion() { clear(); }
  virtual ~TabletRegion() = default;

  virtual void assign(const TabletRegion& other);
  // Left, top, width and height 0; the fifth value 1.
  virtual void clear();
  // "Unknown".
  virtual std::string getName() const;
  // Clears the region; false without an element, else true. The element's
  // attributes "Screen" and "Control" would name a screen control for the
  // region to follow; they are not kept.
  virtual bool xmlLoad(const XmlElement* element, TTransAction* action,
                       ErrorMessageCallback* callback);
  // Regions are not written: nothing, false.
  virtual bool xmlSave(XmlElement& element) const;

  void init(int32_t left, int32_t top, int32_t width, int32_t height);
  // From fractions 0..1 with y and height measured from the bottom edge:
  // each value times 1 << 24 plus 0.5, truncated towards zero; values
  // beyond the 32-bit range stop at its ends.
  void init(double x, double y, double width, double height);

  // A region limits a trigger when its width or height is not 0.
  bool isSet() const { return width_ != 0 || height_ != 0; }
  int32_t getLeft() const { return left_; }
  int32_t getTop() const { return top_; }
  int32_t getWidth() const { return width_; }
  int32_t getHeight() const { return height_; }
  int32_t getReserved() const { return reserved_; }

 private:
  int32_t left_ = 0;
  int32_t top_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t reserved_ = 1;
};

class TTabletData {
 public:
  TTabletData() = delete;

  static std::string getTabletActionTypeStr(TTabletActionType kind);
  static std::string getTabletActionTypeXML(TTabletActionType kind);
  // The first kind whose display or XML name equals the text, letter case
  // ignored; none: 0 with *error (when given) set to 1.
  static TTabletActionType getTabletActionFromStr(const std::string& text, int* error);
  static TTabletActionType getTabletActionFromXML(const std::string& text, int* error);

  static std::string getPenDataParameterString(TTabletPenDataParameter parameter);
  static std::string getPenDataParameterXML(TTabletPenDataParameter parameter);
  // The first parameter whose name is exactly the text; none: 0 with
  // *error (when given) set to 1.
  static TTabletPenDataParameter getPenDataParameterFromStr(const std::string& text, int* error);
  static TTabletPenDataParameter getPenDataParameterFromXML(const std::string& text, int* error);

  static std::string getPenDataScaleString(TTabletPenDataScale scale);
  static std::string getPenDataScaleXML(TTabletPenDataScale scale);
  // The same exact lookup over the scales.
  static TTabletPenDataScale getPenDataScaleFromStr(const std::string& text, int* error);
  static TTabletPenDataScale getPenDataScaleFromXML(const std::string& text, int* error);

  static uint32_t GetPenDataChangeFieldFromParameter(TTabletPenDataParameter parameter);
  static int32_t getPenDataScaleSignificantBits(TTabletPenDataScale scale);

  // Always 0: no pen value is read from tablet data.
  static int getPenDataValueFromParameter(const TTabletPenData& penData, int tabletIndex,
                                          TTabletPenDataParameter parameter,
                                          TTabletPenDataScale scale, const TabletRegion* region,
                                          int* error);
  // The pen position as an angle around the centre of the tablet, or of the
  // region when one is set, scaled to the scale's maximum + 1 and held
  // within the scale (a whole turn gives the maximum): a full turn for x/y
  // circular, the 300 degrees from 1/12 to 11/12 of a turn for the x/y knob
  // (outside them an error). The 14-bit high and low scales give
  // bits 7 to 13 and 0 to 6 of the 14-bit value. An empty coordinate range,
  // a region of zero width or height, or a knob angle outside its range
  // sets *error (when given) to 1 and returns 0.
  static int getXYCircularValue(const TTabletPenData& penData, const TTablet& tablet,
                                TTabletPenDataParameter parameter, TTabletPenDataScale scale,
                                const TabletRegion* region, int* error);
};
