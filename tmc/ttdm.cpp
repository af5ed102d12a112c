// "TTDM": a dictionary of whole DDS files. The TTDH sub-section says where each texture lies;
// those kept in the TMC are listed by the TTDM's own tables, those in the companion's texture
// block by the TTDL sub-header. The tables' offsets and sizes locate each DDS file.
#include <algorithm>

#include "base/paths.h"
#include "tmc/tmcreader.h"

// Locates the j-th texture of a list by two tables (offsets from `base`, sizes) of `source`.
static void Locate(std::vector<TextureRecord>& texArr, const std::vector<std::size_t>& list,
                   const std::vector<std::uint32_t>& offsets, const std::vector<std::uint32_t>& sizes, std::uint64_t base,
                   TextureSource source)
{
    for (std::size_t j = 0; j < list.size(); ++j) {
        TextureRecord& record = texArr[list[j]];
        record.m_source = source;
        if (j >= offsets.size() || j >= sizes.size()) {
            record.m_fault = TextureFault::kNoTableEntry;
            continue;
        }
        record.m_offset = base + offsets[j];
        record.m_size = sizes[j];
        // The data fields say the same, as a TTX or TTC texture's say where its data lie.
        record.m_dataOffset = static_cast<std::uint32_t>(std::min<std::uint64_t>(record.m_offset, 0xFFFFFFFFu));
        record.m_dataSize = sizes[j];
    }
}

void TmcModel::ParseTtdm(const ByteReader& tmc, const SectionHeader& header, std::int32_t section)
{
    const std::uint64_t s = header.m_filePos;
    if (!tmc.Has(s + 48, 48)) {
        WarnOutside(Diag(), "TTDM", s, "the TTDH header", m_tmcPath);
        return;
    }
    SectionHeader ttdh;
    ReadSectionHeader(tmc, static_cast<std::uint32_t>(s + 48), ttdh);
    if (!ttdh.NameIs("TTDH"))
        return;

    std::vector<std::size_t> inTmc;
    std::vector<std::size_t> inCompanion;
    // The table was cut where it reached past the file; a damaged count goes no further.
    std::size_t count = std::min<std::size_t>(ttdh.m_count1, ttdh.m_offsetArr1.size());
    if (count < ttdh.m_count1)
        WarnOutside(Diag(), "TTDM", s, "part of the TTDH table", m_tmcPath);
    for (std::size_t i = 0; i < count; ++i) {
        TextureRecord record;
        record.m_name = FormatString("%02d.dds", static_cast<int>(i));
        record.m_section = section;
        std::uint64_t entry = s + 48 + ttdh.m_offsetArr1[i];
        // A texture whose entry cannot be read keeps its id but gets no file.
        if (!tmc.Has(entry, 8)) {
            WarnOutside(Diag(), "TTDM", s, "the TTDH entry of " + record.m_name, m_tmcPath);
            record.m_fault = TextureFault::kNoEntry;
            m_texArr.push_back(record);
            continue;
        }
        record.m_texFormat = tmc.U32(entry);
        (record.m_texFormat == 0 ? inTmc : inCompanion).push_back(m_texArr.size());
        m_texArr.push_back(record);
    }

    SectionHeader ttdl;
    if (header.m_arrOffset3 != 0 && !inCompanion.empty()) {
        std::uint64_t at = s + header.m_arrOffset3;
        if (!tmc.Has(at, 48)) {
            WarnOutside(Diag(), "TTDM", s, "the TTDL header", m_tmcPath);
        } else {
            ReadSectionHeader(tmc, static_cast<std::uint32_t>(at), ttdl);
            if (ttdl.m_headerSize == 80) {
                m_ttdlDataSize = tmc.U32(at + 68);
                m_ttdlTag = tmc.U32(at + 72);
            }
        }
    }

    Locate(m_texArr, inTmc, header.m_offsetArr1, header.m_offsetArr2, s, TextureSource::kTmc);
    Locate(m_texArr, inCompanion, ttdl.m_offsetArr1, ttdl.m_offsetArr2, m_texBlockOffset, TextureSource::kCompanion);
    if (m_texBlockSize == 0)
        for (std::size_t i : inCompanion)
            m_texArr[i].m_fault = TextureFault::kNoTextureBlock;
}
