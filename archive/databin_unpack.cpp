// Extraction of a databin archive's models: each TMC entry and the entry right after it (the
// model's companion data file) are written to the output folder under the entry's number and
// the model's name.
#include <cstring>
#include <memory>
#if TMCKIT_HAVE_LIBDEFLATE
#include <libdeflate.h>
#else
#include <zlib.h>
#endif
#include <span>

#include "base/paths.h"
#include "archive/databin.h"

std::string SafeModelName(const std::string& name)
{
    std::string safe = name;
    for (char& c : safe) {
        auto u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127 || std::strchr("<>:\"/\\|?*", c))
            c = '_';
    }
    // A run of dots could read as a parent folder once the name is used on its own.
    for (std::size_t i = 0; i + 1 < safe.size(); ++i) {
        if (safe[i] == '.' && safe[i + 1] == '.') {
            std::size_t end = i;
            while (end < safe.size() && safe[end] == '.')
                safe[end++] = '_';
            i = end;
        }
    }
    return safe;
}

namespace {

enum class EntryResult { Ok, Outside, BadStream };

// Turns one entry's stored bytes into its data. The stored bytes are read in place from the
// mapped archive; only the inflated data of a compressed entry needs a buffer, which is kept
// for the next entry so memory stays at the largest entry.
class EntryDecoder {
public:
#if TMCKIT_HAVE_LIBDEFLATE
    EntryDecoder() : m_decompressor(libdeflate_alloc_decompressor()) {}
    ~EntryDecoder() { libdeflate_free_decompressor(m_decompressor); }
#else
    EntryDecoder() = default;
#endif
    EntryDecoder(const EntryDecoder&) = delete;
    EntryDecoder& operator=(const EntryDecoder&) = delete;

    EntryResult Decode(const ByteReader& archive, std::uint64_t dataPos, const DatabinEntry& entry,
                       std::span<const std::uint8_t>& out)
    {
        if (!archive.Has(dataPos, entry.m_storedSize))
            return EntryResult::Outside;
        std::span<const std::uint8_t> stored = archive.Span(dataPos, entry.m_storedSize);
        if (entry.m_storedSize >= entry.m_size) {
            out = stored.first(entry.m_size);
            return EntryResult::Ok;
        }
        // Deflate cannot expand a byte into more than 1032 bytes: a larger declared size can
        // only be a damaged record, and must not decide how much memory is taken.
        if (entry.m_size > std::uint64_t(entry.m_storedSize) * 1032 + 1032 || !m_decompressor)
            return EntryResult::BadStream;
        if (m_capacity < entry.m_size) {
            m_buffer.reset();
            m_buffer = std::make_unique_for_overwrite<std::uint8_t[]>(entry.m_size);
            m_capacity = entry.m_size;
        }
#if TMCKIT_HAVE_LIBDEFLATE
        std::size_t used = 0;
        // Without an output-size pointer the stream must fill the buffer exactly: a stream that
        // ends short of the declared size is as damaged as one that runs past it.
        if (libdeflate_zlib_decompress_ex(m_decompressor, stored.data(), stored.size(), m_buffer.get(), entry.m_size,
                                          &used, nullptr) != LIBDEFLATE_SUCCESS)
            return EntryResult::BadStream;
#else
        // The same rule with zlib: the stream must end, and fill the buffer exactly.
        uLongf produced = static_cast<uLongf>(entry.m_size);
        if (uncompress(m_buffer.get(), &produced, stored.data(), static_cast<uLong>(stored.size())) != Z_OK ||
            produced != entry.m_size)
            return EntryResult::BadStream;
#endif
        out = {m_buffer.get(), entry.m_size};
        return EntryResult::Ok;
    }

private:
#if TMCKIT_HAVE_LIBDEFLATE
    libdeflate_decompressor* m_decompressor;
#else
    bool m_decompressor = true; // zlib needs no state
#endif
    std::unique_ptr<std::uint8_t[]> m_buffer;
    std::size_t m_capacity = 0;
};

bool IsNamedTmc(const ByteReader& data)
{
    std::uint8_t c = data.U8(80);
    return data.Has(0, 81) && std::memcmp(data.Data(), "TMC\0", 4) == 0 && c >= 33 && c <= 126;
}

} // namespace

bool DatabinArchive::Unpack(const std::string& folder, const ByteReader& archive, Diagnostics& diagnostics)
{
    if (m_entryArr.empty())
        return false;
    EntryDecoder decoder;
    bool written = true;
    // A file that cannot be written is reported and fails the unpack; the others are still written.
    m_filesWritten = 0;
    m_writeFailure.clear();
    auto write = [&](const std::string& path, std::span<const std::uint8_t> data) {
        std::string reason;
        if (WriteWholeFile(path, data.data(), data.size(), reason)) {
            ++m_filesWritten;
            return;
        }
        diagnostics.Warning(DiagCode::kWriteFailed, path, "WARNING!! Cannot write %s: %s", path.c_str(),
                            reason.c_str());
        if (m_writeFailure.empty())
            m_writeFailure = reason;
        written = false;
    };
    bool previousWasTmc = false;
    std::string name;
    for (std::uint32_t n = 0; n < m_entryArr.size(); ++n) {
        if (n != 0 && n % 100 == 0)
            diagnostics.Info(DiagCode::kArchive, "", "---Unpacked DataFile Count: %u", n);
        const DatabinEntry& entry = m_entryArr[n];
        std::span<const std::uint8_t> bytes;
        EntryResult result = archive.Has(m_entryPosArr[n], kDatabinEntrySize)
                                 ? decoder.Decode(archive, DataPosOf(entry), entry, bytes)
                                 : EntryResult::Outside;
        if (result != EntryResult::Ok) {
            diagnostics.Warning(DiagCode::kArchive, "",
                                result == EntryResult::Outside ? "WARNING!! Entry %u lies outside the archive, skipped." : "WARNING!! Entry %u does not decompress, skipped.",
                                n);
            // The skipped entry may have been a model or the companion: the next entry must not
            // be paired with a model it does not belong to.
            previousWasTmc = false;
            continue;
        }
        ByteReader data(bytes.data(), bytes.size());
        if (IsNamedTmc(data)) {
            name = SafeModelName(data.CString(80, 16));
            write(FormatString("%s%05u_%s.TMC", folder.c_str(), n, name.c_str()), bytes);
            previousWasTmc = true;
        } else if (previousWasTmc) {
            write(FormatString("%s%05u_%s.TMCL", folder.c_str(), n - 1, name.c_str()), bytes);
            previousWasTmc = false;
        }
    }
    return written;
}
