/*
 * Looks up the fixed name of an action type in a table that must keep the order of the enum.
 */
#include "engine/TransType.h"

std::string getTransTypeName(TTransType type) {
  static const char* const names[TransTypeCount] = {
      "Unknown", "MIDI",       "Keystroke", "Mouse",   "Timer",  "Preset Change", "Special",
      "None",    "WM Message", "Image",     "Execute", "Legacy", "Tablet",        "Screen",
  };
  if (type < 0 || type >= TransTypeCount) return "[invalid]";
  return names[type];
}
