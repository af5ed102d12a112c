/*
 * Supplies the bytes of a replacement texture for a model. A file whose name marks it as an image
 * is decoded and encoded after the DDS the model already stores at that index, then decoded again
 * to measure the loss. Any other file is passed on byte for byte. Failures are reported to the
 * diagnostics and returned as false.
 */
#include "edit/textureimages.h"

#include "base/paths.h"
#include "image/ddsdecode.h"
#include "image/ddsencode.h"
#include "image/ddsheader.h"
#include "image/imagedecode.h"
#include "image/imagetexture.h"
#include "image/psnr.h"
#include "tmc/texturefiles.h"
#include "tmc/tmcreader.h"

namespace {

// The model's texture `index` as the DDS file it stores, taken as the texture files are (viewed in
// the mapped TMC or companion, a TTX texture's made); false when it makes no such file.
bool ReadOriginal(const TmcModel& model, std::size_t index, std::vector<std::uint8_t>& out)
{
    // `sources` and `made` have to live until the copy below, because the span returned by
    // TextureFileBytes may point into either of them.
    const TextureSources sources = MapTextureSources(model);
    for (const TextureFile& texture : TextureFilesOf(model, sources)) {
        // Entries with a fault are passed over, so a texture that has only such entries ends in
        // the false at the bottom.
        if (texture.m_texture != static_cast<std::int32_t>(index) || texture.m_fault != TextureFileFault::kNone)
            continue;
        std::vector<std::uint8_t> made;
        const std::span<const std::uint8_t> bytes = TextureFileBytes(model, sources, texture, made);
        out.assign(bytes.begin(), bytes.end());
        // The first sound entry for the index decides; if it yields no bytes, later ones are not
        // tried.
        return !out.empty();
    }
    return false;
}

// The original texture serves as the pattern for the encoding, so an image can only replace a
// texture the model already has and can read. `out` may already be filled when a later step fails,
// so use it only after a true result.
bool EncodeImage(const std::string& file, const TmcModel& model, std::size_t index, std::vector<std::uint8_t>& out,
                 Diagnostics& diagnostics)
{
    std::vector<std::uint8_t> bytes, original;
    if (!ReadWholeFile(file, bytes)) {
        diagnostics.Error(DiagCode::kOpenFailed, file, "ERROR!! Can't open image file for reading! %s", file.c_str());
        return false;
    }
    // Tested ahead of ReadOriginal so that an index past the end gets its own message instead of
    // the one for an unreadable texture.
    if (index >= model.m_texArr.size()) {
        diagnostics.Error(DiagCode::kImport, file,
                          "ERROR!! The model has no texture %02zu to take the format of %s from!", index, file.c_str());
        return false;
    }
    if (!ReadOriginal(model, index, original)) {
        diagnostics.Error(DiagCode::kImport, file,
                          "ERROR!! Can't read texture %02zu of the model to take the format of %s from!", index,
                          file.c_str());
        return false;
    }
    image::Rgba8Image picture, decoded;
    std::string error;
    // The `||` stops at the first failure, so encoding runs only on a decoded picture and `error`
    // holds the text of the step that failed.
    if (!image::DecodeImage(bytes.data(), bytes.size(), picture, error) ||
        !image::EncodeLikeDds(original.data(), original.size(), {picture}, {}, out, error)) {
        diagnostics.Error(DiagCode::kImport, file, "ERROR!! Can't encode %s as texture %02zu: %s", file.c_str(), index,
                          error.c_str());
        return false;
    }
    image::DdsHeader header;
    image::DdsFormat format;
    // Reads the fresh result back: the header supplies the format, size and level count for the
    // message, and the decoded picture is what the source is compared with. A result that can't be
    // read back fails the import, even though encoding succeeded.
    if (!image::DdsFormatOf(out.data(), out.size(), header, format, error) || !image::DecodeDds(out.data(), out.size(), decoded, error)) {
        diagnostics.Error(DiagCode::kImport, file, "ERROR!! Can't encode %s as texture %02zu: %s", file.c_str(), index,
                          error.c_str());
        return false;
    }
    // PSNR is taken over the channels the format encodes, so a channel that the format drops does
    // not count as loss.
    diagnostics.Info(DiagCode::kImport, file, "Encoded %s as texture %02zu: %s, %u x %u, %u levels, PSNR %.2f dB",
                     file.c_str(), index, header.m_formatName.c_str(), header.m_width, header.m_height,
                     header.m_mipCount, image::Psnr(picture, decoded, image::EncodedChannels(format)));
    return true;
}

} // namespace

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference.
const std::vector<std::string>& TextureFilePatterns()
{
    static const std::vector<std::string> patterns {"*.dds", "*.png", "*.jpg", "*.jpeg"};
    return patterns;
}

bool ReadTextureFile(const std::string& file, const TmcModel& model, std::size_t index, std::vector<std::uint8_t>& out,
                     Diagnostics& diagnostics)
{
    // The file's name, not its content, picks the path. `model` and `index` matter only for
    // images; a file read directly keeps its own format.
    if (image::IsImageFileName(file))
        return EncodeImage(file, model, index, out, diagnostics);
    if (!ReadWholeFile(file, out)) {
        diagnostics.Error(DiagCode::kOpenFailed, file, "ERROR!! Can't open dds file for reading! %s", file.c_str());
        return false;
    }
    return true;
}
