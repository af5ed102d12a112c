#include "edit/ddsimport.h"

#include <algorithm>

#include "base/paths.h"
#include "base/platform.h"
#include "base/bytewriter.h"
#include "tmc/tmcreader.h"
#include "edit/textureimages.h"

namespace {

constexpr const char* kRepackCompanion = "./_repack.tmcl";

std::uint64_t Align16(std::uint64_t v) { return (v + 15) & ~std::uint64_t(15); }

// The DDS files, taken whole, each padded to 16 bytes.
struct DdsSet {
    std::vector<std::vector<std::uint8_t>> m_padded;
    std::vector<std::uint32_t> m_sizeArr;
    std::uint64_t m_sum = 0;
};

// Replaces a file the user keeps through ReplaceFile, so that it is always either the old or the
// complete new file. With `keepOld` a copy of the previous file is first written whole to
// "<path>.old" (a previous ".old" is replaced), so the file itself is never missing. A copy that
// cannot be made is not fatal: the file is still replaced.
bool ReplaceKept(const std::string& path, const std::vector<std::uint8_t>& bytes, bool keepOld, std::string& reason)
{
    if (keepOld && platform::KindOf(path) == platform::PathKind::kFile) {
        std::vector<std::uint8_t> previous;
        std::string ignored;
        if (ReadWholeFile(path, previous))
            WriteWholeFile(path + ".old", previous.data(), previous.size(), ignored, true);
    }
    return WriteWholeFile(path, bytes.data(), bytes.size(), reason, true);
}

void PutHeader(ByteWriter& w, std::size_t at, const char* name, std::uint32_t headerSize, std::uint32_t size,
               std::uint32_t count1, std::uint32_t arrOffset1, std::uint32_t arrOffset2, std::uint32_t arrOffset3)
{
    SectionHeader header;
    header.m_headerSize = headerSize;
    header.m_size = size;
    header.m_count1 = count1;
    header.m_count2 = count1;
    header.m_arrOffset1 = arrOffset1;
    header.m_arrOffset2 = arrOffset2;
    header.m_arrOffset3 = arrOffset3;
    WriteSectionHeader(name, header, w.Bytes().data(), at);
}

// Writes a word only where it lies inside the buffer.
void PutClipped(ByteWriter& w, std::uint64_t at, std::uint32_t value)
{
    if (at + 4 <= w.Size())
        w.PutU32(static_cast<std::size_t>(at), value);
}

bool ReadDdsSet(const std::vector<std::string>& files, const TmcModel& model, DdsSet& set, Diagnostics& diagnostics)
{
    for (const std::string& file : files) {
        std::vector<std::uint8_t> bytes;
        if (!ReadTextureFile(file, model, set.m_padded.size(), bytes, diagnostics)) // PNG and JPEG encoded like the texture they replace
            return false;
        set.m_sizeArr.push_back(static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size(), 0xFFFFFFFFu)));
        bytes.resize(static_cast<std::size_t>(Align16(bytes.size())), 0);
        set.m_sum += bytes.size();
        set.m_padded.push_back(std::move(bytes));
    }
    return true;
}

// The TTDH sub-section at `at`: one 32-byte entry per texture after a table padded to 16 bytes.
void PutTtdh(ByteWriter& w, std::size_t at, std::uint32_t n, std::uint32_t tableRoom, std::uint32_t location)
{
    const std::uint32_t size = 32 * (n + 2) + tableRoom;
    PutHeader(w, at, "TTDH", 48, size, n, 64, 0, 0);
    w.PutU32(at + 48, 1);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t entry = 64 + tableRoom + 32 * i;
        w.PutU32(at + 64 + 4 * i, entry);
        w.PutU32(at + entry, location);
        w.PutU32(at + entry + 4, i);
    }
}

// Textures kept in the TMC (every game type but 3): the TTDM holds its own tables and data.
std::vector<std::uint8_t> BuildTmcTtdm(const DdsSet& set, const TmcModel& model)
{
    const std::uint32_t n = static_cast<std::uint32_t>(set.m_padded.size());
    const std::uint32_t t = static_cast<std::uint32_t>(Align16(4ull * n));
    const std::uint32_t h = 32 * (n + 2) + t;
    const std::uint32_t dataStart = 48 + h + 2 * t + 80;
    ByteWriter w(false);
    w.Zeros(dataStart);
    PutHeader(w, 0, "TTDM", 48, static_cast<std::uint32_t>(dataStart + set.m_sum), n, 48 + h, 48 + h + t, 48 + h + 2 * t);
    PutTtdh(w, 48, n, t, 0);
    std::uint32_t offset = dataStart;
    for (std::uint32_t i = 0; i < n; ++i) {
        w.PutU32(48 + h + 4 * i, offset);
        w.PutU32(48 + h + t + 4 * i, set.m_sizeArr[i]);
        offset += static_cast<std::uint32_t>(set.m_padded[i].size());
    }
    const std::size_t ttdl = 48 + h + 2 * t;
    PutHeader(w, ttdl, "TTDL", 80, 80, 0, 0, 0, 0);
    w.PutU32(ttdl + 68, model.m_ttdlDataSize);
    w.PutU32(ttdl + 72, model.m_ttdlTag);
    for (const auto& image : set.m_padded)
        w.Raw(image);
    return std::move(w.Bytes());
}

