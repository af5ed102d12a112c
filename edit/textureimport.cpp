// PlanTextures and ApplyTextures: which glTF image each texture gets, encoded in the texture's own
// format, and the new textures placed into the model's files.
#include "edit/textureimport.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "base/bytereader.h"
#include "gltf/glbwritten.h"
#include "image/ddsdecode.h"
#include "image/ddsencode.h"
#include "image/ddsheader.h"
#include "image/imagedecode.h"
#include "image/psnr.h"
#include "base/paths.h"
#include "scene/texturestep.h"
#include "tmc/sectionheader.h"

namespace meshimport {

namespace {

// ---- which image each texture gets

// A glTF image a material shows a texture with.
struct Claim {
    // PlanTextures adds a claim only when the image index is zero or more, so PlanTexture can
    // index doc.m_images with it unchecked.
    std::int32_t m_image = -1;
    std::string m_material;
};

// The result points into the model's own section array, so it stays valid only while that array is
// unchanged. The first TTDM wins; a null result makes Placer::Run fail.
const SectionHeader* TtdmOf(const TmcModel& model)
{
    for (const SectionHeader& section : model.m_sectionArr)
        if (section.NameIs("TTDM"))
            return &section;
    return nullptr;
}

// The DDS file tmc2glb decodes for a texture (a TTDM's as stored, a TTX texture's top level made
// into one), as its texture folder holds it; empty when there is none.
std::span<const std::uint8_t> ShownDds(const TmcModel& model, const scene::ModelTextures& files, std::size_t texture,
                                       std::vector<std::uint8_t>& made)
{
    // The returned span may view `made`, so the caller has to keep `made` alive for as long as it
    // reads the span.
    return scene::TextureFileNamed(model, files, FileNameOf(model.m_texArr[texture].m_name), made);
}

// Every channel within 1/255.
bool Near(const image::Rgba8Image& a, const image::Rgba8Image& b)
{
    // An image of another size counts as changed before any pixel is looked at. The check also
    // keeps the loop below inside both pixel arrays.
    if (a.m_width != b.m_width || a.m_height != b.m_height || a.m_pixels.size() != b.m_pixels.size())
        return false;
    // The first byte that is off by more than one ends the comparison: 200 against 201 is still
    // near, 200 against 202 is not. Alpha is compared like the colours.
    for (std::size_t i = 0; i < a.m_pixels.size(); ++i)
        if (std::abs(int(a.m_pixels[i]) - int(b.m_pixels[i])) > 1)
            return false;
    return true;
}

// `image` must be a valid index into doc.m_images. An image without a name is called by its index,
// so messages about it still point at something.
std::string ImageName(const gltf::ReadDocument& doc, std::int32_t image)
{
    const std::string& name = doc.m_images[static_cast<std::size_t>(image)].m_name;
    return name.empty() ? std::to_string(image) : name;
}

// The per-face bytes of a DDS file's levels.
std::uint64_t FaceBytes(const image::DdsHeader& header)
{
    std::uint64_t bytes = 0;
    std::uint32_t w = header.m_width, h = header.m_height;
    // Each level halves both sides, and a side that reaches 1 stays there: 8 x 2 with 4 levels is
    // summed as 8 x 2, 4 x 1, 2 x 1 and 1 x 1. Without the floor of 1 the shorter side would
    // become 0.
    for (std::uint32_t level = 0; level < header.m_mipCount; ++level) {
        bytes += image::LevelBytes(header.m_layout, w, h);
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
    }
    return bytes;
}

// A cube map (or array) with a new first face: its levels made again, the other faces kept.
bool EncodeFirstFace(std::span<const std::uint8_t> original, const image::DdsHeader& header, const image::DdsFormat& format,
                     const image::Rgba8Image& face, std::vector<std::uint8_t>& out, std::string& error)
{
    // The other faces are kept as stored bytes of the old size, so a first face of another size
    // would not fit beside them under the one header.
    if (face.m_width != header.m_width || face.m_height != header.m_height) {
        error = "size " + std::to_string(face.m_width) + " x " + std::to_string(face.m_height) + ": a cube map keeps its size (" +
                std::to_string(header.m_width) + " x " + std::to_string(header.m_height) + ")";
        return false;
    }
    std::vector<std::uint8_t> data;
    if (!image::EncodeDdsData(format, {face}, header.m_mipCount, {}, data, error))
        return false;
    // The first face is taken to begin right at the data start. Its encoded length has to equal
    // the length of one face exactly, or the copy below would run into the second face or leave
    // old levels of the first behind.
    const std::uint64_t start = header.m_dataStart;
    if (data.size() != FaceBytes(header) || start + data.size() > original.size()) {
        error = "its faces do not lie inside the file";
        return false;
    }
    // Starting from a copy of the whole file keeps the header and the remaining faces byte for
    // byte; only the first face's range is then overwritten.
    out.assign(original.begin(), original.end());
    std::copy(data.begin(), data.end(), out.begin() + static_cast<std::ptrdiff_t>(start));
    return true;
}

// The new DDS file for texture `texture` from `pixels`, with its line printed; `kept` when the
// texture's format cannot be encoded (said in one line). False after printing an error.
bool EncodeTexture(std::size_t texture, std::span<const std::uint8_t> original, const image::Rgba8Image& pixels,
                   const std::string& imageName, std::vector<std::uint8_t>& out, bool& kept, Diagnostics& diagnostics)
{
    // There are three outcomes: false is an error already reported, true with `kept` set leaves
    // `out` unfilled, and true with `kept` clear means `out` holds the new file. The caller has to
    // test `kept` before using `out`.
    kept = false;
    image::DdsHeader header;
    image::DdsFormat format;
    std::string error;
    const bool known = image::DdsFormatOf(original.data(), original.size(), header, format, error);
    // Formats without blocks pass this test, since CanEncode is asked only about block formats.
    // The order matters for the wording too: the header's fields are consulted only once the
    // format is known.
    if (!known || header.m_volume || (header.m_layout.m_blocks && !image::CanEncode(header.m_layout.m_blockFormat))) {
        const std::string what = !known ? "in a format that cannot be read (" + error + ")"
                                 : header.m_volume ? "a volume texture"
                                                   : header.m_formatName;
        diagnostics.Info(DiagCode::kImportTexture, {},
                         "Info: Texture %02zu is %s, which cannot be encoded; the model keeps it as it was (the glTF's image %s is "
                         "not taken).\n",
                         texture, what.c_str(), imageName.c_str());
        kept = true;
        return true;
    }
    // A file with several faces goes through EncodeFirstFace, which insists on the old size. A
    // single face goes to EncodeLikeDds, the path on which a new size is possible.
    const bool ok = header.m_faceCount > 1 ? EncodeFirstFace(original, header, format, pixels, out, error)
                                           : image::EncodeLikeDds(original.data(), original.size(), {pixels}, {}, out, error);
    image::Rgba8Image decoded;
    image::DdsHeader written;
    // The new file is read back and decoded, so the line printed below describes what was really
    // written, and a result that cannot be decoded is an error here. The steps stop at the first
    // failure, so `error` holds that step's message.
    if (!ok || !image::ReadDdsHeader(out.data(), out.size(), written, error) || !image::DecodeDds(out.data(), out.size(), decoded, error)) {
        diagnostics.Error(DiagCode::kImportTexture, {},
                          "ERROR!! Texture %02zu cannot take the glTF's image %s: %s.\n", texture, imageName.c_str(), error.c_str());
        return false;
    }
    diagnostics.Info(DiagCode::kImportTexture, {},
                     "Info: Texture %02zu takes the glTF's image %s: %s, %u x %u, %u levels, PSNR %.2f dB.\n", texture, imageName.c_str(),
                     written.m_formatName.c_str(), written.m_width, written.m_height, written.m_mipCount,
                     image::Psnr(pixels, decoded, image::EncodedChannels(format)));
    return true;
}

// Compares the claims of one scene texture with what the model shows and adds at most one
// replacement to `out`. True with nothing added means that no image differs or that the format is
// kept. The scene texture's m_id must be a valid index into m_texArr, which PlanTextures checks
// before it records a claim.
bool PlanTexture(const gltf::ReadDocument& doc, const Original& o, const scene::ModelTextures& files, std::size_t sceneTexture,
                 const std::vector<Claim>& claims, std::vector<TextureReplacement>& out, Diagnostics& diagnostics)
{
    const auto texture = static_cast<std::size_t>(o.m_scene.m_textures[sceneTexture].m_id);
    const TextureRecord& record = o.m_model->m_texArr[texture];
    std::vector<std::uint8_t> made;
    const std::span<const std::uint8_t> original = ShownDds(*o.m_model, files, texture, made);
    image::Rgba8Image shown;
    std::string error;
    // When the original is missing or cannot be decoded there is nothing to compare with, so every
    // readable image then counts as changed.
    const bool decodes = !original.empty() && image::DecodeDds(original.data(), original.size(), shown, error);
    // The images that differ from what tmc2glb wrote; two that differ from each other are refused.
    struct Changed {
        // Points into the caller's claims list, which is not altered while the plan is made.
        const Claim* m_claim;
        image::Rgba8Image m_pixels;
    };
    // Never holds more than one entry: the first differing image is added, and each later one
    // either matches it or ends the import with an error.
    std::vector<Changed> changed;
    for (const Claim& claim : claims) {
        const gltf::ReadImage& file = doc.m_images[static_cast<std::size_t>(claim.m_image)];
        // An unreadable image is an error even if the texture was not edited, because without its
        // pixels there is no telling whether it changed.
        if (!file.m_read) {
            diagnostics.Error(DiagCode::kImportTexture, {},
                              "ERROR!! Texture %02zu: the glTF's image %s (of material %s) cannot be read: its file is missing, or "
                              "does not lie in the glTF's folder.\n",
                              texture, ImageName(doc, claim.m_image).c_str(), claim.m_material.c_str());
            return false;
        }
        image::Rgba8Image pixels;
        if (!image::DecodeImage(file.m_bytes.data(), file.m_bytes.size(), pixels, error)) {
            diagnostics.Error(DiagCode::kImportTexture, {},
                              "ERROR!! Texture %02zu: the glTF's image %s (of material %s) cannot be decoded: %s.\n", texture,
                              ImageName(doc, claim.m_image).c_str(), claim.m_material.c_str(), error.c_str());
            return false;
        }
        // This is the test that keeps an untouched texture: a claim that matches the decoded
        // original drops out and cannot conflict with another material's edit.
        if (decodes && Near(pixels, shown))
            continue;
        bool same = false;
        for (const Changed& c : changed) {
            if (!Near(c.m_pixels, pixels)) {
                diagnostics.Error(DiagCode::kImportTexture, {},
                                  "ERROR!! Texture %02zu is changed differently by the materials %s and %s (images %s and %s); "
                                  "change it alike in both, or give one of them a texture of its own.\n",
                                  texture, c.m_claim->m_material.c_str(), claim.m_material.c_str(),
                                  ImageName(doc, c.m_claim->m_image).c_str(), ImageName(doc, claim.m_image).c_str());
                return false;
            }
            same = true;
        }
        // The pixels are moved only here, after the last comparison that needs them. A matching
        // second image is dropped, and the first one is what gets encoded.
        if (!same)
            changed.push_back({&claim, std::move(pixels)});
    }
    if (changed.empty())
        return true;
    const std::string imageName = ImageName(doc, changed[0].m_claim->m_image);
    // Asked only after a change has been found, so an unedited texture of these kinds prints
    // nothing. It also comes before the test for an empty original, so such a texture is reported
    // as kept and does not fail the import.
    if (record.m_kind != TextureKind::kDds) {
        diagnostics.Info(DiagCode::kImportTexture, {},
                         "Info: Texture %02zu is %s, which cannot be encoded; the model keeps it as it was (the glTF's image %s is "
                         "not taken).\n",
                         texture, record.m_kind == TextureKind::kGtx ? "a GTX file" : "a tiled Xbox 360 texture", imageName.c_str());
        return true;
    }
    if (original.empty()) {
        diagnostics.Error(DiagCode::kImportTexture, {},
                          "ERROR!! Texture %02zu does not lie inside its file; it cannot take the glTF's image %s.\n", texture,
                          imageName.c_str());
        return false;
    }
    // The entry is handed to `out` only if a file was really encoded; for a kept format it is
    // dropped and the model's bytes stay.
    TextureReplacement replacement;
    replacement.m_texture = texture;
    bool kept = false;
    if (!EncodeTexture(texture, original, changed[0].m_pixels, imageName, replacement.m_dds, kept, diagnostics))
        return false;
    if (!kept)
        out.push_back(std::move(replacement));
    return true;
}

// ---- placing them

std::uint32_t Word(std::span<const std::uint8_t> bytes, std::uint64_t at, bool bigEndian)
{
    // A position past the end reads as 0, the same as a stored 0. Callers that test a position for
    // 0 therefore catch both an absent entry and a table cut short.
    return at + 4 <= bytes.size() ? ByteReader(bytes.data(), bytes.size(), bigEndian).U32(at) : 0;
}

void PutWord(std::vector<std::uint8_t>& bytes, std::uint64_t at, std::uint64_t value, bool bigEndian)
{
    // A word that does not fit is silently skipped and the vector does not grow, so callers must
    // have checked the place if the write matters.
    if (at + 4 > bytes.size())
        return;
    // Only the low 32 bits of `value` are stored. For 0x01020304 the first pass writes 04, at `at`
    // + 3 for big-endian files and at `at` itself for little-endian ones.
    for (int i = 0; i < 4; ++i)
        bytes[at + (bigEndian ? 3 - i : i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The alignment the positions share, from 16 to 8192 bytes (16 when there are none).
std::uint64_t AlignmentOf(const std::vector<std::uint64_t>& positions)
{
    // `p & (~p + 1)` isolates the lowest set bit, the largest power of two that divides p.
    // Positions 0x3000 and 0x1800 give 4096 and 2048, so the result is 2048. A position of 0 sets
    // no limit, and a result below 16 is raised to 16.
    std::uint64_t alignment = 8192;
    for (std::uint64_t p : positions)
        alignment = std::min<std::uint64_t>(alignment, p ? (p & (~p + 1)) : 8192);
    return positions.empty() ? 16 : std::max<std::uint64_t>(alignment, 16);
}

// Bytes with ranges replaced; what follows a range moves by a multiple of `unit`, the room left
// zero-filled.
class Splice {
public:
    // The range is half open: m_end is the first byte kept after it. m_bytes is only borrowed and
    // must outlive Build, and PatchTables reads its size afterwards as well.
    struct Cut {
        std::uint64_t m_start = 0, m_end = 0;
        const std::vector<std::uint8_t>* m_bytes = nullptr;
    };

    // Cuts in any order; false when two overlap or one reaches past the bytes.
    bool Build(std::span<const std::uint8_t> old, std::vector<Cut> cuts, std::uint64_t unit)
    {
        // `cuts` is a copy, so the caller's vector keeps its order. PatchTables depends on that,
        // since it pairs cuts[k] with entries[k].
        std::sort(cuts.begin(), cuts.end(), [](const Cut& a, const Cut& b) { return a.m_start < b.m_start; });
        m_out.clear();
        m_places.clear();
        // `from` is the end of the last cut in the old bytes, and `shift` is the sum of the moves
        // so far. Both grow cut by cut, which works only on sorted cuts.
        std::uint64_t from = 0;
        std::int64_t shift = 0;
        for (const Cut& cut : cuts) {
            // A start before `from` means that this cut overlaps the one before it. On false,
            // m_out and m_places are left half built and must not be used.
            if (cut.m_start < from || cut.m_end < cut.m_start || cut.m_end > old.size())
                return false;
            m_out.insert(m_out.end(), old.begin() + static_cast<std::ptrdiff_t>(from), old.begin() + static_cast<std::ptrdiff_t>(cut.m_start));
            m_out.insert(m_out.end(), cut.m_bytes->begin(), cut.m_bytes->end());
            const std::int64_t delta = static_cast<std::int64_t>(cut.m_bytes->size()) - static_cast<std::int64_t>(cut.m_end - cut.m_start);
            const auto u = static_cast<std::int64_t>(unit);
            // Growth is rounded up to a multiple of the unit and shrinkage is rounded towards
            // zero. With a unit of 16, 20 bytes more shift what follows by 32, and 20 bytes fewer
            // shift it by -16. An equal size moves nothing.
            shift += delta >= 0 ? (delta + u - 1) / u * u : -((-delta) / u * u);
            // The rounded shift is never less than the real change in size, so this resize only
            // adds zeros: 12 of them for a growth of 20, 4 for a shrinkage of 20, with a unit of
            // 16.
            m_out.resize(static_cast<std::size_t>(static_cast<std::int64_t>(cut.m_end) + shift), 0);
            // Stored in ascending order of cut end, which Map relies on.
            m_places.push_back({cut.m_end, shift});
            from = cut.m_end;
        }
        m_out.insert(m_out.end(), old.begin() + static_cast<std::ptrdiff_t>(from), old.end());
        return true;
    }

    // Where the byte at `pos` (not inside a cut; a cut's start or end) went.
    std::uint64_t Map(std::uint64_t pos) const
    {
        // The last cut that ends at or before `pos` decides. If the range 100 to 200 grows by 20
        // with a unit of 16, Map(100) is still 100 while Map(200) is 232. Before the first cut the
        // shift is 0.
        std::int64_t shift = 0;
        for (const auto& [end, s] : m_places)
            if (end <= pos)
                shift = s;
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(pos) + shift);
    }

    // Open to change so that callers can patch words in place and then move the vector out. Map
    // does not read these bytes, so patching them does not disturb it.
    std::vector<std::uint8_t>& Bytes() { return m_out; }

private:
    std::vector<std::pair<std::uint64_t, std::int64_t>> m_places; // a cut's end, the shift after it
    std::vector<std::uint8_t> m_out;
};

// Each texture's place in its list: the TTDM's own tables (in the TMC) or the TTDL's (in the
// companion), as the reader numbered them (a texture whose TTDH entry cannot be read is in none).
struct ListPlace {
    bool m_inCompanion = false;
    std::size_t m_index = 0;
    // Stays false for a texture without a readable entry; Placer::Run refuses to replace such a
    // texture.
    bool m_listed = false;
};

// Textures are numbered across both files, but each list has its own table, so an index is counted
// separately per list. If the first words of four entries are 0, 1, 0, 1, the textures become TMC
// 0, companion 0, TMC 1 and companion 1.
std::vector<ListPlace> ListPlaces(const Original& o, const SectionHeader& ttdm)
{
    const TmcModel& model = *o.m_model;
    std::vector<ListPlace> places(model.m_texArr.size());
    const ByteReader tmc(o.Tmc().data(), o.Tmc().size(), model.m_bigEndian);
    // The TTDH header is read 48 bytes into the TTDM. If those bytes are not there, every texture
    // stays unlisted.
    if (!tmc.Has(std::uint64_t(ttdm.m_filePos) + 48, 48))
        return places;
    SectionHeader ttdh;
    ReadSectionHeader(tmc, ttdm.m_filePos + 48, ttdh);
    std::size_t counts[2] = {0, 0};
    const std::size_t n = std::min<std::size_t>({ttdh.m_count1, ttdh.m_offsetArr1.size(), places.size()});
    for (std::size_t i = 0; i < n; ++i) {
        // Entry offsets count from the start of the TTDH, not from the TTDM around it.
        const std::uint64_t entry = std::uint64_t(ttdm.m_filePos) + 48 + ttdh.m_offsetArr1[i];
        // A skipped entry uses up no number in either list, so the textures after it close up.
        // Counting it would shift each later index onto the wrong table row.
        if (!tmc.Has(entry, 8))
            continue;
        const bool inCompanion = tmc.U32(entry) != 0;
        places[i] = {inCompanion, counts[inCompanion ? 1 : 0]++, true};
    }
    return places;
}

// Writes the replacements into the rebuilt files. Run finds the TTDM, checks every replacement,
// then rebuilds the companion, the TMC or both. It keeps references to its arguments, so they have
// to outlive it.
class Placer {
public:
    Placer(const Original& o, const std::vector<TextureReplacement>& replacements, RebuiltFiles& files,
           Diagnostics& diagnostics)
        : m_o(o), m_model(*o.m_model), m_replacements(replacements), m_files(files), m_big(o.m_model->m_bigEndian),
          m_diagnostics(diagnostics)
    {
    }

    bool Run()
    {
        m_ttdm = TtdmOf(m_model);
        if (!m_ttdm)
            return Fail("The model has no TTDM section to hold its textures");
        m_places = ListPlaces(m_o, *m_ttdm);
        // The position comes from the section table of the rebuilt TMC, because the section may no
        // longer be at m_filePos. PlaceInTmc views the section's bytes without another check, so
        // the bounds test below has to come first.
        m_ttdmAt = Word(m_files.m_tmc, std::uint64_t(SectionTableOf(m_model.m_header)) + 4ull * m_ttdm->m_tableIndex, m_big);
        if (m_ttdmAt == 0 || m_ttdmAt + std::uint64_t(m_ttdm->m_size) > m_files.m_tmc.size())
            return Fail("The model's TTDM section does not lie inside the TMC");
        // All replacements are checked before any is placed, so a texture without an entry fails
        // while the files are still untouched.
        bool inTmc = false, inCompanion = false;
        for (const TextureReplacement& r : m_replacements) {
            const ListPlace& place = m_places[r.m_texture];
            if (!place.m_listed)
                return Fail("Texture " + std::to_string(r.m_texture) + " has no entry in the model's tables");
            (place.m_inCompanion ? inCompanion : inTmc) = true;
        }
        // The companion has to come first. It patches the TTDL inside the TTDM at its old offset,
        // and PlaceInTmc then carries those patched words along when it rebuilds the section. The
        // other way round, the TTDL might already have moved and the words would land elsewhere.
        return (!inCompanion || PlaceInCompanion()) && (!inTmc || PlaceInTmc());
    }

private:
    // Returns false so that callers can report and leave in one statement. `what` is a clause
    // without a full stop, as the message continues after it.
    bool Fail(const std::string& what)
    {
        m_diagnostics.Error(DiagCode::kImportTexture, {},
                            "ERROR!! %s; the textures cannot be replaced.\n", what.c_str());
        return false;
    }

    // A position in the original TTDM, in the rebuilt TMC (the section may have moved; its bytes did not change).
    std::uint64_t InTtdm(std::uint64_t offset) const { return m_ttdmAt + offset; }

    // The cuts of the textures of one list, located by offsets (from `base`) and sizes; false when a
    // texture has no table entry.
    bool CutsOf(bool inCompanion, const std::vector<std::uint32_t>& offsets, const std::vector<std::uint32_t>& sizes,
                std::vector<Splice::Cut>& cuts, std::vector<std::size_t>& entries)
    {
        // `cuts` and `entries` grow together: cuts[k] replaces the texture in table row
        // entries[k]. Replacements of the other list are passed over.
        for (const TextureReplacement& r : m_replacements) {
            const ListPlace& place = m_places[r.m_texture];
            if (place.m_inCompanion != inCompanion)
                continue;
            if (place.m_index >= offsets.size() || place.m_index >= sizes.size())
                return Fail("Texture " + std::to_string(r.m_texture) + " has no entry in the model's tables");
            // Held in 64 bits so that adding the size cannot wrap; a range that reaches too far is
            // then caught by Splice::Build.
            const std::uint64_t start = offsets[place.m_index];
            cuts.push_back({start, start + sizes[place.m_index], &r.m_dds});
            entries.push_back(place.m_index);
        }
        return true;
    }

    // Offsets of every texture of a list written again, sizes of the replaced ones.
    void PatchTables(std::vector<std::uint8_t>& bytes, std::uint64_t offsetTable, std::uint64_t sizeTable,
                     const std::vector<std::uint32_t>& offsets, const Splice& moved, const std::vector<Splice::Cut>& cuts,
                     const std::vector<std::size_t>& entries)
    {
        // Every offset is mapped, not just those of the replaced textures, because a texture
        // behind a resized one moves as well.
        for (std::size_t j = 0; j < offsets.size(); ++j)
            PutWord(bytes, offsetTable + 4 * j, moved.Map(offsets[j]), m_big);
        // The size stored is that of the DDS file itself, without the zeros added after it. A
        // texture that grows from 1000 to 1020 bytes is listed as 1020 although the next one moves
        // by 32.
        for (std::size_t k = 0; k < cuts.size(); ++k)
            PutWord(bytes, sizeTable + 4 * entries[k], cuts[k].m_bytes->size(), m_big);
    }

    // Textures kept in the companion's texture block: the block rebuilt, the blocks after it moved.
    bool PlaceInCompanion()
    {
        std::vector<std::uint8_t>& tmc = m_files.m_tmc;
        // Headers are read from the original TMC, where m_filePos holds. Words are patched in the
        // rebuilt one, at places found anew through its section table.
        const ByteReader original(m_o.Tmc().data(), m_o.Tmc().size(), m_big);
        SectionHeader ttdl;
        const std::uint64_t ttdlOffset = m_ttdm->m_arrOffset3;
        if (ttdlOffset == 0 || !original.Has(std::uint64_t(m_ttdm->m_filePos) + ttdlOffset, 48))
            return Fail("The model's TTDL tables cannot be read");
        ReadSectionHeader(original, static_cast<std::uint32_t>(m_ttdm->m_filePos + ttdlOffset), ttdl);
        const SectionHeader& lh = m_model.m_lHeader;
        if (!lh.NameIs("LHeader") || lh.m_tableIndex < 0 || !m_o.m_hasCompanion)
            return Fail("The model's companion cannot be rebuilt");
        const std::uint64_t lhAt = Word(tmc, std::uint64_t(SectionTableOf(m_model.m_header)) + 4ull * lh.m_tableIndex, m_big);
        // Two parallel tables in the LHeader: word k of the first is the position of block k in
        // the companion, word k of the second its size. Block 0 is the texture block, and no more
        // than three blocks are handled.
        const std::uint64_t positions = lhAt + lh.m_arrOffset1, sizes = lhAt + lh.m_arrOffset2;
        const std::size_t blocks = std::min<std::size_t>({3, lh.m_offsetArr1.size(), lh.m_offsetArr2.size()});
        if (lhAt == 0 || blocks == 0)
            return Fail("The model's LHeader does not locate its texture block");
        // If the companion was already changed, that version is the starting point, so those
        // changes survive. The work is done on a copy that replaces the stored companion only at
        // the end.
        std::vector<std::uint8_t> companion = m_files.m_companionChanged
                                                  ? m_files.m_companion
                                                  : std::vector<std::uint8_t>(m_o.Companion().begin(), m_o.Companion().end());
        const std::uint64_t blockAt = Word(tmc, positions, m_big), blockSize = Word(tmc, sizes, m_big);
        if (blockAt + blockSize > companion.size())
            return Fail("The companion's texture block does not lie inside it");
        const std::span<const std::uint8_t> block(companion.data() + blockAt, static_cast<std::size_t>(blockSize));

        std::vector<Splice::Cut> cuts;
        std::vector<std::size_t> entries;
        if (!CutsOf(true, ttdl.m_offsetArr1, ttdl.m_offsetArr2, cuts, entries))
            return false;
        Splice newBlock;
        // Textures move by multiples of 16 bytes, so each keeps its position modulo 16 within the
        // block.
        if (!newBlock.Build(block, cuts, 16))
            return Fail("Textures of the companion overlap or do not lie inside its texture block");
        std::vector<std::uint8_t>& bytes = newBlock.Bytes();
        const std::uint64_t newBlockSize = bytes.size();
        // The word is rewritten only if it held the old block size; any other value is left as it
        // is. The same test guards the other copies of a size further down.
        if (Word(block, 4, m_big) == blockSize)
            PutWord(bytes, 4, newBlockSize, m_big);
        const std::uint64_t ttdlAt = InTtdm(ttdlOffset);
        PatchTables(tmc, ttdlAt + ttdl.m_arrOffset1, ttdlAt + ttdl.m_arrOffset2, ttdl.m_offsetArr1, newBlock, cuts, entries);
        if (ttdl.m_headerSize >= 80 && Word(tmc, ttdlAt + 68, m_big) == blockSize)
            PutWord(tmc, ttdlAt + 68, newBlockSize, m_big);

        // The companion around the new block; the blocks after it keep their alignment.
        std::vector<std::uint64_t> after;
        // Blocks that start at or after the old end of the texture block will move. Their
        // positions decide how coarse the move must be: if they share 2048-byte alignment, the
        // shift is a multiple of 2048.
        for (std::size_t k = 1; k < blocks; ++k) {
            const std::uint64_t at = Word(tmc, positions + 4 * k, m_big);
            if (at >= blockAt + blockSize)
                after.push_back(at);
        }
        Splice file;
        if (!file.Build(companion, {{blockAt, blockAt + blockSize, &bytes}}, AlignmentOf(after)))
            return Fail("The companion's texture block does not lie inside it");
        // Positions and sizes are stored as 32-bit words, so a larger file could not be described
        // by its own tables.
        if (file.Bytes().size() > 0xFFFFFFFFull)
            return Fail("The rebuilt companion would be larger than 4 GiB");
        for (std::size_t k = 1; k < blocks; ++k) {
            const std::uint64_t at = Word(tmc, positions + 4 * k, m_big);
            if (at >= blockAt + blockSize)
                PutWord(tmc, positions + 4 * k, file.Map(at), m_big);
        }
        // The size of the block alone; the zeros that the outer splice puts between it and the
        // next block are not counted.
        PutWord(tmc, sizes, newBlockSize, m_big);
        const std::uint64_t oldSize = companion.size(), newSize = file.Bytes().size();
        if (Word(companion, 4, m_big) == oldSize)
            PutWord(file.Bytes(), 4, newSize, m_big);
        if (lh.m_size >= 72 && Word(tmc, lhAt + 68, m_big) == oldSize)
            PutWord(tmc, lhAt + 68, newSize, m_big);
        m_files.m_companion = std::move(file.Bytes());
        m_files.m_companionChanged = true;
        return true;
    }

    // Textures kept in the TMC: the TTDM section rebuilt, the sections after it moved.
    bool PlaceInTmc()
    {
        std::vector<std::uint8_t>& tmc = m_files.m_tmc;
        const std::uint64_t size = m_ttdm->m_size;
        // A view of the rebuilt TMC as it stands, including any TTDL words PlaceInCompanion has
        // patched. `tmc` must not change while the view is in use.
        const std::span<const std::uint8_t> section(tmc.data() + m_ttdmAt, static_cast<std::size_t>(size));
        std::vector<Splice::Cut> cuts;
        std::vector<std::size_t> entries;
        if (!CutsOf(false, m_ttdm->m_offsetArr1, m_ttdm->m_offsetArr2, cuts, entries))
            return false;
        Splice newSection;
        if (!newSection.Build(section, cuts, 16))
            return Fail("Textures of the TTDM section overlap or do not lie inside it");
        std::vector<std::uint8_t>& bytes = newSection.Bytes();
        // These tables lie inside the section that is being rebuilt, so their own places go
        // through Map too, and the words are written into the new bytes instead of `tmc`.
        PatchTables(bytes, newSection.Map(m_ttdm->m_arrOffset1), newSection.Map(m_ttdm->m_arrOffset2), m_ttdm->m_offsetArr1,
                    newSection, cuts, entries);
        PutWord(bytes, 16, bytes.size(), m_big);
        // The three words from offset 32 locate tables within the section. They are read from the
        // old bytes and mapped, since a table behind a resized texture has moved; 0 means no table
        // and stays 0.
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t table = Word(section, 32 + 4 * k, m_big);
            if (table)
                PutWord(bytes, 32 + 4 * k, newSection.Map(table), m_big);
        }

        // The TMC around the new section; the sections after it keep their alignment.
        const SectionHeader& header = m_model.m_header;
        const std::uint64_t table = SectionTableOf(header), end = m_ttdmAt + size;
        std::vector<std::uint64_t> after;
        // Sections that start before the old end of the TTDM stay where they are. Only those
        // behind it are moved, and so only they decide the alignment.
        for (std::size_t i = 0; i < SectionPositionsOf(header).size(); ++i) {
            const std::uint64_t at = Word(tmc, table + 4 * i, m_big);
            if (at >= end)
                after.push_back(at);
        }
        Splice file;
        if (!file.Build(tmc, {{m_ttdmAt, end, &bytes}}, AlignmentOf(after)))
            return Fail("The TTDM section does not lie inside the TMC");
        std::vector<std::uint8_t>& out = file.Bytes();
        if (out.size() > 0xFFFFFFFFull)
            return Fail("The rebuilt model would be larger than 4 GiB");
        // Old positions are read from `tmc` and new ones written to `out` at the same table
        // offset. That requires the section table to lie ahead of the TTDM, where nothing shifts.
        for (std::size_t i = 0; i < SectionPositionsOf(header).size(); ++i) {
            const std::uint64_t at = Word(tmc, table + 4 * i, m_big);
            if (at >= end)
                PutWord(out, table + 4 * i, file.Map(at), m_big);
        }
        // The size word is mapped like a position: with a file size of 5000 and a shift of 32 it
        // becomes 5032. The zeros added after the section are thereby included.
        const std::uint64_t fileSize = Word(tmc, 16, m_big);
        if (fileSize >= end)
            PutWord(out, 16, file.Map(fileSize), m_big);
        m_files.m_tmc = std::move(out);
        return true;
    }

    const Original& m_o;
    const TmcModel& m_model;
    const std::vector<TextureReplacement>& m_replacements;
    RebuiltFiles& m_files;
    const bool m_big;
    Diagnostics& m_diagnostics;
    // Set by Run and pointing into m_model; the private methods must not be called before that.
    const SectionHeader* m_ttdm = nullptr;
    // Start of the TTDM in m_files.m_tmc, not in the original file. Patching words in place does
    // not alter it, and it is not used again after PlaceInTmc has swapped in the new file.
    std::uint64_t m_ttdmAt = 0;
    std::vector<ListPlace> m_places;
};

} // namespace

// Works in three passes: collect which images each texture is shown with, report images that
// belong to nothing, then compare and encode texture by texture. It stops at the first error, and
// `out` may by then already hold earlier replacements.
bool PlanTextures(const gltf::ReadDocument& doc, const Original& original, const std::vector<Incoming>& incoming,
                  std::vector<TextureReplacement>& out, Diagnostics& diagnostics)
{
    const scene::Scene& scene = original.m_scene;
    const auto& textures = original.m_model->m_texArr;
    // The map is sorted by key, so messages and replacements come out in a fixed order whatever
    // the order of the meshes.
    std::map<std::size_t, std::vector<Claim>> claims; // by scene texture, in texture order
    for (const Incoming& in : incoming) {
        const SubsetInfo& info = original.m_subsets[in.m_subset];
        // A subset without a scene mesh, or whose mesh has no valid material, gives no model
        // texture to match an image with, so it makes no claims.
        if (info.m_sceneMesh < 0)
            continue;
        const std::int32_t material = scene.m_meshes[static_cast<std::size_t>(info.m_sceneMesh)].m_material;
        if (material < 0 || static_cast<std::size_t>(material) >= scene.m_materials.size())
            continue;
        const gltf::MaterialTextures uses = gltf::TexturesOf(scene, scene.m_materials[static_cast<std::size_t>(material)]);
        for (const std::int32_t m : in.m_materials) {
            const gltf::ReadMaterial& glTFMaterial = doc.m_materials[static_cast<std::size_t>(m)];
            const std::pair<std::int32_t, std::int32_t> shown[] = {{glTFMaterial.m_baseColorImage, uses.m_diffuse},
                                                                   {glTFMaterial.m_normalImage, uses.m_normalMap}};
            for (const auto& [shownImage, texture] : shown) {
                const std::int32_t image = shownImage; // a lambda below takes it: clang 14 captures no binding
                if (image < 0 || texture < 0)
                    continue;
                // The scene's texture index and the model's are different numbers; m_id leads from
                // one to the other. PlanTexture uses it unchecked, so ids out of range must be
                // dropped here.
                const std::int32_t id = scene.m_textures[static_cast<std::size_t>(texture)].m_id;
                if (id < 0 || static_cast<std::size_t>(id) >= textures.size())
                    continue;
                std::vector<Claim>& list = claims[static_cast<std::size_t>(texture)];
                // An image that several materials use for the same texture is listed once, under
                // the first material's name, which also spares decoding it again. Different images
                // for one texture all stay, to be compared in PlanTexture.
                if (std::none_of(list.begin(), list.end(), [&](const Claim& c) { return c.m_image == image; }))
                    list.push_back({image, glTFMaterial.m_name});
            }
        }
    }
    // An image no matched material shows and named after none of the model's textures.
    std::vector<bool> shown(doc.m_images.size(), false);
    for (const auto& [texture, list] : claims)
        for (const Claim& claim : list)
            shown[static_cast<std::size_t>(claim.m_image)] = true;
    // An image that is unused but carries the name of a scene texture is passed over in silence,
    // as is one that could not be read. These lines are only information and do not fail the
    // import.
    for (std::size_t i = 0; i < doc.m_images.size(); ++i) {
        const std::string& name = doc.m_images[i].m_name;
        if (shown[i] || !doc.m_images[i].m_read ||
            std::any_of(scene.m_textures.begin(), scene.m_textures.end(), [&](const scene::Texture& t) { return t.m_name == name; }))
            continue;
        diagnostics.Info(DiagCode::kImportTexture, {},
                         "Info: Image %s of the glTF is none of the model's textures; it is not imported (textures go into a model "
                         "with ngpcImportDDS).\n",
                         ImageName(doc, static_cast<std::int32_t>(i)).c_str());
    }
    // Without claims there is nothing to compare, so the model's texture files are not gathered at
    // all.
    if (claims.empty())
        return true;
    const scene::ModelTextures files = scene::ModelTexturesOf(*original.m_model);
    for (const auto& [texture, list] : claims)
        if (!PlanTexture(doc, original, files, texture, list, out, diagnostics))
            return false;
    return true;
}

bool ApplyTextures(const Original& original, const std::vector<TextureReplacement>& replacements, RebuiltFiles& files,
                   Diagnostics& diagnostics)
{
    // With no replacements the files are left alone and success is returned, even for a model
    // without a TTDM, which Run would refuse.
    return replacements.empty() || Placer(original, replacements, files, diagnostics).Run();
}

} // namespace meshimport
