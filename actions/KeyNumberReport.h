// The loader's check of key actions: a key number of a key sequence
// (Incoming or Outgoing "KAM1", "KAM2", "KSQ1", "Key ") that names no key of
// the key map loads as written, but types nothing and no key triggers it;
// the application tells the user of each such action when a project loads,
// as the loader tells of a translator it cannot read.
//
// Threads: the thread that loads the project, with the project not being
// edited meanwhile (the application's loading thread).
#pragma once

#include <cstdint>

class ErrorMessageCallback;
class TPresetHandler;

// For each key action of the presets from `firstPreset` on whose sequence
// holds a key number that names no key: "Error while loading preset '%s',
// Translator '%s':\r\n    " followed by the action's direction and the key
// numbers (three hex digits each, as stored), to `errors` (message type 0).
void ReportKeyNumbersThatNameNoKey(const TPresetHandler& project, int32_t firstPreset,
                                   ErrorMessageCallback& errors);
