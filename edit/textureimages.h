// PNG and JPEG files among the textures ngpcImportDDS takes: each becomes a DDS file in the
// format, mip count, flags and faces of the model's texture it replaces (the one of its number
// in the folder's name order, as for DDS files), which is read from the model's TTDM where the
// reader found it. DDS files are taken whole, as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/diagnostics.h"

class TmcModel;

// The file patterns of an import folder's textures: *.dds, *.png, *.jpg, *.jpeg.
const std::vector<std::string>& TextureFilePatterns();

// The DDS bytes of `file` as texture `index`. For a PNG or JPEG one line "Encoded <file> as
// texture NN: <format>, W x H, N levels, PSNR P dB" is reported. False, after an "ERROR!! " line
// naming the file, when it cannot be read, decoded or encoded, or the model has no such texture.
bool ReadTextureFile(const std::string& file, const TmcModel& model, std::size_t index, std::vector<std::uint8_t>& out,
                     Diagnostics& diagnostics);