// Textures kept in the companion (game type 3): the TTDM holds the TTDL tables only.
std::vector<std::uint8_t> BuildCompanionTtdm(const DdsSet& set, const TmcModel& model)
{
    const std::uint32_t n = static_cast<std::uint32_t>(set.m_padded.size());
    const std::uint32_t t = static_cast<std::uint32_t>(Align16(4ull * n));
    const std::uint32_t h = 32 * (n + 2) + t;
    ByteWriter w(false);
    w.Zeros(48 + h + 2 * t + 80);
    PutHeader(w, 0, "TTDM", 48, 48 + h + 2 * t + 80, 0, 0, 0, 48 + h);
    PutTtdh(w, 48, n, t, 1);
    const std::size_t ttdl = 48 + h;
    PutHeader(w, ttdl, "TTDL", 80, 2 * t + 80, n, 80, 80 + t, 0);
    w.PutU32(ttdl + 64, n);
    w.PutU32(ttdl + 68, static_cast<std::uint32_t>(set.m_sum + 64));
    w.PutU32(ttdl + 72, model.m_ttdlTag);
    std::uint32_t offset = 64;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t pad = static_cast<std::uint32_t>(set.m_padded[i].size());
        w.PutU32(ttdl + 80 + 4 * i, offset);
        w.PutU32(ttdl + 80 + t + 4 * i, pad);
        offset += pad;
    }
    return std::move(w.Bytes());
}

std::vector<std::uint8_t> BuildTextureBlock(const DdsSet& set, const TmcModel& model)
{
    ByteWriter w(false);
    w.U32(static_cast<std::uint32_t>(set.m_padded.size()));
    w.U32(static_cast<std::uint32_t>(set.m_sum + 64));
    w.U32(model.m_ttdlTag);
    w.PadTo(64);
    for (const auto& image : set.m_padded)
        w.Raw(image);
    return std::move(w.Bytes());
}

// Game type 3 rebuilds the companion and the LHeader from what the reader found; refuse before
// writing anything when that cannot describe a whole file.
bool CanRebuildCompanion(const TmcModel& model, Diagnostics& diagnostics)
{
    const SectionHeader& lHeader = model.m_lHeader;
    platform::MappedFile tmc;
    if (!lHeader.NameIs("LHeader") || lHeader.m_size < 48 || !tmc.Open(model.m_tmcPath) ||
        !ByteReader(tmc.Data(), tmc.Size()).Has(lHeader.m_filePos, lHeader.m_size)) {
        diagnostics.Error(DiagCode::kImport, model.m_tmcPath,
                          "ERROR!! The model has no LHeader section that can be rebuilt! %s", model.m_tmcPath.c_str());
        return false;
    }
    if (model.m_vtxBlockData.size() != model.m_vtxBlockSize || model.m_idxBlockData.size() != model.m_idxBlockSize) {
        diagnostics.Error(DiagCode::kReadFailed, model.m_tmclPath,
                          "ERROR!! The vertex and index blocks could not be read from %s!", model.m_tmclPath.c_str());
        return false;
    }
    return true;
}

// The slot of the model's first section with the tag, or -1.
int SlotOf(const TmcModel& model, const char* tag)
{
    for (const SectionHeader& section : model.m_sectionArr)
        if (section.NameIs(tag))
            return section.m_tableIndex;
    return -1;
}

} // namespace

bool WriteRepackCompanion(TmcModel& model, const std::vector<std::uint8_t>& textureBlock, Diagnostics& diagnostics)
{
    const std::uint32_t blockSize = static_cast<std::uint32_t>(textureBlock.size());
    model.m_tmclBlockCount = 2 + (model.m_idxBlockSize != 0 ? 1 : 0) - (model.m_vtxBlockSize == 0 ? 1 : 0);
    model.m_tmclTotalSize = 128 + blockSize + model.m_vtxBlockSize + model.m_idxBlockSize;

    ByteWriter w(false);
    w.U32(model.m_tmclBlockCount);
    w.U32(model.m_tmclTotalSize);
    w.U32(model.m_ttdlTag);
    w.PadTo(128);
    // The new companion holds its texture block right after its header, wherever the old one
    // kept it.
    model.m_texBlockOffset = 128;
    model.m_texBlockSize = blockSize;
    w.Raw(textureBlock);
    model.m_vtxBlockOffset = 128 + blockSize;
    w.Raw(model.m_vtxBlockData);
    model.m_idxBlockOffset = model.m_vtxBlockOffset + static_cast<std::uint32_t>(model.m_vtxBlockData.size());
    w.Raw(model.m_idxBlockData);

    std::string error;
    if (!ReplaceKept(kRepackCompanion, w.Bytes(), false, error)) {
        diagnostics.Error(DiagCode::kWriteFailed, kRepackCompanion, "ERROR!! Create _repack.tmcl file failed! %s: %s",
                          kRepackCompanion, error.c_str());
        return false;
    }
    return true;
}

