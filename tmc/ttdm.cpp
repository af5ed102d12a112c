// "TTDM": a dictionary of whole DDS files. The TTDH sub-section says where each texture lies;
// those kept in the TMC are listed by the TTDM's own tables, those in the companion's texture
// block by the TTDL sub-header.
#include <algorithm>

#include "base/paths.h"
#include "base/platform.h"
#include "tmc/tmcreader.h"

// Writes the j-th texture of a list whose data are located by two tables (offsets from `base`,
// sizes) of `file`. False when a file could not be written.
static bool ExportListed(Diagnostics& diagnostics, const std::string& folder, const std::vector<TextureRecord>& texArr,
                         const std::vector<std::size_t>& list,
                         const std::vector<std::uint32_t>& offsets, const std::vector<std::uint32_t>& sizes, std::uint64_t base,
                         const ByteReader& file, const std::string& filePath, std::uint64_t sectionPos)
{
    bool written = true;
    for (std::size_t j = 0; j < list.size(); ++j) {
        const std::string& name = texArr[list[j]].m_name;
        if (j >= offsets.size() || j >= sizes.size()) {
            WarnOutside(diagnostics, "TTDM", sectionPos, "the table entry of " + name, filePath);
            continue;
        }
        std::uint64_t pos = base + offsets[j];
        if (!file.Has(pos, sizes[j])) {
            WarnOutside(diagnostics, "TTDM", sectionPos, "texture " + name, filePath);
            continue;
        }
        written = WriteTextureFile(diagnostics, folder + FileNameOf(name), file.Data() + pos, sizes[j]) && written;
    }
    return written;
}

void TmcModel::ParseTtdm(const ByteReader& tmc, const SectionHeader& header)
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
        std::uint64_t entry = s + 48 + ttdh.m_offsetArr1[i];
        // A texture whose entry cannot be read keeps its id but gets no file.
        if (!tmc.Has(entry, 8)) {
            WarnOutside(Diag(), "TTDM", s, "the TTDH entry of " + record.m_name, m_tmcPath);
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

    // Where each DDS file lies: in the TMC, or in the companion (its texture block's offsets).
    auto locate = [&](const std::vector<std::size_t>& list, const SectionHeader& tables, std::uint64_t base) {
        for (std::size_t j = 0; j < list.size() && j < tables.m_offsetArr1.size() && j < tables.m_offsetArr2.size(); ++j) {
            m_texArr[list[j]].m_dataOffset = static_cast<std::uint32_t>(std::min<std::uint64_t>(base + tables.m_offsetArr1[j], 0xFFFFFFFFu));
            m_texArr[list[j]].m_dataSize = tables.m_offsetArr2[j];
        }
    };
    locate(inTmc, header, s);
    locate(inCompanion, ttdl, m_texBlockOffset);

    if (!m_exportTextures || (inTmc.empty() && inCompanion.empty()))
        return;
    const std::string folder = TextureDir();
    if (!ExportListed(Diag(), folder, m_texArr, inTmc, header.m_offsetArr1, header.m_offsetArr2, s, tmc, m_tmcPath,
                      s))
        m_textureWriteFailed = true;

    if (inCompanion.empty() || m_texBlockSize == 0)
        return;
    platform::MappedFile companion;
    if (!companion.Open(m_tmclPath)) {
        Diag().Warning(DiagCode::kCompanionOpen, m_tmclPath,
                       "WARNING!! Cannot open %s; the textures kept in it are not written.", m_tmclPath.c_str());
        return;
    }
    ByteReader tmcl(companion.Data(), companion.Size(), m_bigEndian);
    if (!ExportListed(Diag(), folder, m_texArr, inCompanion, ttdl.m_offsetArr1, ttdl.m_offsetArr2, m_texBlockOffset,
                      tmcl, m_tmclPath, s))
        m_textureWriteFailed = true;
}
