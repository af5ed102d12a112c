// Splits a parsed TMC into "_hdr.dat" (the header block) and one "%02d.dat" file per section,
// in the "_unpack/" folder beside the TMC.
#pragma once

#include <string>

#include "base/diagnostics.h"

class TmcModel;

// What goes wrong is reported into `diagnostics`.
bool UnpackTmc(const TmcModel& model, Diagnostics& diagnostics);
// The same into `folder` (ending in a separator) instead.
bool UnpackTmc(const TmcModel& model, const std::string& folder, Diagnostics& diagnostics);
