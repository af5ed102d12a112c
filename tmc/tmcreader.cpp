/*
 * Reads a TMC and its companion into a TmcModel. ReadTmc clears the model and runs Read, which
 * settles the byte order, collects the section headers, locates the companion's blocks, sizes the
 * raw sections and hands each section to its parser. The skeleton and physics layers are only
 * located in that pass and parsed after it, because they need the node layer wherever it stands in
 * the table. The steps share m_sectionArr, the diagnostics sink and a record budget that starts at
 * the file's size in bytes.
 */
#include "tmc/tmcreader.h"

#include <cstring>

#include "base/paths.h"
#include "base/platform.h"
#include "tmc/companion.h"
#include "tmc/numbers.h"

std::string TmcModel::CompanionPathOf(const std::string& tmcPath, std::int32_t gameType)
{
    std::string ext = ExtensionOf(tmcPath);
    std::string base = tmcPath.substr(0, tmcPath.size() - ext.size());
    return base + ((gameType == 5 || gameType == 6) ? ".ttgl" : ".tmcl");
}

// A header size of 48 marks a table section; VtxLay and IdxLay count as one whatever their header
// size. SizeRawSections relies on this to leave the sizes stored in the file alone.
bool IsTableSection(const SectionHeader& section)
{
    return section.m_headerSize == 48 || section.NameIs("VtxLay") || section.NameIs("IdxLay");
}

static bool IsIaSection(const SectionHeader& section)
{
    // The zero byte is part of the test, so a longer name that begins with "IA" does not match.
    return std::memcmp(section.m_sectionName, "IA\0", 3) == 0;
}

void TmcModel::WarnOverrun(const ByteReader& reader, const std::string& path)
{
    if (reader.Overrun())
        Diag().Warning(DiagCode::kFileShort, path,
                       "Warning! %s is shorter than its contents say; the missing bytes were read as zero.",
                       path.c_str());
}

bool ReadTmc(const std::string& path, const TmcReadOptions& options, Diagnostics& diagnostics, TmcModel& model)
{
    model.Clear();
    return model.Read(path, options, diagnostics);
}

bool TmcModel::Read(const std::string& path, const TmcReadOptions& options, Diagnostics& diagnostics)
{
    // The sink is the read's own; the model keeps no hold of it after.
    struct SinkScope {
        TmcModel& m_model;
        // Runs on the early false returns too, so the model is never left pointing at a sink that
        // its caller has destroyed.
        ~SinkScope() { m_model.m_diagnostics = nullptr; }
    } sinkScope{*this};
    m_diagnostics = &diagnostics;
    auto file = std::make_shared<platform::MappedFile>();
    if (!file->Open(path))
        return false;
    ByteReader tmc(file->Data(), file->Size(), false);

    m_gameType = options.m_gameType;
    m_tmcPath = path;
    m_tmclPath = CompanionPathOf(path, m_gameType);

    std::uint8_t magic[8];
    tmc.Read(0, magic, 8);
    if (std::memcmp(magic, "TMC\0", 4) != 0) {
        Diag().Error(DiagCode::kNotTmc, path, "Not a TMC file.");
        return false;
    }
    Diag().Info(DiagCode::kReading, path, "Info: Parsing %s....", path.c_str());
    if (!FindCompanion(path, m_gameType, m_tmclPath, Diag()))
        return false;

    // A big-endian file stores the header size 48 as 00 00 00 30, so its low half reads 0.
    m_bigEndian = tmc.U16(12) == 0;
    tmc.SetBigEndian(m_bigEndian);

    m_sectionArr.clear();
    // Must be set before the first ReadRecordHeader, since a budget of 0 grants nothing. A file of
    // 1000 bytes may yield 1000 records and table entries in all; the file header's own table,
    // read next, is not charged.
    m_recordBudget = tmc.Size();
    ReadSectionHeader(tmc, 0, m_header);
    for (std::size_t i = 0; i < m_header.m_offsetArr1.size(); ++i) {
        std::uint32_t pos = m_header.m_offsetArr1[i];
        // A zero offset is an empty slot, so positions in m_sectionArr differ from table
        // positions: offsets 64, 0, 512 give two sections, the second with m_tableIndex 2.
        if (pos == 0)
            continue;
        SectionHeader section;
        ReadRecordHeader(tmc, pos, section);
        section.m_tableIndex = static_cast<std::int32_t>(i);
        m_sectionArr.push_back(section);
        if (section.NameIs("LHeader"))
            m_lHeader = section;
    }

    // Both steps must come before the dispatch loop: ParseTtdm adds m_texBlockOffset to the
    // offsets of companion textures, and the unnamed per-bone block is recognised by the size that
    // SizeRawSections sets.
    ParseLHeader(tmc, options.m_copyCompanionBlocks);
    SizeRawSections();
    for (std::size_t j = 0; j < m_sectionArr.size(); ++j)
        DispatchSection(tmc, j);
    // Without a HieLay section the node, matrix and physics layers stay as located headers and
    // their contents are not parsed.
    if (m_hieLayer.m_sectionIndex != -1)
        PostProcess(tmc);
    CheckReferences();

    WarnOverrun(tmc, m_tmcPath);
    if (!options.m_copyCompanionBlocks)
        m_tmcFile = std::move(file);
    return true;
}

