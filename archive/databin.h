// The games' "databin" archive: a 48-byte header, a table of entry positions and one 32-byte
// record per entry pointing at its data, stored either as it is or as a zlib stream. Everything
// is little-endian; positions are 64-bit so archives past 4 GiB work.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "base/bytereader.h"

namespace platform {
class ExclusiveFile;
}

struct DatabinEntry {
    std::uint64_t m_dataOffset = 0; // relative to the sum of the header's two bases
    std::uint32_t m_size = 0;       // size of the data when uncompressed
    std::uint32_t m_storedSize = 0; // smaller than m_size: the data is a zlib stream
    std::array<std::uint8_t, 16> m_extra {};
};

constexpr std::uint64_t kDatabinHeaderSize = 48;
constexpr std::uint64_t kDatabinEntrySize = 32;

DatabinEntry ReadDatabinEntry(const ByteReader& reader, std::uint64_t pos);
std::array<std::uint8_t, 32> EncodeDatabinEntry(const DatabinEntry& entry);

class DatabinArchive {
public:
    std::uint64_t m_fileSize = 0;
    std::array<std::uint8_t, 48> m_archiveHeader {};
    std::vector<std::uint64_t> m_entryPosArr; // absolute positions of the entry records
    std::vector<DatabinEntry> m_entryArr;
    std::uint32_t m_filesWritten = 0; // by the last Unpack
    std::string m_writeFailure;       // the system's reason for the first file the last Unpack could not write
    bool m_notArchive = false;        // the last Open refused the file as no archive (and said so)

    // Reads the header and the entry records; with `extract` also unpacks into "_outData/" and
    // ends with a line saying how many entries and files were written where. A file that is not
    // an archive (a model, or one none of whose entries lies inside it) is refused with one line
    // before anything is created.
    // Everything the archive's functions find is reported into `diagnostics`.
    bool Open(const std::string& path, bool extract, Diagnostics& diagnostics);
    // Writes every TMC entry and the entry after it (its companion) into `folder`.
    bool Unpack(const std::string& folder, const ByteReader& archive, Diagnostics& diagnostics);
    // Reads the archive at `path` and writes its models and their companions into `folder` (which
    // must exist), as Open with extract does into "_outData/"; creates nothing else.
    bool ExtractModels(const std::string& path, const std::string& folder, Diagnostics& diagnostics);
    // Compresses a file into entry `destFileId` of the archive, in place.
    bool Import(const std::string& filePath, const std::string& archivePath, std::uint32_t destFileId,
                Diagnostics& diagnostics);

    // Reads and zlib-compresses a whole file (default level). Reports the reason and returns
    // nothing on failure. `original`, when given, receives the file's bytes.
    static std::optional<std::vector<std::uint8_t>> CompressFile(const std::string& path, std::uint64_t& size,
                                                                 std::uint64_t& compressedSize, Diagnostics& diagnostics,
                                                                 std::vector<std::uint8_t>* original = nullptr);
    // Writes `count` bytes at an absolute position; false when the file is not open, the bytes
    // are missing or the write fails.
    static bool WriteAt(platform::ExclusiveFile* file, const void* bytes, std::size_t count, std::uint64_t pos);

    std::uint32_t EntryBase() const; // header word at 16: added to table values and data offsets
    std::uint32_t DataBase() const;  // header word at 20: added to data offsets
    std::uint32_t HeaderCount() const;
    // Absolute position of an entry's data, in 64-bit modular arithmetic as the games add it.
    std::uint64_t DataPosOf(const DatabinEntry& entry) const;

private:
    bool ReadTables(const ByteReader& archive);
    // Reports why the file is not an archive, or returns true.
    bool IsArchive(const std::string& path, const ByteReader& archive, Diagnostics& diagnostics) const;
    bool ReloadEntry(platform::ExclusiveFile& file, std::uint32_t destFileId);
};

// A model name from an archive made safe as part of a file name: nothing in it can leave the
// output folder or be refused by Windows.
std::string SafeModelName(const std::string& name);
