// The MIDI devices named on qv's command line that are not present. The
// application keeps such a device waiting and opens it when it appears;
// qv tells the user so once, with the devices present, the names closest
// to the one typed first, so that a mistyped name is found at a glance.
#pragma once

#include <string>
#include <vector>

#include "tools/qv/QvArguments.h"

// The names ordered by how close each is to `name` (the fewest characters
// to add, remove or change, letter case ignored), the closest first; names
// equally close keep their order.
std::vector<std::string> ClosestFirst(const std::string& name, std::vector<std::string> names);

// One text for each device asked for whose name (letter case ignored) is
// none of the present inputs or outputs of its direction.
std::vector<std::string> AbsentDeviceNotices(const std::vector<QvArguments::Device>& asked,
                                             const std::vector<std::string>& presentInputs,
                                             const std::vector<std::string>& presentOutputs);
