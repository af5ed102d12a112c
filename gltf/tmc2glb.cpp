#include "gltf/tmc2glb.h"

#include "gltf/glbwriter.h"
#include "image/ddsdecode.h"
#include "image/pngencode.h"

bool TexturePng(const scene::ModelScene& read, const scene::Texture& texture, std::vector<std::uint8_t>& png,
                std::string& error)
{
    std::vector<std::uint8_t> made;
    const std::span<const std::uint8_t> dds = scene::TextureBytesOf(read, texture, made);
    if (dds.empty()) {
        error = "the file cannot be read";
        return false;
    }
    image::Rgba8Image pixels;
    if (!image::DecodeDds(dds.data(), dds.size(), pixels, error))
        return false;
    png = image::EncodePng(pixels);
    if (png.empty()) {
        error = "the PNG image cannot be made";
        return false;
    }
    return true;
}

bool TmcToGlb::Convert(const std::string& tmcPath, const std::string& glbPath, const scene::ConvertSettings& settings,
                       Diagnostics& diagnostics)
{
    m_read = std::make_unique<scene::ModelScene>();
    const bool converted = scene::ConvertModel(tmcPath, settings, *m_read, diagnostics);
    m_model = m_read->m_model.get();
    if (!converted)
        return false;
    return glbPath.empty() || WriteGlbFile(*m_read, glbPath, diagnostics, settings.m_decodeThreads);
}

bool WriteGlbFile(const scene::ModelScene& read, const std::string& glbPath, Diagnostics& diagnostics, unsigned threads)
{
    gltf::GlbOptions options;
    options.m_threads = threads;
    std::string error;
    auto images = [&read](const scene::Texture& texture, std::vector<std::uint8_t>& png, std::string& why) {
        return TexturePng(read, texture, png, why);
    };
    if (gltf::WriteGlb(read.m_scene, images, glbPath, options, error, diagnostics))
        return true;
    diagnostics.Error(DiagCode::kWriteFailed, glbPath, "ERROR!! Writing the GLB file failed. %s (%s)", glbPath.c_str(),
                      error.c_str());
    return false;
}