bool WriteLHeaderFile(TmcModel& model, const std::string& unpackFolder, Diagnostics& diagnostics)
{
    const SectionHeader& lHeader = model.m_lHeader;
    const std::string target = FormatString("%s%02d.dat", unpackFolder.c_str(), lHeader.m_tableIndex);

    // Later rows overwrite earlier ones where they meet; nothing reaches past the section.
    ByteWriter w(false);
    w.Zeros(std::max<std::uint32_t>(lHeader.m_size, 48));
    std::size_t cursor = 0;
    WriteSectionHeader("LHeader", lHeader, w.Bytes().data(), cursor);
    PutClipped(w, 64, model.m_tmclBlockCount);
    PutClipped(w, 68, model.m_tmclTotalSize);
    PutClipped(w, 72, model.m_ttdlTag);
    const auto& body = model.m_lHeaderBody;
    if (lHeader.m_headerSize < w.Size()) {
        std::size_t n = std::min<std::size_t>(body.size(), w.Size() - lHeader.m_headerSize);
        std::copy_n(body.begin(), n, w.Bytes().begin() + lHeader.m_headerSize);
    }
    const std::uint32_t offsets[3] = {model.m_texBlockOffset, model.m_vtxBlockOffset, model.m_idxBlockOffset};
    const std::uint32_t sizes[3] = {model.m_texBlockSize, model.m_vtxBlockSize, model.m_idxBlockSize};
    for (int k = 0; k < 3; ++k)
        PutClipped(w, std::uint64_t(BlockPositionTableOf(lHeader)) + 4 * k, offsets[k]);
    for (int k = 0; k < 3; ++k)
        PutClipped(w, std::uint64_t(BlockSizeTableOf(lHeader)) + 4 * k, sizes[k]);

    std::string error;
    if (!ReplaceKept(target, w.Bytes(), true, error)) {
        diagnostics.Error(DiagCode::kWriteFailed, target, "ERROR!! Create LHeader dat file failed! %s: %s",
                          target.c_str(), error.c_str());
        return false;
    }
    return true;
}

bool ImportDds(const std::string& ddsFolderPath, TmcModel& model, const std::string& unpackFolder,
               Diagnostics& diagnostics)
{
    if (ddsFolderPath.empty()) {
        diagnostics.Error(DiagCode::kImport, ddsFolderPath, "ERROR!! ddsFolderPath is empty string! %s",
                          ddsFolderPath.c_str());
        return false;
    }
    std::vector<std::string> files;
    ListFiles(ddsFolderPath, TextureFilePatterns(), files);
    if (files.empty()) {
        diagnostics.Error(DiagCode::kImport, ddsFolderPath, "ERROR!! No dds file found in ddsFolderPath! %s",
                          ddsFolderPath.c_str());
        return false;
    }
    // The new TTDM goes where the model keeps its textures (the games use slot 1), found by its tag.
    const int ttdmSlot = SlotOf(model, "TTDM");
    if (ttdmSlot < 0) {
        diagnostics.Error(DiagCode::kImport, model.m_tmcPath,
                          "ERROR!! The model has no TTDM section to hold the textures! %s", model.m_tmcPath.c_str());
        return false;
    }
    DdsSet set;
    if (!ReadDdsSet(files, model, set, diagnostics))
        return false;

    const bool inCompanion = model.m_gameType == 3;
    // Offsets and sizes are 32-bit words; the section and the texture block must stay below 4 GiB.
    const std::uint64_t tables = 48 + 32ull * (files.size() + 2) + 3 * Align16(4ull * files.size()) + 80;
    if (tables + set.m_sum > 0xFFFFFFFFull) {
        diagnostics.Error(DiagCode::kImport, ddsFolderPath, "ERROR!! The dds files are too large for a TMC! %s",
                          ddsFolderPath.c_str());
        return false;
    }
    if (inCompanion && !CanRebuildCompanion(model, diagnostics))
        return false;

    const std::vector<std::uint8_t> section = inCompanion ? BuildCompanionTtdm(set, model) : BuildTmcTtdm(set, model);
    MakeDirs(unpackFolder);
    const std::string target = FormatString("%s%02d.dat", unpackFolder.c_str(), ttdmSlot);
    std::string error;
    if (!ReplaceKept(target, section, true, error)) {
        diagnostics.Error(DiagCode::kWriteFailed, target, "ERROR!! Create TTDM dat file failed! %s: %s", target.c_str(),
                          error.c_str());
        return false;
    }
    if (!inCompanion)
        return true;
    return WriteRepackCompanion(model, BuildTextureBlock(set, model), diagnostics) &&
           WriteLHeaderFile(model, unpackFolder, diagnostics);
}
