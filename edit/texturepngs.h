// Textures as images for paint programs: each texture file of a model that is a DDS file, decoded
// as the GLB's images are (mip level 0, a cube map's first face) and written as a PNG file into the
// model's texture folder ("dds/<stem>/00.png", beside the DDS files where those are written).
#pragma once

#include <string>

#include "base/diagnostics.h"
#include "scene/texturestep.h"
#include "tmc/tmcreader.h"

// Writes the PNG files into `folder` (created with the first one), named as the texture files
// with ".png" in place of ".dds" (or after a name without it). A texture that cannot be decoded
// gets one line and no file; false when a file cannot be written.
bool WriteTexturePngs(const TmcModel& model, const scene::ModelTextures& textures, const std::string& folder,
                      Diagnostics& diagnostics);
