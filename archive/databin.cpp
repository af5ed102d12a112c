/*
 * Reads an archive's header, position table and entry records from a mapped file, and converts
 * single records to and from their 32 bytes. Open and ExtractModels both load the tables through
 * ReadTables and pass the same reader on to Unpack; Open also refuses files that are no archive.
 * The loaded state lives in the object: m_entryPosArr and m_entryArr share one index per entry,
 * and the base offsets are read from m_archiveHeader, so the header has to be filled before a
 * position is computed. When Open fails, both arrays are left empty.
 */
#include "archive/databin.h"

#include <cstring>

#include "base/paths.h"
#include "base/platform.h"

// The record holds the data offset in bytes 0 to 7, the size at 8, the stored size at 12 and 16
// further bytes that are kept unchanged. The false argument selects little-endian.
DatabinEntry ReadDatabinEntry(const ByteReader& reader, std::uint64_t pos)
{
    DatabinEntry entry;
    entry.m_dataOffset = reader.U64(pos, false);
    entry.m_size = reader.U32(pos + 8, false);
    entry.m_storedSize = reader.U32(pos + 12, false);
    reader.Read(pos + 16, entry.m_extra.data(), entry.m_extra.size());
    return entry;
}

// The inverse of ReadDatabinEntry; the two layouts must stay the same. Shifting writes the low
// byte first whatever the machine's byte order: an m_size of 0x1234 puts 34 12 00 00 at bytes 8 to
// 11.
std::array<std::uint8_t, 32> EncodeDatabinEntry(const DatabinEntry& entry)
{
    std::array<std::uint8_t, 32> bytes {};
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<std::uint8_t>(entry.m_dataOffset >> (8 * i));
    for (int i = 0; i < 4; ++i) {
        bytes[8 + i] = static_cast<std::uint8_t>(entry.m_size >> (8 * i));
        bytes[12 + i] = static_cast<std::uint8_t>(entry.m_storedSize >> (8 * i));
    }
    std::memcpy(bytes.data() + 16, entry.m_extra.data(), entry.m_extra.size());
    return bytes;
}

static std::uint32_t HeaderWord(const std::array<std::uint8_t, 48>& header, std::size_t at)
{
    return ByteReader(header.data(), header.size()).U32(at, false);
}

std::uint32_t DatabinArchive::EntryBase() const { return HeaderWord(m_archiveHeader, 16); }
std::uint32_t DatabinArchive::DataBase() const { return HeaderWord(m_archiveHeader, 20); }
std::uint32_t DatabinArchive::HeaderCount() const { return HeaderWord(m_archiveHeader, 32); }

std::uint64_t DatabinArchive::DataPosOf(const DatabinEntry& entry) const
{
    // The first operand is 64-bit, so the whole sum is: offset 0x100 with bases 0x30 and 0x200
    // gives 0x330. Import subtracts the same two bases to get an offset from a position, so both
    // must change together.
    return entry.m_dataOffset + EntryBase() + DataBase();
}

// The header and the position table must lie inside the file: a shorter file is not an archive,
// and a count beyond the table would make every later read meaningless. Records that lie
// outside the file are kept (as zeros) and refused entry by entry.
bool DatabinArchive::ReadTables(const ByteReader& archive)
{
    if (!archive.Has(0, kDatabinHeaderSize))
        return false;
    archive.Read(0, m_archiveHeader.data(), m_archiveHeader.size());
    std::uint32_t count = HeaderCount();
    // Checked before anything is reserved, so a damaged count cannot ask for a huge allocation. A
    // count of 100 needs 48 + 4 * 100 = 448 bytes of file.
    if (archive.Fit(kDatabinHeaderSize, count, 4) != count)
        return false;
    m_entryPosArr.reserve(count);
    m_entryArr.reserve(count);
    // The table value is widened before the base is added, so 0xFFFFFFF0 plus 0x30 gives
    // 0x100000020 and does not wrap to 0x20.
    for (std::uint32_t i = 0; i < count; ++i)
        m_entryPosArr.push_back(std::uint64_t(archive.U32(kDatabinHeaderSize + 4ull * i, false)) + EntryBase());
    for (std::uint64_t pos : m_entryPosArr)
        m_entryArr.push_back(ReadDatabinEntry(archive, pos));
    archive.ClearOverrun();
    return true;
}