// Entry k of table 1 is a block's offset in the companion and entry k of table 2 its size, in the
// order texture, vertex, index. Offsets and sizes are recorded even when the companion cannot be
// opened; only the contents are then missing.
void TmcModel::ParseLHeader(const ByteReader& tmc, bool copyCompanionBlocks)
{
    if (!m_lHeader.NameIs("LHeader") || m_lHeader.m_offsetArr1.empty())
        return;

    auto companion = std::make_shared<platform::MappedFile>();
    bool haveCompanion = companion->Open(m_tmclPath);
    ByteReader tmcl(companion->Data(), companion->Size(), m_bigEndian);

    m_lHeaderBody.clear();
    m_vtxBlockData.clear();
    m_idxBlockData.clear();
    m_companionFile.reset();

    // The body lies between the end of the header and table 1; a table placed inside the
    // header leaves no body.
    if (m_lHeader.m_arrOffset1 > m_lHeader.m_headerSize) {
        auto body = tmc.Span(std::uint64_t(m_lHeader.m_filePos) + m_lHeader.m_headerSize,
                             m_lHeader.m_arrOffset1 - m_lHeader.m_headerSize);
        m_lHeaderBody.assign(body.begin(), body.end());
        if (body.size() < m_lHeader.m_arrOffset1 - m_lHeader.m_headerSize)
            tmc.MarkOverrun();
    }

    std::uint32_t* offsets[3] = {&m_texBlockOffset, &m_vtxBlockOffset, &m_idxBlockOffset};
    std::uint32_t* sizes[3] = {&m_texBlockSize, &m_vtxBlockSize, &m_idxBlockSize};
    // The texture block has no destination: its place is recorded, but its bytes are neither
    // copied nor checked here.
    std::vector<std::uint8_t>* contents[3] = {nullptr, &m_vtxBlockData, &m_idxBlockData};
    for (std::size_t k = 0; k < 3 && k < m_lHeader.m_offsetArr1.size(); ++k) {
        *offsets[k] = m_lHeader.m_offsetArr1[k];
        *sizes[k] = k < m_lHeader.m_offsetArr2.size() ? m_lHeader.m_offsetArr2[k] : 0;
        if (haveCompanion && contents[k]) {
            auto block = tmcl.Span(*offsets[k], *sizes[k]);
            if (copyCompanionBlocks)
                contents[k]->assign(block.begin(), block.end());
            // Checked even when nothing is copied, so a companion that is too short is reported in
            // both modes.
            if (block.size() < *sizes[k])
                tmcl.MarkOverrun();
        }
    }
    if (haveCompanion) {
        WarnOverrun(tmcl, m_tmclPath);
        if (!copyCompanionBlocks)
            m_companionFile = std::move(companion);
    }
}

