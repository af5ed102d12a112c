// The glTF's images back into the model (a stage of ImportGltf, edit/meshimport.cpp).
//
// The textures taken are those the materials of the matched meshes show: a glTF material's
// baseColorTexture is its model material's diffuse texture, its normalTexture the normal map, as
// tmc2glb writes them. Each image (PNG or JPEG, embedded or beside the .gltf) is decoded and
// compared with the texture's top level as tmc2glb decodes it: every channel within 1/255 keeps the
// model's bytes, so an unedited round trip gives back the model byte for byte. A changed image is
// encoded into the texture's own format (image/ddsencode.h: its format, flags, mip count capped at
// the new size's chain, its cube faces; of a cube map the image is the first face, the others are
// kept) and replaces the texture where the model keeps it: the TTDM section of the TMC, or the
// texture block of the companion. What follows a texture that changed size moves, and every
// offset and size that names it is written again.
//
// Refused, naming the texture: a new size whose sides are not multiples of 4 (or not powers of two
// where the original's were), an image that cannot be decoded, two materials that change one
// texture differently. A texture whose format cannot be encoded (BC6H, BC7, the GTX files of TTC
// sections, the tiled textures of TTX sections) is said in one line and kept.
#pragma once

#include <cstdint>
#include <vector>

#include "edit/meshimportparts.h"

namespace meshimport {

struct TextureReplacement {
    std::size_t m_texture = 0;        // in the model's m_texArr
    std::vector<std::uint8_t> m_dds;  // the new DDS file
};

// The changed images encoded, one line reported per replaced texture ("Info: Texture NN ...: its
// format, size, mip count and the PSNR of the encoded top level against the image"). Runs before
// the glTF document is let go. False after reporting an error.
bool PlanTextures(const gltf::ReadDocument& doc, const Original& original, const std::vector<Incoming>& incoming,
                  std::vector<TextureReplacement>& out, Diagnostics& diagnostics);

// The replacements written into the rebuilt files (the TMC, and the companion for textures kept
// in it). False after reporting an error.
bool ApplyTextures(const Original& original, const std::vector<TextureReplacement>& replacements, RebuiltFiles& files,
                   Diagnostics& diagnostics);

} // namespace meshimport
