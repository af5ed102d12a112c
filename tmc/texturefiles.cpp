/*
 * Works out which texture files a model yields, fetches their bytes and reports those that cannot
 * be had. MapTextureSources comes first, and its mappings are passed to TextureFilesOf, which
 * lists the files section by section through FileLister. Each entry holds a fault or an index back
 * into the model, and TextureFileBytes and ReportTextureFile use these to find the record again.
 * The model must therefore keep its texture, GTX and section arrays unchanged between the calls.
 */
#include "tmc/texturefiles.h"

#include "base/paths.h"

namespace {

// Whether a texture's file would be taken from the companion (which must then be opened).
bool NeedsCompanion(const TextureRecord& record)
{
    return record.m_source == TextureSource::kCompanion && record.m_fault != TextureFault::kNoTextureBlock;
}

// Shares the mapping the model already keeps, or opens the path anew. Null means the file could
// not be opened.
std::shared_ptr<const platform::MappedFile> Map(const std::shared_ptr<platform::MappedFile>& kept, const std::string& path)
{
    if (kept)
        return kept;
    auto file = std::make_shared<platform::MappedFile>();
    if (!file->Open(path))
        return nullptr;
    return file;
}

ByteReader ReaderOf(const std::shared_ptr<const platform::MappedFile>& file)
{
    return file ? ByteReader(file->Data(), file->Size(), false) : ByteReader();
}

// Holds references, so the model and the sources must outlive it. The Add methods append to one
// list, which gives the files their order across sections.
struct FileLister {
    const TmcModel& m_model;
    const TextureSources& m_sources;
    std::vector<TextureFile> m_files;

    void AddTexture(std::size_t i)
    {
        const TextureRecord& record = m_model.m_texArr[i];
        TextureFile file;
        file.m_name = FileNameOf(record.m_name);
        file.m_texture = static_cast<std::int32_t>(i);
        file.m_section = record.m_section;
        const ByteReader source =
            ReaderOf(record.m_source == TextureSource::kTmc ? m_sources.m_tmc : m_sources.m_companion);
        // The first fault that applies wins. A missing table entry comes before the range check
        // because the record then has no listed position to test. A faulty file is still added, so
        // that it can be reported.
        if (record.m_fault == TextureFault::kNoTableEntry)
            file.m_fault = TextureFileFault::kNoTableEntry;
        else if (record.m_kind == TextureKind::kTiled && file.m_name.empty())
            file.m_fault = TextureFileFault::kNoName;
        else if (!source.Has(record.m_offset, record.m_size))
            file.m_fault = TextureFileFault::kOutside;
        m_files.push_back(std::move(file));
    }

    // One entry in place of a section's files kept in a companion that cannot be opened.
    bool CompanionMissing(std::int32_t section)
    {
        if (m_sources.m_companion)
            return false;
        // This entry stands for the whole section and names no texture, so its fault must be
        // looked at before its texture index is used.
        TextureFile file;
        file.m_section = section;
        file.m_fault = TextureFileFault::kNoCompanion;
        m_files.push_back(std::move(file));
        return true;
    }

    // The records [first, end) of one TTDM section: those in the TMC, then those in the companion.
    void AddDds(std::size_t first, std::size_t end)
    {
        // Records stored as TMC, companion, TMC are listed as 0, 2, 1: this pass adds the TMC's
        // own and only notes whether the companion is needed.
        bool inCompanion = false;
        for (std::size_t i = first; i < end; ++i) {
            const TextureRecord& record = m_model.m_texArr[i];
            if (record.m_fault == TextureFault::kNoEntry)
                continue;
            if (record.m_source == TextureSource::kTmc)
                AddTexture(i);
            else
                inCompanion = inCompanion || NeedsCompanion(record);
        }
        // The order of the test matters: CompanionMissing adds an entry when it fails to find the
        // file, so it is asked only if some record needs the companion. Reading the record at
        // first requires a non-empty range.
        if (!inCompanion || CompanionMissing(m_model.m_texArr[first].m_section))
            return;
        for (std::size_t i = first; i < end; ++i)
            if (m_model.m_texArr[i].m_fault != TextureFault::kNoEntry && NeedsCompanion(m_model.m_texArr[i]))
                AddTexture(i);
    }

    void AddTiled(std::size_t first, std::size_t end)
    {
        if (CompanionMissing(m_model.m_texArr[first].m_section))
            return;
        // Unknown formats get no entry at all, since UntileDds takes only the formats its assert
        // admits.
        for (std::size_t i = first; i < end; ++i)
            if (m_model.m_texArr[i].m_fault != TextureFault::kUnknownFormat)
                AddTexture(i);
    }

    void AddGtx(std::int32_t section)
    {
        for (std::size_t g = 0; g < m_model.m_gtxFileArr.size(); ++g) {
            const GtxFile& gtx = m_model.m_gtxFileArr[g];
            if (gtx.m_section != section)
                continue;
            TextureFile file;
            file.m_name = FormatString("%02d.gtx", static_cast<int>(gtx.m_index));
            // An index of 0 or more marks the entry as a GTX file; the later functions test it
            // before they turn to the texture index.
            file.m_gtxFile = static_cast<std::int32_t>(g);
            file.m_section = section;
            if (!gtx.m_inside)
                file.m_fault = TextureFileFault::kOutside;
            m_files.push_back(std::move(file));
        }
    }
};

} // namespace