void TmcModel::SizeRawSections()
{
    for (std::size_t j = 0; j < m_sectionArr.size(); ++j) {
        SectionHeader& section = m_sectionArr[j];
        if (IsTableSection(section))
            continue;
        // A raw section runs to the next entry of m_sectionArr, the last one to the end given by
        // the file header. Sections at 4096 and 4352 make the first 256 bytes long.
        std::uint32_t end = j + 1 < m_sectionArr.size() ? m_sectionArr[j + 1].m_filePos : m_header.m_size;
        // The subtraction below is unsigned: a start of 512 with an end of 256 would otherwise
        // give a size of 4294967040.
        if (end < section.m_filePos) {
            Diag().Warning(DiagCode::kSectionEndsBeforeStart, section.Name(),
                           "Warning! Section %d ends before it starts; its size is taken as 0.", section.m_tableIndex);
            end = section.m_filePos;
        }
        section.m_size = end - section.m_filePos;
        // An "IA" section states its own size in the four bytes after its tag, which replaces the
        // distance just computed. In a big-endian file 00 00 01 00 means 256; for game type 3 the
        // same bytes mean 256 in a little-endian file.
        if (IsIaSection(section)) {
            std::uint8_t b[4];
            std::memcpy(b, section.m_sectionName + 4, 4);
            // Game type 3 stores this size in the other byte order.
            bool reverse = m_bigEndian != (m_gameType == 3);
            section.m_size = reverse ? (std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3])
                                     : (std::uint32_t(b[3]) << 24 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[1]) << 8 | b[0]);
        }
    }
}

void TmcModel::DispatchSection(const ByteReader& tmc, std::size_t j)
{
    const SectionHeader& section = m_sectionArr[j];
    const std::uint32_t pos = section.m_filePos;
    auto readInto = [&](SectionHeader& into) {
        ReadRecordHeader(tmc, pos, into);
        // PostProcess tests this index against -1 to learn whether the layer exists, and finds its
        // position again through it.
        into.m_sectionIndex = static_cast<std::int32_t>(j);
    };

    if (!IsTableSection(section)) {
        // Raw sections were sized before the loop. "IA" is only sized; any other raw section
        // may be the unnamed per-bone block, told by its size alone.
        if (IsIaSection(section))
            return;
        // The record count is NodeLay's, so it is known here only once that section has been
        // located earlier in the loop.
        if (IsBoneExtraBlock(section))
            ParseBoneExtra(tmc, pos, m_nodeLayer.m_count1, m_boneExtraArr);
    }

    // One test per section kind; the skeleton layers are only located here and read after the
    // loop, once every one of them is known.
    if (section.NameIs("MdlGeo")) {
        readInto(m_mdlGeo);
        std::uint64_t n = TakeRecords(m_mdlGeo.m_offsetArr1.size());
        for (std::uint64_t i = 0; i < n; ++i) {
            ObjGeo object;
            ParseObjGeo(tmc, PositionOf(pos, m_mdlGeo.m_offsetArr1[i]), object);
            m_mdlGeoArr.push_back(std::move(object));
        }
    } else if (section.NameIs("TTDM")) {
        ParseTtdm(tmc, section, static_cast<std::int32_t>(j));
    } else if (section.NameIs("TTX")) {
        ParseTtx(tmc, section, static_cast<std::int32_t>(j));
    } else if (section.NameIs("TTC")) {
        ParseTtc(tmc, section, static_cast<std::int32_t>(j));
    } else if (section.NameIs("VtxLay")) {
        ParseVtxLayer(tmc, pos);
        m_vtxLayer.m_sectionIndex = static_cast<std::int32_t>(j);
    } else if (section.NameIs("IdxLay")) {
        ParseIdxLayer(tmc, pos);
        m_idxLayer.m_sectionIndex = static_cast<std::int32_t>(j);
    } else if (section.NameIs("MtrCol")) {
        ParseMtrCol(tmc, pos);
        m_mtrCol.m_sectionIndex = static_cast<std::int32_t>(j);
    } else if (section.NameIs("MdlInfo")) {
        readInto(m_mdlInfo);
        std::uint64_t n = TakeRecords(m_mdlInfo.m_offsetArr1.size());
        for (std::uint64_t i = 0; i < n; ++i) {
            MdlInfoObj object;
            ParseMdlInfoObj(tmc, PositionOf(pos, m_mdlInfo.m_offsetArr1[i]), object);
            m_mdlInfoArr.push_back(std::move(object));
        }
    } else if (section.NameIs("HieLay")) {
        readInto(m_hieLayer);
    } else if (section.NameIs("NodeLay")) {
        readInto(m_nodeLayer);
    } else if (section.NameIs("GlblMtx")) {
        readInto(m_glblMtx);
    } else if (section.NameIs("BnOfsMtx")) {
        readInto(m_bnOfsMtx);
    } else if (section.NameIs("ACSCLS")) {
        readInto(m_acsCls);
    }
}

