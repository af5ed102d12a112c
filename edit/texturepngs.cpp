/*
 * Turns the textures of a model into PNG files one at a time: fetch the bytes, decode them to RGBA
 * pixels, encode those and write the result. Only a failed write turns the return value false. A
 * texture that fails to decode or encode just gets a warning, and in either case the loop goes on
 * with the next one.
 */
#include "edit/texturepngs.h"

#include "base/paths.h"
#include "image/ddsdecode.h"
#include "image/pngencode.h"

namespace {

std::string PngNameOf(const std::string& name)
{
    // The lower-casing is for the comparison only: "A.DDS" gives "A.png", while "a.bin" gives
    // "a.bin.png".
    std::string ext = ExtensionOf(name);
    for (char& c : ext)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    const bool dds = ext == ".dds";
    return (dds ? name.substr(0, name.size() - 4) : name) + ".png";
}

} // namespace

bool WriteTexturePngs(const TmcModel& model, const scene::ModelTextures& textures, const std::string& folder,
                      Diagnostics& diagnostics)
{
    bool written = true;
    bool folderMade = false;
    std::vector<std::uint8_t> made;
    for (const TextureFile& file : textures.m_files) {
        // GTX files are no DDS files; files that cannot be taken were reported by the texture step.
        if (file.m_gtxFile >= 0 || file.m_fault != TextureFileFault::kNone)
            continue;
        const std::span<const std::uint8_t> dds = TextureFileBytes(model, textures.m_sources, file, made);
        const std::string path = folder + PngNameOf(file.m_name);
        image::Rgba8Image pixels;
        std::string error;
        std::vector<std::uint8_t> png;
        // An empty PNG counts as a failure too; `error` is then normally still empty, so the
        // message falls back to its fixed text.
        if (!image::DecodeDds(dds.data(), dds.size(), pixels, error) || (png = image::EncodePng(pixels)).empty()) {
            diagnostics.Warning(DiagCode::kTextureWrite, path, "Warning!! Texture %s cannot be written as PNG: %s.",
                                file.m_name.c_str(), error.empty() ? "the PNG image cannot be made" : error.c_str());
            continue;
        }
        // Made only once a PNG is ready, so a model without one leaves no empty folder.
        if (!folderMade) {
            MakeDirs(folder); // a folder that cannot be made fails each write
            folderMade = true;
        }
        std::string reason;
        if (!WriteWholeFile(path, png.data(), png.size(), reason)) {
            diagnostics.Warning(DiagCode::kTextureWrite, path, "WARNING!! Cannot write %s: %s", path.c_str(),
                                reason.c_str());
            written = false;
        }
    }
    return written;
}
