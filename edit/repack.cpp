/*
 * Joins a header block and numbered section files into one output file. The header is read and
 * checked first, then given its marker if it lacks one, and its section table is cleared. The
 * sections are gathered in a separate buffer while their file offsets go into the table. Total
 * size and section count are patched in last, just before the buffer is appended to the header and
 * written out.
 */
#include "edit/repack.h"

#include <cstring>
#include <vector>

#include "base/paths.h"
#include "base/bytereader.h"
#include "base/bytewriter.h"
#include "tmc/sectionheader.h"

static constexpr char kMarker[10] = {'k', 'e', 'r', 'r', 'o', 'w', 'i', 'n', 'd', '\0'};

// Rounds up to a multiple of `alignment`, which must not be zero: 17 with 16 gives 32, while 16
// stays 16.
static std::uint64_t AlignUp(std::uint64_t value, std::uint64_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

// The marker sits at the start of the block's last 16 bytes, so a block that already ends in one
// is not extended again.
static bool HasMarker(const std::vector<std::uint8_t>& block)
{
    return block.size() >= 16 && std::memcmp(block.data() + block.size() - 16, kMarker, sizeof(kMarker)) == 0;
}

bool RepackTmc(const std::string& outputPath, std::int32_t lastSlot, Diagnostics& diagnostics)
{
    if (!IsDirectory("_unpack/"))
        return false;
    std::vector<std::uint8_t> header;
    if (!ReadWholeFile("_unpack/_hdr.dat", header))
        return false;
    if (header.size() < 48) {
        diagnostics.Error(DiagCode::kReadFailed, "_unpack/_hdr.dat",
                          "ERROR!! _unpack/_hdr.dat is too short to hold a TMC header.");
        return false;
    }

    // The 16-bit value at offset 12 settles the byte order for the second reader and for the
    // writer below, so patched fields match the rest of the header.
    const bool bigEndian = ByteReader(header).U16(12) == 0;
    ByteReader reader(header, bigEndian);
    SectionHeader top;
    ReadSectionHeader(reader, 0, top);
    if (!reader.Has(SectionTableOf(top), std::uint64_t(SlotCountOf(top)) * 4)) {
        diagnostics.Error(DiagCode::kReadFailed, "_unpack/_hdr.dat",
                          "ERROR!! The section table of _unpack/_hdr.dat lies outside the file.");
        return false;
    }

    // A header block that has not been through a rebuild grows to hold the marker.
    if (!HasMarker(header)) {
        // A 50-byte header is padded to 64 and grows to 80, with the marker at 64. Growth is at
        // the end only, so the offsets already read into `top` still hold.
        std::size_t length = static_cast<std::size_t>(AlignUp(header.size(), 16) + 16);
        header.resize(length, 0);
        std::memcpy(header.data() + length - 16, kMarker, sizeof(kMarker));
    }

    ByteWriter block(bigEndian);
    block.Bytes() = std::move(header);
    // Clearing the whole table first leaves 0 for slots that have no readable file or lie past
    // `last`.
    for (std::uint32_t i = 0; i < SlotCountOf(top); ++i)
        block.PutU32(SectionTableOf(top) + 4ull * i, 0);

    std::int64_t last = lastSlot;
    // With no slots at all this gives -1, and the loop below does not run.
    if (last < 0 || last >= static_cast<std::int64_t>(SlotCountOf(top)))
        last = static_cast<std::int64_t>(SlotCountOf(top)) - 1;

    std::vector<std::uint8_t> sections;
    const std::uint64_t start = block.Size();
    std::uint64_t cursor = start;
    std::int64_t previous = 0;
    std::uint32_t count = 0;
    for (std::int64_t i = 0; i <= last; ++i) {
        std::vector<std::uint8_t> data;
        if (!ReadWholeFile(FormatString("_unpack/%02d.dat", static_cast<int>(i)), data))
            continue;
        // The slots from 24 on start on a fresh 8 KiB page.
        if (i >= 24 && (previous < 24 || count == 0))
            cursor = AlignUp(cursor, 8192);
        block.PutU32(SectionTableOf(top) + 4ull * i, static_cast<std::uint32_t>(cursor));
        // Offsets count from the start of the file, header included. With an 80-byte header and
        // 100 bytes in slot 0, the next section starts at 8192.
        std::uint64_t next = AlignUp(cursor + data.size(), i == 0 ? 8192 : 16);
        // `sections` lacks the header, hence the `- start`. This first resize fills any gap left
        // by the page alignment, the one after the insert pads the tail.
        sections.resize(static_cast<std::size_t>(cursor - start), 0);
        sections.insert(sections.end(), data.begin(), data.end());
        sections.resize(static_cast<std::size_t>(next - start), 0);
        cursor = next;
        previous = i;
        ++count;
    }
    std::uint64_t end = AlignUp(cursor, 8192);
    sections.resize(static_cast<std::size_t>(end - start), 0);
    // `end` equals the final file size, because the header takes `start` bytes and `sections` the
    // rest.
    block.PutU32(16, static_cast<std::uint32_t>(end));
    block.PutU32(24, count);

    std::vector<std::uint8_t>& out = block.Bytes();
    out.insert(out.end(), sections.begin(), sections.end());
    std::string reason;
    if (!WriteWholeFile(outputPath, out.data(), out.size(), reason, true)) {
        diagnostics.Error(DiagCode::kWriteFailed, outputPath, "ERROR!! Cannot write %s: %s", outputPath.c_str(),
                          reason.c_str());
        return false;
    }
    return true;
}
