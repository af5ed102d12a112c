// In-place replacement of one databin entry. The games find an entry only through its record, so
// the new data is always written first where no live byte is (past the end of the archive) and made
// durable, and only then is the record rewritten to point at it and made durable: until that moment
// the archive holds the old entry whole, from then on the new one. The archive's last entry ends
// where it did before: once the record points past the end, the old bytes are dead, so the data is
// written again at the entry's own place, the record is turned back to it, and the file is cut to
// size, each step made durable before the next. A crash at any point leaves either the old entry
// or the new one whole; a failure puts everything back as it was, in an order that keeps the
// archive readable at every step.
#include <algorithm>

#include <zlib.h>

#include "base/paths.h"
#include "base/platform.h"
#include "archive/databin.h"

bool DatabinArchive::WriteAt(platform::ExclusiveFile* file, const void* bytes, std::size_t count, std::uint64_t pos)
{
    if (!file || !file->IsOpen() || !bytes)
        return false;
    return file->WriteAt(pos, bytes, count);
}

std::optional<std::vector<std::uint8_t>> DatabinArchive::CompressFile(const std::string& path, std::uint64_t& size,
                                                                      std::uint64_t& compressedSize,
                                                                      Diagnostics& diagnostics,
                                                                      std::vector<std::uint8_t>* original)
{
    std::vector<std::uint8_t> input;
    if (!ReadWholeFile(path, input)) {
        diagnostics.Report(Severity::kError, DiagCode::kOpenFailed, path, "ERROR!! Can't open the data file to read: " + path);
        return std::nullopt;
    }
    size = input.size();
    // Sizes are 32-bit in the entry record, and zlib's lengths are 32-bit on Windows.
    std::uint64_t bound = size + (size >> 12) + (size >> 14) + (size >> 25) + 13;
    if (bound > 0xFFFFFFFFull) {
        diagnostics.Report(Severity::kError, DiagCode::kArchive, path, "ERROR!! Compress data error! " + path);
        return std::nullopt;
    }
    std::vector<std::uint8_t> output(bound, 0);
    uLongf outLength = static_cast<uLongf>(bound);
    if (compress(output.data(), &outLength, input.data(), static_cast<uLong>(size)) != Z_OK) {
        diagnostics.Report(Severity::kError, DiagCode::kArchive, path, "ERROR!! Compress data error! " + path);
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

// The steps of writing one entry's new data, in order (see the top of the file).
struct EntryWrite {
    platform::ExclusiveFile& m_file;
    std::uint64_t m_recordPos = 0;
    DatabinEntry m_old;
    DatabinEntry m_staged; // pointing at the copy past the end
    DatabinEntry m_final;  // pointing at the data's final place (the same as m_staged but for the last entry)
    const std::vector<std::uint8_t>& m_data;
    std::uint64_t m_stagedPos = 0;
    std::uint64_t m_finalPos = 0;
    ArchiveUndo m_undo;
    bool m_stagedWhole = false; // the copy past the end is written and durable
    bool m_moving = false;      // the last entry's old place is being written

    bool Record(const DatabinEntry& entry)
    {
        const std::array<std::uint8_t, 32> record = EncodeDatabinEntry(entry);
        return DatabinArchive::WriteAt(&m_file, record.data(), record.size(), m_recordPos) && m_file.Flush();
    }

    bool Run()
    {
        if (!DatabinArchive::WriteAt(&m_file, m_data.data(), m_data.size(), m_stagedPos) || !m_file.Flush())
            return false;
        m_stagedWhole = true;
        if (!Record(m_staged))
            return false;
        if (m_finalPos == m_stagedPos)
            return true;
        m_moving = true;
        return DatabinArchive::WriteAt(&m_file, m_data.data(), m_data.size(), m_finalPos) && m_file.Flush() &&
               Record(m_final) && m_file.Truncate(m_finalPos + m_data.size()) && m_file.Flush();
    }

    // Back to the old archive, each step leaving it readable: the record to the intact copy past the
    // end, the old bytes back in their place, the old record, the old size.
    void Undo()
    {
        if (m_moving) {
            if (m_stagedWhole)
                Record(m_staged);
            if (!m_undo.m_tail.empty())
                DatabinArchive::WriteAt(&m_file, m_undo.m_tail.data(), m_undo.m_tail.size(), m_undo.m_tailPos);
            m_file.Flush();
        }
        Record(m_old);
        m_file.Truncate(m_undo.m_fileSize);
        m_file.Flush();
    }
};

} // namespace

bool DatabinArchive::Import(const std::string& filePath, const std::string& archivePath, std::uint32_t destFileId,
                           Diagnostics& diagnostics)
{
    if (!Open(archivePath, false, diagnostics)) {
        if (!m_notArchive)
            diagnostics.Error(DiagCode::kArchive, archivePath, "ERROR!! Parse databin file Failed!!");
        return false;
    }
    if (destFileId >= m_entryArr.size()) {
        diagnostics.Error(DiagCode::kArchive, archivePath, "ERROR!! destFileId %u is too big.", destFileId);
        return false;
    }
    platform::ExclusiveFile file;
    if (!file.Open(archivePath)) {
        diagnostics.Error(DiagCode::kOpenFailed, archivePath, "ERROR!! Open databin file %s for writing failed.",
                          archivePath.c_str());
        return false;
    }
    if (!ReloadEntry(file, destFileId)) {
        diagnostics.Error(DiagCode::kArchive, archivePath, "ERROR!! Parse databin file Failed!!");
        return false;
    }
    std::uint64_t size = 0;
    std::uint64_t compressedSize = 0;
    std::vector<std::uint8_t> original;
    std::optional<std::vector<std::uint8_t>> compressed = CompressFile(filePath, size, compressedSize, diagnostics, &original);
    if (!compressed)
        return false;
    // A model written into its companion's entry, or the reverse, would break both.
    const std::optional<bool> entryIsTmc = EntryIsTmc(file, DataPosOf(m_entryArr[destFileId]), m_entryArr[destFileId]);
    const bool fileIsTmc = IsTmc(original.data(), original.size());
    if (entryIsTmc && *entryIsTmc != fileIsTmc) {
        diagnostics.Error(DiagCode::kArchive, filePath,
                          fileIsTmc ? "ERROR!! %s is a TMC model, but entry %u holds other data (not a TMC); nothing was " "imported." : "ERROR!! %s is not a TMC model, but entry %u holds one; nothing was imported.",
                          filePath.c_str(), destFileId);
        return false;
    }
    diagnostics.Info(DiagCode::kArchive, filePath, "Info: dat size = %u", static_cast<std::uint32_t>(size));

    // A stream that is not smaller than the data would read back as stored bytes (the record
    // tells the two apart by size alone), so such data is stored as it is.
    const std::vector<std::uint8_t>& data = (compressedSize >= size && size > 0) ? original : *compressed;
    DatabinEntry& entry = m_entryArr[destFileId];
    std::uint64_t start = DataPosOf(entry);
    std::uint64_t end = start + entry.m_storedSize;
    bool lastInFile = end >= m_fileSize && end >= start && start <= m_fileSize;
    std::uint64_t pos = lastInFile ? start : m_fileSize;

    const std::uint64_t stagedPos = lastInFile ? std::max(m_fileSize, start + data.size()) : m_fileSize;
    auto placedAt = [&](std::uint64_t pos) {
        DatabinEntry placed = entry;
        placed.m_size = static_cast<std::uint32_t>(size);
        placed.m_storedSize = static_cast<std::uint32_t>(data.size());
        placed.m_dataOffset = pos - DataBase() - EntryBase();
        return placed;
    };
    EntryWrite write {file, m_entryPosArr[destFileId], entry, placedAt(stagedPos), placedAt(pos), data, stagedPos, pos, {}};
    if (!SaveTail(file, lastInFile ? start : m_fileSize, m_fileSize, write.m_undo)) {
        diagnostics.Error(DiagCode::kArchive, archivePath, "ERROR!! Cannot read %s: %s", archivePath.c_str(),
                          file.Error().c_str());
        diagnostics.Error(DiagCode::kArchive, archivePath, "\nFailed!!\n\n");
        return false;
    }
    if (!write.Run()) {
        const std::string reason = file.Error();
        write.Undo();
        diagnostics.Error(DiagCode::kWriteFailed, archivePath, "ERROR!! Cannot write %s: %s", archivePath.c_str(),
                          reason.c_str());
        diagnostics.Error(DiagCode::kArchive, archivePath, "\nFailed!!\n\n");
        return false;
    }
    entry = write.m_final;
    m_fileSize = pos + data.size();
    diagnostics.Info(DiagCode::kArchive, archivePath, "\nSuccess!!\n\n");
    return true;
}
