// Replaces a model's textures with the DDS files of a folder, writing new texture sections into
// the section folder (the TTDM section over the slot of the model's TTDM; for game type 3 also a
// new companion "./_repack.tmcl" and a new LHeader over the LHeader's slot). The slots are found
// by the sections' tags; a model without a TTDM section is refused before anything is written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/diagnostics.h"

class TmcModel;

// True when every file was written. The section files it replaces are kept as "<name>.old".
bool ImportDds(const std::string& ddsFolderPath, TmcModel& model, const std::string& unpackFolder,
               Diagnostics& diagnostics);

// Writes "./_repack.tmcl" (header, the texture block, the model's vertex and index blocks) and
// updates the model's block members to describe it.
bool WriteRepackCompanion(TmcModel& model, const std::vector<std::uint8_t>& textureBlock, Diagnostics& diagnostics);

// Writes the LHeader section file of the LHeader's slot from the model's LHeader and block members.
bool WriteLHeaderFile(TmcModel& model, const std::string& unpackFolder, Diagnostics& diagnostics);
