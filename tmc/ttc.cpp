// "TTC": a sequence of GTX files ("Gfx2", blocks "BLK{"), stored whole in the TMC and
// big-endian whatever the TMC's byte order. Each image block is a texture; each GTX file that
// ends with its end block is listed in m_gtxFileArr.
#include <algorithm>
#include <cstring>

#include "base/paths.h"
#include "tmc/tmcreader.h"

static constexpr bool kBig = true;
// Values of the type word in a block header. Blocks of other types are stepped over but still
// count towards the GTX file's size.
static constexpr std::uint32_t kGtxEnd = 1;
static constexpr std::uint32_t kGtxImage = 12;

// Image blocks are appended to m_texArr as they are met, before it is known whether their GTX file
// is complete. Once the walk ends, the records from `first` on are revisited, either to mark them
// incomplete or to link them to the listed file.
void TmcModel::ParseTtc(const ByteReader& tmc, const SectionHeader& header, std::int32_t section)
{
    if (header.m_offsetArr1.empty() || header.m_count1 == 0)
        return;
    std::size_t files = std::min<std::size_t>(header.m_count1, header.m_offsetArr1.size());
    if (files < header.m_count1)
        WarnOutside(Diag(), "TTC", header.m_filePos, "part of the GTX table", m_tmcPath);

    for (std::size_t i = 0; i < files; ++i) {
        const std::uint64_t g = std::uint64_t(header.m_filePos) + header.m_offsetArr1[i];
        // Numbered by table position, so a skipped entry leaves a gap and does not rename the
        // files after it.
        const std::string gtxName = FormatString("%02d.gtx", static_cast<int>(i));
        if (!tmc.Has(g, 8)) {
            WarnOutside(Diag(), "TTC", header.m_filePos, "GTX file " + gtxName, m_tmcPath);
            continue;
        }
        if (std::memcmp(tmc.Data() + g, "Gfx2", 4) != 0)
            continue;
        const std::uint32_t headerSize = tmc.U32(g + 4, kBig);
        std::uint64_t total = headerSize;
        std::uint64_t pos = g + headerSize;
        bool complete = false;
        const std::size_t first = m_texArr.size();
        // The bounds test must come first, as memcmp reads the mapped bytes directly.
        while (tmc.Has(pos, 4) && std::memcmp(tmc.Data() + pos, "BLK{", 4) == 0) {
            const std::uint32_t blockHeaderSize = tmc.U32(pos + 4, kBig);
            const std::uint32_t type = tmc.U32(pos + 16, kBig);
            const std::uint32_t dataSize = tmc.U32(pos + 20, kBig);
            const std::uint64_t step = std::uint64_t(blockHeaderSize) + dataSize;
            // Added before the end test so that the end block is counted. A header of 32, an image
            // block of 32 + 4096 and an end block of 32 + 0 make 4192.
            total += step;
            if (type == kGtxEnd) {
                complete = true;
                break;
            }
            if (type == kGtxImage) {
                TextureRecord record;
                record.m_kind = TextureKind::kGtx;
                record.m_section = section;
                record.m_name = FormatString("%02d.dds", static_cast<int>(i));
                record.m_dataOffset = static_cast<std::uint32_t>(pos + 32);
                record.m_dataSize = dataSize;
                m_texArr.push_back(record);
            }
            // A block that claims no length would be met again and again.
            if (step == 0)
                break;
            pos += step;
        }
        // Only a walk that ran off the file is reported; one stopped by other bytes or by a block
        // without length just marks its textures.
        if (!complete && !tmc.Has(pos, 4))
            WarnOutside(Diag(), "TTC", header.m_filePos, "the end of GTX file " + gtxName, m_tmcPath);
        if (!complete) {
            for (std::size_t t = first; t < m_texArr.size(); ++t)
                m_texArr[t].m_fault = TextureFault::kIncomplete;
            continue;
        }
        GtxFile file;
        file.m_index = static_cast<std::uint32_t>(i);
        file.m_section = section;
        file.m_offset = g;
        file.m_size = total;
        // Reaching the end block shows only that its first four bytes are in the file; the rest of
        // it may still lie outside.
        file.m_inside = tmc.Has(g, total);
        for (std::size_t t = first; t < m_texArr.size(); ++t) {
            TextureRecord& record = m_texArr[t];
            record.m_offset = g;
            record.m_size = total;
            // The index the file gets from the push_back below, so nothing may be added to
            // m_gtxFileArr in between.
            record.m_gtxFile = static_cast<std::int32_t>(m_gtxFileArr.size());
            if (!file.m_inside)
                record.m_fault = TextureFault::kIncomplete;
        }
        m_gtxFileArr.push_back(file);
    }
}