void TmcModel::PostProcess(const ByteReader& tmc)
{
    if (m_nodeLayer.m_sectionIndex == -1) {
        Diag().Warning(DiagCode::kHierarchyWithoutNodes, m_tmcPath,
                       "Warning! The model has a HieLay section but no NodeLay section; its skeleton is skipped.");
        return;
    }
    auto posOf = [&](const SectionHeader& located) { return m_sectionArr[located.m_sectionIndex].m_filePos; };
    // The node layer comes first because every parser below takes it as input. posOf does not
    // check its index, so each optional layer is tested for -1 before its call.
    ParseNodeLayer(tmc, posOf(m_nodeLayer), m_nodeLayer);
    ParseHierarchyLayer(tmc, posOf(m_hieLayer), m_nodeLayer, m_hieLayer);
    if (m_glblMtx.m_sectionIndex != -1)
        ParseGlblMtx(tmc, posOf(m_glblMtx), m_nodeLayer, m_glblMtx);
    if (m_bnOfsMtx.m_sectionIndex != -1)
        ParseGlblMtx(tmc, posOf(m_bnOfsMtx), m_nodeLayer, m_bnOfsMtx);
    if (m_acsCls.m_sectionIndex != -1)
        ParseAcsCls(tmc, posOf(m_acsCls), m_nodeLayer, m_acsCls);
}

// Callers must loop to the returned count, not to the one they asked for. With 100 left, a request
// for 80 is granted whole; a following one for 30 gets 20 and the warning, and later ones get 0.
std::uint64_t TmcModel::TakeRecords(std::uint64_t wanted)
{
    std::uint64_t granted = wanted < m_recordBudget ? wanted : m_recordBudget;
    m_recordBudget -= granted;
    if (granted < wanted && !m_budgetReported) {
        Diag().Warning(DiagCode::kRecordsPastSection, m_tmcPath,
                       "Warning! %s names more records than it can hold; the rest are skipped.", m_tmcPath.c_str());
        m_budgetReported = true;
    }
    return granted;
}

std::uint64_t TmcModel::Countable(const ByteReader& tmc, std::uint64_t pos, std::uint64_t count, std::uint64_t size)
{
    // The file's end cuts first, so that records which cannot exist are not charged to the budget.
    // Of 10 elements of 16 bytes with 100 bytes left, 6 fit and 6 are charged.
    std::uint64_t fit = tmc.Fit(pos, count, size);
    if (fit < count)
        tmc.MarkOverrun();
    return TakeRecords(fit);
}

void TmcModel::ReadRecordHeader(const ByteReader& tmc, std::uint32_t pos, SectionHeader& header)
{
    ReadSectionHeader(tmc, pos, header, &m_recordBudget);
    // Entries the budget did not grant: report them (once) as skipped records.
    const std::uint64_t p = pos;
    // Counts only the entries that lie inside the file, so a table cut by the file's end is not
    // mistaken for one cut by the budget.
    auto fits = [&](std::uint32_t count, std::uint32_t offset) {
        return count != 0 && offset != 0 ? tmc.Fit(p + offset, count, 4) : 0;
    };
    // Tables 1 and 2 share m_count1; table 3 has a count of its own.
    const std::uint64_t wanted = fits(header.m_count1, header.m_arrOffset1) + fits(header.m_count1, header.m_arrOffset2) +
                                 fits(header.m_count3, header.m_arrOffset3);
    const std::uint64_t read = header.m_offsetArr1.size() + header.m_offsetArr2.size() + header.m_offsetArr3.size();
    // Called for its warning: the shortfall means the budget has run out, and the result is not
    // needed.
    if (read < wanted)
        TakeRecords(wanted - read);
}

// The fresh model also resets the budget and its reported flag, so a later read can warn again.
void TmcModel::Clear() { *this = TmcModel(); }
