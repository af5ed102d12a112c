// In-place replacement of one databin entry. The games find an entry only through its record,
// so the new data is written (and made durable) first and the record is rewritten last; until
// then the archive still describes the old data. Any failure before the record is rewritten puts
// the bytes back as they were.
#include <algorithm>
#include <cstring>
#include <zlib.h>

#include "base/paths.h"
#include "base/platform.h"
#include "base/print.h"
#include "archive/databin.h"

bool DatabinArchive::WriteAt(platform::ExclusiveFile* file, const void* bytes, std::size_t count, std::uint64_t pos)
{
    if (!file || !file->IsOpen() || !bytes)
        return false;
    return file->WriteAt(pos, bytes, count);
}

std::optional<std::vector<std::uint8_t>> DatabinArchive::CompressFile(const std::string& path, std::uint64_t& size,
                                                                      std::uint64_t& compressedSize,
                                                                      std::vector<std::uint8_t>* original)
{
    std::vector<std::uint8_t> input;
    if (!ReadWholeFile(path, input)) {
        PrintLine("ERROR!! Can't open the data file to read: ", path);
        return std::nullopt;
    }
    size = input.size();
    // Sizes are 32-bit in the entry record, and zlib's lengths are 32-bit on Windows.
    std::uint64_t bound = size + (size >> 12) + (size >> 14) + (size >> 25) + 13;
    if (bound > 0xFFFFFFFFull) {
        PrintLine("ERROR!! Compress data error! ", path);
        return std::nullopt;
    }
    std::vector<std::uint8_t> output(bound, 0);
    uLongf outLength = static_cast<uLongf>(bound);
    if (compress(output.data(), &outLength, input.data(), static_cast<uLong>(size)) != Z_OK) {
        PrintLine("ERROR!! Compress data error! ", path);
        return std::nullopt;
    }
    output.resize(outLength);
    compressedSize = outLength;
    if (original)
        *original = std::move(input);
    return output;
}

// Re-reads, under the lock, what the import depends on: another process may have changed the
// archive between the first reading and the lock.
bool DatabinArchive::ReloadEntry(platform::ExclusiveFile& file, std::uint32_t destFileId)
{
    m_fileSize = file.Size();
    std::uint8_t posBytes[4] = {};
    std::uint8_t record[kDatabinEntrySize] = {};
    if (!file.ReadAt(0, m_archiveHeader.data(), m_archiveHeader.size()) || destFileId >= HeaderCount() ||
        !file.ReadAt(kDatabinHeaderSize + 4ull * destFileId, posBytes, sizeof posBytes))
        return false;
    std::uint64_t recordPos = std::uint64_t(ByteReader(posBytes, 4).U32(0, false)) + EntryBase();
    if (recordPos > m_fileSize || m_fileSize - recordPos < kDatabinEntrySize ||
        !file.ReadAt(recordPos, record, sizeof record))
        return false;
    m_entryPosArr[destFileId] = recordPos;
    m_entryArr[destFileId] = ReadDatabinEntry(ByteReader(record, sizeof record), 0);
    return true;
}

namespace {

// What the archive held where the import writes, so a failed import can be undone.
struct ArchiveUndo {
    std::uint64_t m_fileSize = 0;
    std::uint64_t m_tailPos = 0;
    std::vector<std::uint8_t> m_tail;
};

bool SaveTail(platform::ExclusiveFile& file, std::uint64_t pos, std::uint64_t fileSize, ArchiveUndo& undo)
{
    undo.m_fileSize = fileSize;
    undo.m_tailPos = pos;
    if (pos >= fileSize)
        return true;
    undo.m_tail.resize(fileSize - pos);
    return file.ReadAt(pos, undo.m_tail.data(), undo.m_tail.size());
}

bool IsTmc(const std::uint8_t* bytes, std::size_t size) { return size >= 4 && std::memcmp(bytes, "TMC\0", 4) == 0; }

// Whether the entry's data begins as a TMC does: false when it does not, nothing when its first
// bytes cannot be read (then nothing is known of its kind).
std::optional<bool> EntryIsTmc(platform::ExclusiveFile& file, std::uint64_t dataPos, const DatabinEntry& entry)
{
    if (entry.m_size < 4)
        return false;
    // A few kilobytes of a zlib stream always give its first four bytes.
    std::vector<std::uint8_t> stored(std::min<std::uint32_t>(entry.m_storedSize, 16384));
    if (stored.empty() || !file.ReadAt(dataPos, stored.data(), stored.size()))
        return std::nullopt;
    if (entry.m_storedSize >= entry.m_size)
        return IsTmc(stored.data(), stored.size());
    std::uint8_t head[4] = {};
    z_stream z {};
    if (inflateInit(&z) != Z_OK)
        return std::nullopt;
    z.next_in = stored.data();
    z.avail_in = static_cast<uInt>(stored.size());
    z.next_out = head;
    z.avail_out = sizeof head;
    const int result = inflate(&z, Z_SYNC_FLUSH);
    const bool full = z.avail_out == 0;
    inflateEnd(&z);
    if ((result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) || !full)
        return std::nullopt;
    return IsTmc(head, sizeof head);
}

void Restore(platform::ExclusiveFile& file, const ArchiveUndo& undo)
{
    if (!undo.m_tail.empty())
        DatabinArchive::WriteAt(&file, undo.m_tail.data(), undo.m_tail.size(), undo.m_tailPos);
    file.Truncate(undo.m_fileSize);
    file.Flush();
}

} // namespace

