// "TTX": an Xbox 360 resource package ("XPR2"). The texture headers lie in the TMC, the pixel
// data tiled in the companion file; each texture of a known format locates its tiled top level. The package is big-endian whatever the TMC's byte order.
#include <cstring>

#include "base/paths.h"
#include "tmc/tmcreader.h"

static constexpr bool kBig = true;

void TmcModel::ParseTtx(const ByteReader& tmc, const SectionHeader& header, std::int32_t section)
{
    if (header.m_offsetArr1.empty())
        return;
    const std::uint64_t p = std::uint64_t(header.m_filePos) + header.m_offsetArr1[0];
    if (!tmc.Has(p, 16)) {
        WarnOutside(Diag(), "TTX", header.m_filePos, "the XPR2 package", m_tmcPath);
        return;
    }
    if (std::memcmp(tmc.Data() + p, "XPR2", 4) != 0)
        return;
    const std::uint32_t dataSize = tmc.U32(p + 8, kBig);
    std::uint32_t count = tmc.U32(p + 12, kBig);
    if (count == 0)
        return;
    if (tmc.Fit(p + 16, count, 16) < count) {
        WarnOutside(Diag(), "TTX", header.m_filePos, "part of the XPR2 resource table", m_tmcPath);
        count = static_cast<std::uint32_t>(tmc.Fit(p + 16, count, 16));
        if (count == 0)
            return;
    }

    // This section's records follow whatever earlier texture sections appended.
    const std::size_t first = m_texArr.size();
    for (std::uint32_t r = 0; r < count; ++r) {
        const std::uint64_t e = p + 16 + 16ull * r;
        TextureRecord record;
        record.m_kind = TextureKind::kTiled;
        record.m_section = section;
        record.m_source = TextureSource::kCompanion;
        tmc.Read(e, record.m_resType, 4);
        record.m_resOffset = tmc.U32(e + 4, kBig);
        record.m_resSize = tmc.U32(e + 8, kBig);
        record.m_nameOffset = tmc.U32(e + 12, kBig);
        m_texArr.push_back(record);
    }
    TextureRecord* records = m_texArr.data() + first;

    // Offsets in the package count from its byte 12. The names lie between the first entry's
    // name offset and its header offset.
    const std::uint64_t names = p + 12 + records[0].m_nameOffset;
    const std::uint64_t namesEnd = p + 12 + records[0].m_resOffset;
    ByteReader nameBlock;
    if (namesEnd < names || !tmc.Has(names, namesEnd - names))
        WarnOutside(Diag(), "TTX", header.m_filePos, "the XPR2 name block", m_tmcPath);
    else
        nameBlock = tmc.Sub(names, namesEnd - names);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint64_t at = std::uint64_t(records[i].m_nameOffset) - records[0].m_nameOffset;
        if (records[i].m_nameOffset < records[0].m_nameOffset || at >= nameBlock.Size()) {
            if (nameBlock.Size() != 0)
                WarnOutside(Diag(), "TTX", header.m_filePos, FormatString("the name of resource %u", i), m_tmcPath);
            continue;
        }
        // A last name without its NUL ends with the block.
        records[i].m_name = nameBlock.CString(at, nameBlock.Size() - at);
    }

    std::uint32_t base0 = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t h = p + 12 + records[i].m_resOffset;
        if (!tmc.Has(h + 32, 8)) {
            WarnOutside(Diag(), "TTX", header.m_filePos, FormatString("the header of resource %u", i), m_tmcPath);
            continue;
        }
        const std::uint32_t baseWord = tmc.U32(h + 32, kBig);
        const std::uint32_t sizeWord = tmc.U32(h + 36, kBig);
        const std::uint32_t base = baseWord & ~0xFFFu;
        if (i == 0)
            base0 = base;
        // The package's data begin 4096 bytes into the companion file.
        records[i].m_dataOffset = 4096 + base - base0;
        records[i].m_texFormat = baseWord & 0xFF;
        records[i].m_width = (sizeWord & 0x1FFF) + 1;
        records[i].m_height = ((sizeWord >> 13) & 0x7FF) + 1;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        TextureRecord& record = records[i];
        std::uint32_t next = i + 1 < count ? records[i + 1].m_dataOffset : dataSize;
        record.m_dataSize = next - record.m_dataOffset;
        // Other formats stay in the list without a file.
        if (!IsUntileableFormat(record.m_texFormat)) {
            record.m_fault = TextureFault::kUnknownFormat;
            continue;
        }
        record.m_offset = record.m_dataOffset;
        record.m_size = TiledExtent(record.m_width, record.m_height, record.m_texFormat);
    }
}