// One entry with a record and non-empty data inside the file is enough, so an archive with some
// damaged entries is still accepted.
bool DatabinArchive::IsArchive(const std::string& path, const ByteReader& archive, Diagnostics& diagnostics) const
{
    if (m_entryArr.empty())
        return true; // an empty archive
    for (std::size_t i = 0; i < m_entryArr.size(); ++i) {
        const DatabinEntry& e = m_entryArr[i];
        if (archive.Has(m_entryPosArr[i], kDatabinEntrySize) && e.m_size > 0 && archive.Has(DataPosOf(e), e.m_storedSize))
            return true;
    }
    diagnostics.Error(DiagCode::kArchive, path,
                      "ERROR!! %s is not a databin archive: none of its %zu entries lies inside the file.",
                      path.c_str(), m_entryArr.size());
    return false;
}

bool DatabinArchive::Open(const std::string& path, bool extract, Diagnostics& diagnostics)
{
    m_notArchive = false;
    m_filesWritten = 0;
    m_fileSize = 0;
    m_archiveHeader.fill(0);
    m_entryPosArr.clear();
    m_entryArr.clear();

    platform::MappedFile file;
    if (!file.Open(path)) {
        // Without extract the failure is not reported here, because Import then prints its own
        // line.
        if (extract)
            diagnostics.Error(DiagCode::kOpenFailed, path, "ERROR!! Open databin file %s for reading failed.",
                              path.c_str());
        return false;
    }
    m_fileSize = file.Size();
    ByteReader archive(file.Data(), file.Size());
    // Checked before the tables, since a model's bytes would otherwise be taken for a header.
    // m_notArchive tells Import that the reason has already been printed.
    if (archive.Has(0, 4) && std::memcmp(archive.Data(), "TMC\0", 4) == 0) {
        diagnostics.Error(DiagCode::kArchive, path, "ERROR!! %s is not a databin archive: it is a TMC model.",
                          path.c_str());
        m_notArchive = true;
        return false;
    }
    if (!ReadTables(archive)) {
        if (extract)
            diagnostics.Error(DiagCode::kArchive, path,
                              "ERROR!! Databin file %s is damaged: its header or entry table lies past the end.",
                              path.c_str());
        m_entryPosArr.clear();
        m_entryArr.clear();
        return false;
    }
    if (!IsArchive(path, archive, diagnostics)) {
        m_notArchive = true;
        m_entryPosArr.clear();
        m_entryArr.clear();
        return false;
    }
    MakeDirs("_outData/");
    if (!extract)
        return true;
    if (!Unpack("_outData/", archive, diagnostics)) {
        m_entryPosArr.clear();
        m_entryArr.clear();
        return false;
    }
    diagnostics.Info(DiagCode::kArchive, path, "Unpacked %zu entries of %s: %u files written into _outData/",
                     m_entryArr.size(), path.c_str(), m_filesWritten);
    return true;
}

// Unlike Open, it does not test for a model or for entries inside the file; only the tables must
// fit. Every failure to open or read the tables is reported.
bool DatabinArchive::ExtractModels(const std::string& path, const std::string& folder, Diagnostics& diagnostics)
{
    m_entryPosArr.clear();
    m_entryArr.clear();
    platform::MappedFile file;
    if (!file.Open(path)) {
        diagnostics.Error(DiagCode::kOpenFailed, path, "ERROR!! Open databin file %s for reading failed.",
                          path.c_str());
        return false;
    }
    m_fileSize = file.Size();
    ByteReader archive(file.Data(), file.Size());
    if (!ReadTables(archive)) {
        diagnostics.Error(DiagCode::kArchive, path,
                          "ERROR!! Databin file %s is damaged: its header or entry table lies past the end.",
                          path.c_str());
        return false;
    }
    return Unpack(folder, archive, diagnostics);
}
