// The constant tables of the screen model: the eighteen parameters a screen
// control can have (SCParamTypes: value kind, display name, XML name) and the
// eleven control types (SCTypes: display name, XML name and the parameters
// the type carries, in the order its XML, string and debug forms write
// them).
//
// Threads: built at load, read-only afterwards; any thread.
// Errors: none; callers pass parameters 0 to 17 and types 0 to 10.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "base/YList.h"

// Parameter numbers.
using SCParam = int32_t;
inline constexpr SCParam SCParamName = 0;
inline constexpr SCParam SCParamX = 1;
inline constexpr SCParam SCParamY = 2;
inline constexpr SCParam SCParamWidth = 3;
inline constexpr SCParam SCParamHeight = 4;
inline constexpr SCParam SCParamCaption = 5;
inline constexpr SCParam SCParamColor = 6;
inline constexpr SCParam SCParamVisible = 7;
inline constexpr SCParam SCParamValue = 8;
inline constexpr SCParam SCParamValue2 = 9;
inline constexpr SCParam SCParamDisabled = 10;
inline constexpr SCParam SCParamDescription = 11;
inline constexpr SCParam SCParamMinValue = 12;
inline constexpr SCParam SCParamMaxValue = 13;
inline constexpr SCParam SCParamHorizontal = 14;
inline constexpr SCParam SCParamFilename = 15;
inline constexpr SCParam SCParamCircular = 16;
inline constexpr SCParam SCParamCount = 17;
inline constexpr int SCParamNumber = 18;

// Control types.
using SCType = int32_t;
inline constexpr SCType SCTypeRegion = 0;
inline constexpr SCType SCTypeLabel = 1;
inline constexpr SCType SCTypeEditField = 2;
inline constexpr SCType SCTypeButton = 3;
inline constexpr SCType SCTypeToggleButton = 4;
inline constexpr SCType SCTypeSlider = 5;
inline constexpr SCType SCTypeKnob = 6;
inline constexpr SCType SCTypeXYArea = 7;
inline constexpr SCType SCTypeVUMeter = 8;
inline constexpr SCType SCTypeImage = 9;
inline constexpr SCType SCTypeImageControl = 10;
inline constexpr int SCTypeNumber = 11;

// How a parameter's value is held: a double, a 32-bit integer, a text, a
// 0/1 integer, or a colour in the low 24 bits of an integer.
enum SCValueKind : int32_t {
  SCValueNumber = 0,
  SCValueInteger = 1,
  SCValueText = 2,
  SCValueBoolean = 3,
  SCValueColor = 4,
};

inline constexpr int32_t SCColorMask = 0xFFFFFF;

struct SCParamTypeInfo {
  SCValueKind kind;
  const char* displayName;
  const char* xmlName;
};

extern const SCParamTypeInfo SCParamTypes[SCParamNumber];

// One row of the type table.
struct SCTypeInfo {
  SCType type = 0;
  const char* displayName = "";
  const char* xmlName = "";
  YList<SCParam> parameters;

  // The eight parameters every type has (Name, X, Y, Width, Height,
  // Visible, Disabled, Description), then the type's own.
  SCTypeInfo(SCType type, const char* displayName, const char* xmlName,
             std::initializer_list<SCParam> own);
  void initDefaults(SCType type, const char* displayName, const char* xmlName);
};

extern const SCTypeInfo SCTypes[SCTypeNumber];

inline bool isValidSCParam(SCParam parameter) {
  return parameter >= 0 && parameter < SCParamNumber;
}
inline bool isValidSCType(SCType type) { return type >= 0 && type < SCTypeNumber; }