bool DatabinArchive::Import(const std::string& filePath, const std::string& archivePath, std::uint32_t destFileId)
{
    if (!Open(archivePath, false)) {
        if (!m_notArchive)
            Print("ERROR!! Parse databin file Failed!!\n");
        return false;
    }
    if (destFileId >= m_entryArr.size()) {
        Print("ERROR!! destFileId %u is too big.\n", destFileId);
        return false;
    }
    platform::ExclusiveFile file;
    if (!file.Open(archivePath)) {
        Print("ERROR!! Open databin file %s for writing failed.\n", archivePath.c_str());
        return false;
    }
    if (!ReloadEntry(file, destFileId)) {
        Print("ERROR!! Parse databin file Failed!!\n");
        return false;
    }
    std::uint64_t size = 0;
    std::uint64_t compressedSize = 0;
    std::vector<std::uint8_t> original;
    std::optional<std::vector<std::uint8_t>> compressed = CompressFile(filePath, size, compressedSize, &original);
    if (!compressed)
        return false;
    // A model written into its companion's entry, or the reverse, would break both.
    const std::optional<bool> entryIsTmc = EntryIsTmc(file, DataPosOf(m_entryArr[destFileId]), m_entryArr[destFileId]);
    const bool fileIsTmc = IsTmc(original.data(), original.size());
    if (entryIsTmc && *entryIsTmc != fileIsTmc) {
        Print(fileIsTmc ? "ERROR!! %s is a TMC model, but entry %u holds other data (not a TMC); nothing was imported.\n"
                        : "ERROR!! %s is not a TMC model, but entry %u holds one; nothing was imported.\n",
              filePath.c_str(), destFileId);
        return false;
    }
    Print("Info: dat size = %u\n", static_cast<std::uint32_t>(size));

    // A stream that is not smaller than the data would read back as stored bytes (the record
    // tells the two apart by size alone), so such data is stored as it is.
    const std::vector<std::uint8_t>& data = (compressedSize >= size && size > 0) ? original : *compressed;
    DatabinEntry& entry = m_entryArr[destFileId];
    std::uint64_t start = DataPosOf(entry);
    std::uint64_t end = start + entry.m_storedSize;
    bool lastInFile = end >= m_fileSize && end >= start && start <= m_fileSize;
    std::uint64_t pos = lastInFile ? start : m_fileSize;

    ArchiveUndo undo;
    if (!SaveTail(file, pos, m_fileSize, undo)) {
        Print("\nFailed!!\n\n");
        return false;
    }
    bool ok = WriteAt(&file, data.data(), data.size(), pos);
    ok = ok && file.Truncate(pos + data.size()) && file.Flush();
    DatabinEntry updated = entry;
    updated.m_size = static_cast<std::uint32_t>(size);
    updated.m_storedSize = static_cast<std::uint32_t>(data.size());
    updated.m_dataOffset = pos - DataBase() - EntryBase();
    std::array<std::uint8_t, 32> record = EncodeDatabinEntry(updated);
    ok = ok && WriteAt(&file, record.data(), record.size(), m_entryPosArr[destFileId]) && file.Flush();
    if (!ok) {
        std::array<std::uint8_t, 32> oldRecord = EncodeDatabinEntry(entry);
        WriteAt(&file, oldRecord.data(), oldRecord.size(), m_entryPosArr[destFileId]);
        Restore(file, undo);
        Print("\nFailed!!\n\n");
        return false;
    }
    entry = updated;
    m_fileSize = pos + data.size();
    Print("\nSuccess!!\n\n");
    return true;
}
