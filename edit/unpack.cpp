/*
 * Copies byte ranges of a memory-mapped TMC into separate files: the bytes before slot 0 first,
 * then each parsed section by its position and size. The model supplies only the layout, the bytes
 * come from the file at its path, so that file must still be the one that was parsed.
 */
#include "edit/unpack.h"

#include <algorithm>

#include "base/paths.h"
#include "base/platform.h"
#include "tmc/tmcreader.h"

static bool WriteSlice(const std::string& path, const platform::MappedFile& file, std::uint64_t pos, std::uint64_t size,
                       Diagnostics& diagnostics)
{
    // Sections that reach past the end of the file are cut at its end.
    std::uint64_t begin = std::min<std::uint64_t>(pos, file.Size());
    // In a file of 100 bytes, a section at 90 of size 20 gives 90 to 100 and a warning; one at 120
    // gives an empty file.
    std::uint64_t end = std::min<std::uint64_t>(begin + size, file.Size());
    if (end - begin < size)
        diagnostics.Warning(DiagCode::kOverrun, path, "Warning! %s is cut at the end of the TMC.", path.c_str());
    std::string reason;
    if (WriteWholeFile(path, file.Data() ? file.Data() + begin : nullptr, static_cast<std::size_t>(end - begin), reason))
        return true;
    diagnostics.Warning(DiagCode::kWriteFailed, path, "WARNING!! Cannot write %s: %s", path.c_str(), reason.c_str());
    return false;
}

bool UnpackTmc(const TmcModel& model, Diagnostics& diagnostics)
{
    return UnpackTmc(model, UnpackDirOf(model.m_tmcPath), diagnostics);
}

bool UnpackTmc(const TmcModel& model, const std::string& dir, Diagnostics& diagnostics)
{
    // This test and the opening come before the folder is touched, so a refused model leaves an
    // earlier unpack intact. It also guarantees that position 0 exists below.
    if (!model.m_header.NameIs("TMC") || SectionPositionsOf(model.m_header).size() < 11)
        return false;
    platform::MappedFile file;
    if (!file.Open(model.m_tmcPath))
        return false;

    // Files of an earlier unpack would otherwise stay among the new ones.
    if (IsDirectory(dir))
        DeleteFilesIn(dir);
    MakeDirs(dir);

    std::uint32_t headerLength = SectionPositionsOf(model.m_header)[0];
    if (headerLength == 0)
        diagnostics.Warning(DiagCode::kNote, model.m_tmcPath,
                            "Warning! Slot 0 of %s is empty; its _hdr.dat is empty and cannot be repacked.",
                            model.m_tmcPath.c_str());
    // A file that cannot be written is reported and makes the unpack fail, but the other
    // sections are still written.
    bool ok = WriteSlice(dir + "_hdr.dat", file, 0, headerLength, diagnostics);

    for (const SectionHeader& section : model.m_sectionArr) {
        std::string name = FormatString("%s%02d.dat", dir.c_str(), section.m_tableIndex);
        // The call stands left of `&&` so that it still runs once `ok` is false.
        ok = WriteSlice(name, file, section.m_filePos, section.m_size, diagnostics) && ok;
    }
    return ok;
}
