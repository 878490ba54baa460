/*
 * Fills the two constant tables that describe screen controls: how each parameter's value is held,
 * and which parameters each control type carries. Rows are addressed by number, so a row's
 * position has to equal its constant. A type row is built by its constructor, which lists the
 * eight common parameters first and the type's own after them.
 */
#include "screens/ScreenTypes.h"

// Position is the only link between a row and its constant: the ninth row is number 8,
// SCParamValue. Leaving out a row would still compile, shift those after it and end the table with
// null names.
const SCParamTypeInfo SCParamTypes[SCParamNumber] = {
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

SCTypeInfo::SCTypeInfo(SCType type, const char* displayName, const char* xmlName,
                       std::initializer_list<SCParam> own) {
  initDefaults(type, displayName, xmlName);
  for (SCParam parameter : own) parameters.add(parameter);
}

void SCTypeInfo::initDefaults(SCType rowType, const char* rowDisplayName, const char* rowXmlName) {
  type = rowType;
  displayName = rowDisplayName;
  xmlName = rowXmlName;
  // These are appended to whatever the list holds, so a second call on the same row would enter
  // all eight twice.
  for (SCParam parameter : {SCParamName, SCParamX, SCParamY, SCParamWidth, SCParamHeight,
                            SCParamVisible, SCParamDisabled, SCParamDescription}) {
    parameters.add(parameter);
  }
}

// The slider, row 5, ends up with 8 + 5 = 13 parameters, from Name to Horizontal, and its XML
// attributes follow that order.
const SCTypeInfo SCTypes[SCTypeNumber] = {
    {SCTypeRegion, "Region", "Region", {SCParamCaption, SCParamColor}},
    {SCTypeLabel, "Label", "Label", {SCParamCaption, SCParamColor}},
    {SCTypeEditField, "Edit Field", "EditField", {SCParamCaption, SCParamColor}},
    {SCTypeButton, "Button", "Button", {SCParamCaption, SCParamColor}},
    {SCTypeToggleButton,
     "Toggle Button",
     "ToggleButton",
     {SCParamCaption, SCParamColor, SCParamValue, SCParamMinValue, SCParamMaxValue}},
    {SCTypeSlider,
     "Slider",
     "Slider",
     {SCParamColor, SCParamValue, SCParamMinValue, SCParamMaxValue, SCParamHorizontal}},
    {SCTypeKnob,
     "Knob",
     "Knob",
     {SCParamColor, SCParamValue, SCParamMinValue, SCParamMaxValue, SCParamCircular}},
    {SCTypeXYArea,
     "X/Y Area",
     "XYArea",
     {SCParamColor, SCParamValue, SCParamValue2, SCParamMinValue, SCParamMaxValue}},
    {SCTypeVUMeter, "VU Meter", "VUMeter", {SCParamValue, SCParamMinValue, SCParamMaxValue}},
    {SCTypeImage, "Image", "Image", {SCParamFilename}},
    {SCTypeImageControl,
     "Image Control",
     "ImageControl",
     {SCParamValue, SCParamMinValue, SCParamMaxValue, SCParamHorizontal, SCParamFilename,
      SCParamCount}},
};
