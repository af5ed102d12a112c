// Rebuilds a TMC from the section set in "_unpack/" of the working directory.
#pragma once

#include <cstdint>
#include <string>

#include "base/diagnostics.h"

// Takes slots 0 to lastSlot (all slots when it is negative or not below the slot count).
// What goes wrong is reported into `diagnostics`.
bool RepackTmc(const std::string& outputPath, std::int32_t lastSlot, Diagnostics& diagnostics);