TextureSources MapTextureSources(const TmcModel& model)
{
    TextureSources sources;
    if (model.m_texArr.empty() && model.m_gtxFileArr.empty())
        return sources;
    sources.m_tmc = Map(model.m_tmcFile, model.m_tmcPath);
    // One record that needs the companion is enough to open it, and a model without one never
    // touches that file.
    for (const TextureRecord& record : model.m_texArr) {
        if (NeedsCompanion(record)) {
            sources.m_companion = Map(model.m_companionFile, model.m_tmclPath);
            break;
        }
    }
    return sources;
}

std::vector<TextureFile> TextureFilesOf(const TmcModel& model, const TextureSources& sources)
{
    FileLister lister {model, sources, {}};
    const std::vector<TextureRecord>& records = model.m_texArr;
    for (std::size_t j = 0; j < model.m_sectionArr.size(); ++j) {
        const auto section = static_cast<std::int32_t>(j);
        // A section's records follow one another.
        std::size_t first = 0;
        // With records of sections 2, 2 and 5, section 5 gets the range [2, 3), while section 3
        // runs to the end and gets the empty range [3, 3).
        while (first < records.size() && records[first].m_section != section)
            ++first;
        std::size_t end = first;
        while (end < records.size() && records[end].m_section == section)
            ++end;
        const SectionHeader& header = model.m_sectionArr[j];
        // Tested before the empty range, because GTX files are listed from their own array and do
        // not depend on texture records.
        if (header.NameIs("TTC"))
            lister.AddGtx(section);
        else if (first == end)
            continue;
        else if (records[first].m_kind == TextureKind::kDds)
            lister.AddDds(first, end);
        else if (records[first].m_kind == TextureKind::kTiled)
            lister.AddTiled(first, end);
    }
    // A member is not moved implicitly on return; without the move the list would be copied.
    return std::move(lister.m_files);
}

// The span points into a mapping held by the sources or, for a tiled texture, into `made`. Both
// must outlive it, and reusing `made` for the next tiled texture ends the earlier span.
std::span<const std::uint8_t> TextureFileBytes(const TmcModel& model, const TextureSources& sources,
                                               const TextureFile& file, std::vector<std::uint8_t>& made)
{
    if (file.m_fault != TextureFileFault::kNone)
        return {};
    if (file.m_gtxFile >= 0) {
        const GtxFile& gtx = model.m_gtxFileArr[static_cast<std::size_t>(file.m_gtxFile)];
        return ReaderOf(sources.m_tmc).Span(gtx.m_offset, gtx.m_size);
    }
    const TextureRecord& record = model.m_texArr[static_cast<std::size_t>(file.m_texture)];
    const ByteReader source = ReaderOf(record.m_source == TextureSource::kTmc ? sources.m_tmc : sources.m_companion);
    const std::span<const std::uint8_t> bytes = source.Span(record.m_offset, record.m_size);
    if (record.m_kind != TextureKind::kTiled)
        return bytes;
    // Relies on the record's size covering TiledExtent for these dimensions, as UntileDds reads by
    // tiled position and is given no length.
    made = UntileDds(bytes.data(), record.m_width, record.m_height, record.m_texFormat);
    return made;
}

void ReportTextureFile(const TmcModel& model, const TextureFile& file, const std::string& folder, Diagnostics& diagnostics)
{
    if (file.m_fault == TextureFileFault::kNone || file.m_fault == TextureFileFault::kNotWritten)
        return;
    // Handled before the lookups below, as such an entry has no texture or GTX index to follow.
    if (file.m_fault == TextureFileFault::kNoCompanion) {
        diagnostics.Warning(DiagCode::kCompanionOpen, model.m_tmclPath,
                            "WARNING!! Cannot open %s; the textures kept in it are not written.", model.m_tmclPath.c_str());
        return;
    }
    const std::uint64_t sectionPos = model.m_sectionArr[static_cast<std::size_t>(file.m_section)].m_filePos;
    if (file.m_gtxFile >= 0) {
        WarnOutside(diagnostics, "TTC", sectionPos, "GTX file " + file.m_name, model.m_tmcPath);
        return;
    }
    const TextureRecord& record = model.m_texArr[static_cast<std::size_t>(file.m_texture)];
    if (record.m_kind == TextureKind::kTiled) {
        // Plain joining: the folder must already end with its separator.
        const std::string path = folder + file.m_name;
        if (file.m_fault == TextureFileFault::kNoName)
            diagnostics.Warning(DiagCode::kTextureNoName, model.m_tmcPath,
                                "WARNING!! Texture %u of %s has no name; it is not written.",
                                static_cast<unsigned>(file.m_texture), model.m_tmcPath.c_str());
        else
            diagnostics.Warning(DiagCode::kTextureOutsideCompanion, path,
                                "Warning! The data of %s lie outside the companion file; it is not written.",
                                path.c_str());
        return;
    }
    const std::string& path = record.m_source == TextureSource::kTmc ? model.m_tmcPath : model.m_tmclPath;
    const std::string what = file.m_fault == TextureFileFault::kNoTableEntry ? "the table entry of " : "texture ";
    WarnOutside(diagnostics, "TTDM", sectionPos, what + record.m_name, path);
}
