// "TTC": a sequence of GTX files ("Gfx2", blocks "BLK{"), stored whole in the TMC and
// big-endian whatever the TMC's byte order.
#include <algorithm>
#include <cstring>

#include "base/paths.h"
#include "tmc/tmcreader.h"

static constexpr bool kBig = true;
static constexpr std::uint32_t kGtxEnd = 1;
static constexpr std::uint32_t kGtxImage = 12;

void TmcModel::ParseTtc(const ByteReader& tmc, const SectionHeader& header)
{
    if (header.m_offsetArr1.empty() || header.m_count1 == 0)
        return;
    std::size_t files = std::min<std::size_t>(header.m_count1, header.m_offsetArr1.size());
    if (files < header.m_count1)
        WarnOutside(Diag(), "TTC", header.m_filePos, "part of the GTX table", m_tmcPath);

    for (std::size_t i = 0; i < files; ++i) {
        const std::uint64_t g = std::uint64_t(header.m_filePos) + header.m_offsetArr1[i];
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
        while (tmc.Has(pos, 4) && std::memcmp(tmc.Data() + pos, "BLK{", 4) == 0) {
            const std::uint32_t blockHeaderSize = tmc.U32(pos + 4, kBig);
            const std::uint32_t type = tmc.U32(pos + 16, kBig);
            const std::uint32_t dataSize = tmc.U32(pos + 20, kBig);
            const std::uint64_t step = std::uint64_t(blockHeaderSize) + dataSize;
            total += step;
            if (type == kGtxEnd) {
                complete = true;
                break;
            }
            if (type == kGtxImage) {
                TextureRecord record;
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
        if (!complete && !tmc.Has(pos, 4))
            WarnOutside(Diag(), "TTC", header.m_filePos, "the end of GTX file " + gtxName, m_tmcPath);
        if (!m_exportTextures || !complete)
            continue;
        if (!tmc.Has(g, total)) {
            WarnOutside(Diag(), "TTC", header.m_filePos, "GTX file " + gtxName, m_tmcPath);
            continue;
        }
        if (!WriteTextureFile(Diag(), TextureDir() + gtxName, tmc.Data() + g, static_cast<std::size_t>(total)))
            m_textureWriteFailed = true;
    }
}
