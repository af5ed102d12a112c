// ReportImages: textures do not come back through glb2tmc (yet). Each image of the glTF is set
// against the one tmc2glb writes for the model's texture of its name, pixel for pixel (both
// decoded: the glTF's PNG or JPEG, the model's DDS); one that differs, or that is none of the
// model's textures, gets one line saying it is not imported and how a texture is (ngpcImportDDS).
#include <algorithm>

#include "base/parallelfor.h"
#include "base/print.h"
#include "image/ddsdecode.h"
#include "image/imagedecode.h"
#include "scene/phases.h"
#include "edit/meshimportparts.h"

namespace meshimport {

namespace {

// The pixels tmc2glb writes for scene texture `texture`: its DDS decoded. False when the model
// does not keep it as a DDS file (a tiled or GTX texture), or it cannot be decoded.
bool OriginalPixels(const Original& original, const scene::Texture& texture, image::Rgba8Image& out)
{
    const TmcModel& model = *original.m_model;
    if (texture.m_id < 0 || static_cast<std::size_t>(texture.m_id) >= model.m_texArr.size())
        return false;
    const TextureRecord& record = model.m_texArr[static_cast<std::size_t>(texture.m_id)];
    const std::span<const std::uint8_t> file = record.m_texFormat == 0 ? original.Tmc() : original.Companion();
    if (record.m_dataSize == 0 || record.m_dataOffset > file.size() || record.m_dataSize > file.size() - record.m_dataOffset)
        return false;
    std::string error;
    return image::DecodeDds(file.data() + record.m_dataOffset, record.m_dataSize, out, error);
}

enum class Verdict : std::uint8_t { kSame, kDiffers, kNoTexture, kUnknown };

Verdict Compare(const Original& original, const gltf::ReadImage& image)
{
    if (!image.m_read)
        return Verdict::kUnknown;
    const auto& textures = original.m_scene.m_textures;
    const auto texture = std::find_if(textures.begin(), textures.end(),
                                      [&](const scene::Texture& t) { return t.m_name == image.m_name; });
    if (texture == textures.end())
        return Verdict::kNoTexture;
    image::Rgba8Image was, now;
    if (!OriginalPixels(original, *texture, was))
        return Verdict::kUnknown;
    std::string error;
    if (!image::DecodeImage(image.m_bytes.data(), image.m_bytes.size(), now, error))
        return Verdict::kDiffers;
    return was.m_width == now.m_width && was.m_height == now.m_height && was.m_pixels == now.m_pixels ? Verdict::kSame
                                                                                                        : Verdict::kDiffers;
}

} // namespace

void ReportImages(const std::vector<gltf::ReadImage>& images, const Original& original)
{
    std::vector<Verdict> verdicts(images.size(), Verdict::kUnknown);
    ParallelFor(images.size(), scene::DecodeThreadsOf(0), [&](std::size_t i) { verdicts[i] = Compare(original, images[i]); });
    for (std::size_t i = 0; i < images.size(); ++i) {
        const std::string name = images[i].m_name.empty() ? std::to_string(i) : images[i].m_name;
        if (verdicts[i] == Verdict::kDiffers)
            Print("Info: Image %s of the glTF differs from the model's texture; glb2tmc does not import textures: save "
                  "it as a DDS, PNG or JPEG file and import it with ngpcImportDDS.\n",
                  name.c_str());
        else if (verdicts[i] == Verdict::kNoTexture)
            Print("Info: Image %s of the glTF is none of the model's textures; it is not imported (textures go into "
                  "a model with ngpcImportDDS).\n",
                  name.c_str());
    }
}

} // namespace meshimport
