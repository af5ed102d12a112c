/*
 * Builds small archives in memory, runs the ngpcImport and ngpcUnpack commands on them and
 * compares the resulting files byte by byte. The layout returned by BuildDatabin tells where
 * records and data lay before a command, and DatabinRecordOf and DatabinDataOf read the same
 * things back from the file afterwards. A successful import may change one record and the data at
 * the end of the file; a refused or failed one must leave the archive exactly as it was. The tests
 * use relative names, so ScratchDir has to run before a file is written.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "base/platform.h"
#include "fixture/capture.h"
#include "fixture/databin.h"
#include "archive/databin.h"

using fixture::Bytes;
using fixture::CommandResult;
using fixture::Databin;
using fixture::DatabinItem;
using fixture::RunExeLimited;
namespace fs = std::filesystem;

namespace {


// Sixteen bytes that differ from entry to entry, so mixed-up records would show. The steps of 13
// wrap at 256: seed 0x41 gives 65, 78, 91 and ends at 65 + 195 = 260, stored as 4.
std::array<std::uint8_t, 16> Extra(std::uint8_t seed)
{
    std::array<std::uint8_t, 16> extra {};
    for (int i = 0; i < 16; ++i)
        extra[i] = static_cast<std::uint8_t>(seed + 13 * i);
    return extra;
}

// A model, its companion, a stored entry and a compressed one whose data ends the archive.
fixture::DatabinLayout BaseArchive()
{
    Databin archive;
    archive.entries = {{fixture::TmcEntry("model", 400)}, {fixture::Filler(700, 1)},
                       {fixture::Filler(90, 2), false}, {fixture::Filler(500, 3)}};
    // The seeds are 0x01, 0x41, 0x81 and 0xC1. A fifth entry would wrap to 0x01 and repeat the
    // first. The import test computes the same formula from the entry number, so the two must
    // change together.
    for (std::size_t i = 0; i < archive.entries.size(); ++i)
        archive.entries[i].extra = Extra(static_cast<std::uint8_t>(0x40 * i + 1));
    return fixture::BuildDatabin(archive);
}

std::string Success(std::size_t size) { return "Info: dat size = " + std::to_string(size) + "\n\nSuccess!!\n\n"; }

} // namespace

TEST(DatabinImport, ReplacesOneEntryInPlace)
{
    struct Step {
        std::uint32_t id;
        Bytes data;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        bool appended; // the new data went to the old end of the file
    } cases[] = {
        {"last entry, shrinking", {{3, fixture::Filler(40, 9)}}, false},
        {"last entry, growing", {{3, fixture::Filler(5000, 9)}}, false},
        {"another entry", {{1, fixture::Filler(300, 9)}}, true},
        {"twice into one entry", {{1, fixture::Filler(3000, 9)}, {1, fixture::Filler(100, 10)}}, true},
        {"an empty file", {{2, Bytes {}}}, true},
        {"a model into a model's entry", {{0, fixture::TmcEntry("other", 900)}}, true},
        {"data that does not compress", {{2, fixture::Filler(1000, 9, false)}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::ScratchDir("databin-import");
        fixture::DatabinLayout layout = BaseArchive();
        fixture::WriteFile("a.bin", layout.bytes);
        const Bytes before = layout.bytes;
        std::uint32_t id = c.steps.front().id;
        for (const auto& step : c.steps) {
            fixture::WriteFile("new.dat", step.data);
            CommandResult r = RunExeLimited({"ngpcImport", "new.dat", "a.bin", std::to_string(step.id)});
            EXPECT_EQ(r.exitCode, 0);
            EXPECT_EQ(r.output, Success(step.data.size()));
        }
        const Bytes& data = c.steps.back().data;
        Bytes after = fixture::ReadFile("a.bin");
        fixture::DatabinRecord rec = fixture::DatabinRecordOf(after, id);
        EXPECT_EQ(fixture::DatabinDataOf(after, id), data);
        EXPECT_EQ(rec.size, data.size());
        EXPECT_EQ(rec.extra, Extra(static_cast<std::uint8_t>(0x40 * id + 1)));
        // The last entry is rewritten where it lies; another one moves to the old end of the file.
        // In the case with two steps the first import makes entry 1 the last, so the second lands
        // on the same spot and the position is still the original size.
        EXPECT_EQ(rec.dataPos, c.appended ? before.size() : layout.dataPos[id]);
        // The file ends with the new data, so leftovers of a longer predecessor must be cut off.
        EXPECT_EQ(after.size(), rec.dataPos + rec.storedSize);
        Bytes stored(after.begin() + rec.dataPos, after.end());
        // Data is kept as zlib when that is smaller, otherwise as it is. An empty file is the
        // exception: its zlib stream is longer than its zero bytes, yet the stream is what gets
        // written.
        bool compressible = fixture::Zlib(data).size() < data.size() || data.empty();
        EXPECT_EQ(stored, compressible ? fixture::Zlib(data) : data);
        // Header, table and every other record and entry are untouched.
        std::size_t headEnd = layout.recordPos.front();
        EXPECT_TRUE(std::equal(before.begin(), before.begin() + headEnd, after.begin()));
        for (std::uint32_t i = 0; i < layout.recordPos.size(); ++i) {
            // The entry's own record is left out, because an import rewrites its sizes and, where
            // needed, its position.
            if (i == id)
                continue;
            EXPECT_TRUE(std::equal(before.begin() + layout.recordPos[i], before.begin() + layout.recordPos[i] + 32,
                                   after.begin() + layout.recordPos[i]));
            EXPECT_EQ(fixture::DatabinDataOf(after, i), fixture::DatabinDataOf(before, i)) << "entry " << i;
        }
    }
}

TEST(DatabinImport, RefusesAndLeavesTheArchiveUnchanged)
{
    fixture::ScratchDir("databin-refuse");
    const Bytes before = BaseArchive().bytes;
    fixture::WriteFile("a.bin", before);
    fixture::WriteFile("new.dat", fixture::Filler(100, 5));
    // The archive has four entries, numbered 0 to 3, so 4 is the first number refused.
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"ngpcImport", "new.dat", "a.bin", "4"}, "ERROR!! destFileId 4 is too big.\n"},
        {{"ngpcImport", "new.dat", "missing.bin", "0"}, "ERROR!! Archive not found: missing.bin\n"},
        {{"ngpcImport", "missing.dat", "a.bin", "0"}, "ERROR!! File not found: missing.dat\n"},
    };
    for (const auto& c : cases) {
        CommandResult r = RunExeLimited(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.message;
        EXPECT_EQ(r.output, c.message);
        EXPECT_EQ(fixture::ReadFile("a.bin"), before);
    }
    // An entry whose record lies past the end of the archive is not written at all.
    ByteWriter bad;
    bad.Bytes() = before;
    // Positions of the records are held in a table of four-byte values from offset 48, so this
    // replaces the one of entry 2 at 48 + 8 = 56 with a place far beyond the file.
    bad.PutU32(48 + 4 * 2, 0x7FFFFFF0u);
    fixture::WriteFile("bad.bin", bad.Bytes());
    CommandResult r = RunExeLimited({"ngpcImport", "new.dat", "bad.bin", "2"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.output, "ERROR!! Parse databin file Failed!!\n");
    EXPECT_EQ(fixture::ReadFile("bad.bin"), bad.Bytes());
    // The last valid number is the count minus one; letters are a usage error and change nothing
    // (tests/arguments_test.cpp has the other refused numbers).
    EXPECT_EQ(RunExeLimited({"ngpcImport", "new.dat", "a.bin", "3"}).exitCode, 0);
    const Bytes imported = fixture::ReadFile("a.bin");
    // ParseUnsigned would read abc as 0, so unchecked it would aim at entry 0.
    EXPECT_EQ(RunExeLimited({"ngpcImport", "new.dat", "a.bin", "abc"}).exitCode, 2);
    EXPECT_EQ(fixture::ReadFile("a.bin"), imported);
    EXPECT_EQ(fixture::DatabinDataOf(imported, 3), fixture::Filler(100, 5));
}

TEST(DatabinImport, AModelAndOtherDataNeverTakeEachOthersEntries)
{
    // Entry 0 holds a model, entry 1 its companion, entry 2 stored data; a model's first bytes
    // are read through the zlib stream as well as stored.
    struct Case {
        const char* what;
        Bytes file;
        std::uint32_t entry;
        std::string message; // empty: imported
    } cases[] = {
        {"a companion into the model's entry", fixture::Filler(700, 7), 0,
         "ERROR!! new.dat is not a TMC model, but entry 0 holds one; nothing was imported.\n"},
        {"a model into its companion's entry", fixture::TmcEntry("model", 400), 1,
         "ERROR!! new.dat is a TMC model, but entry 1 holds other data (not a TMC); nothing was imported.\n"},
        {"a model into stored data", fixture::TmcEntry("model", 400), 2,
         "ERROR!! new.dat is a TMC model, but entry 2 holds other data (not a TMC); nothing was imported.\n"},
        {"an empty file into the model's entry", Bytes {}, 0,
         "ERROR!! new.dat is not a TMC model, but entry 0 holds one; nothing was imported.\n"},
        {"a model into a model's entry", fixture::TmcEntry("edited", 500), 0, ""},
        {"a companion into a companion's entry", fixture::Filler(800, 8), 1, ""},
    };
    // Each case starts from a fresh archive, since the last two do change it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::ScratchDir("databin-kind");
        const Bytes before = BaseArchive().bytes;
        fixture::WriteFile("a.bin", before);
        fixture::WriteFile("new.dat", c.file);
        CommandResult r = RunExeLimited({"ngpcImport", "new.dat", "a.bin", std::to_string(c.entry)});
        if (c.message.empty()) {
            EXPECT_EQ(r.exitCode, 0);
            EXPECT_EQ(fixture::DatabinDataOf(fixture::ReadFile("a.bin"), c.entry), c.file);
        } else {
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.output, c.message);
            EXPECT_EQ(fixture::ReadFile("a.bin"), before);
        }
    }
}

TEST(DatabinImport, ASecondImportWhileOneHoldsTheArchiveFails)
{
    fixture::ScratchDir("databin-lock");
    const Bytes before = BaseArchive().bytes;
    fixture::WriteFile("a.bin", before);
    fixture::WriteFile("new.dat", fixture::Filler(100, 5));
    platform::ExclusiveFile holder;
    // Held open by the test itself, so the command meets an archive that another process has
    // locked.
    ASSERT_TRUE(holder.Open("a.bin"));
    CommandResult r = RunExeLimited({"ngpcImport", "new.dat", "a.bin", "1"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.output, "ERROR!! Open databin file a.bin for writing failed.\n");
    // Released before the archive is read back and before the last import, which needs it free and
    // shows that the lock alone caused the failure.
    holder.Close();
    EXPECT_EQ(fixture::ReadFile("a.bin"), before);
    EXPECT_EQ(RunExeLimited({"ngpcImport", "new.dat", "a.bin", "1"}).exitCode, 0);
}

TEST(DatabinImport, AFailedDataWriteLeavesTheArchiveAsItWas)
{
    // The two ways to write fail differently: appending can leave a partial tail that has to be
    // cut off, while overwriting entry 3 runs over its old data, which has to be restored.
    struct Case {
        const char* what;
        std::uint32_t id;
        std::size_t newSize;
    } cases[] = {
        {"appending", 1, 2000},
        {"overwriting the last entry", 3, 20000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::ScratchDir("databin-fault");
        const Bytes before = BaseArchive().bytes;
        fixture::WriteFile("a.bin", before);
        // Data that does not compress keeps its full size, 2000 or 20000 bytes, and so cannot fit
        // into the spare room given below.
        fixture::WriteFile("new.dat", fixture::Filler(c.newSize, 77, false));
        // Room for a few more bytes than the archive has, so part of the data gets written.
        CommandResult r = RunExeLimited({"ngpcImport", "new.dat", "a.bin", std::to_string(c.id)}, before.size() + 10);
        EXPECT_EQ(r.exitCode, 1);
        // The reason is the system's, as a full disk gives "No space left on device".
        EXPECT_EQ(r.output, "Info: dat size = " + std::to_string(c.newSize) +
                                "\nERROR!! Cannot write a.bin: File too large\n\nFailed!!\n\n");
        EXPECT_EQ(fixture::ReadFile("a.bin"), before);
    }
}

TEST(DatabinArchive, EntriesBeyondFourGibibytes)
{
    fixture::ScratchDir("databin-large");
    // 4 GiB + 4096 is 4294971392. Held in 32 bits it would shrink to 4096, so a position cut short
    // on the way would lead to the wrong bytes.
    const std::uint64_t far = (std::uint64_t(4) << 30) + 4096;
    Databin archive;
    archive.entries = {{fixture::TmcEntry("far")}, {fixture::Filler(5000, 4)}};
    archive.entries[0].dataPos = far;
    archive.entries[1].dataPos = far + (std::uint64_t(1) << 30);
    fixture::DatabinLayout layout = fixture::BuildDatabin(archive);
    fixture::WriteDatabin("big.bin", layout);
    // Makes sure the file really reaches past 4 GiB; otherwise the checks below would prove
    // nothing.
    ASSERT_GT(fs::file_size("big.bin"), far);

    CommandResult r = RunExeLimited({"ngpcUnpack", "big.bin"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "Unpacked 2 entries of big.bin: 2 files written into _outData/\n");
    EXPECT_EQ(fixture::ReadFile("_outData/00000_far.TMC"), archive.entries[0].data);
    EXPECT_EQ(fixture::ReadFile("_outData/00000_far.TMCL"), archive.entries[1].data);

    // The last entry is overwritten where it lies, past 4 GiB, and the file cut to fit.
    Bytes data = fixture::Filler(300, 8);
    fixture::WriteFile("new.dat", data);
    EXPECT_EQ(RunExeLimited({"ngpcImport", "new.dat", "big.bin", "1"}).output, Success(data.size()));
    Bytes zlib = fixture::Zlib(data);
    EXPECT_EQ(fs::file_size("big.bin"), layout.dataPos[1] + zlib.size());
    DatabinArchive reread;
    Diagnostics unread;
    // Opened through the archive class as well, to check the stored position and size and not just
    // the extracted bytes.
    ASSERT_TRUE(reread.Open("big.bin", false, unread));
    EXPECT_EQ(reread.DataPosOf(reread.m_entryArr[1]), layout.dataPos[1]);
    EXPECT_EQ(reread.m_entryArr[1].m_storedSize, zlib.size());
    // Removed so that the check below cannot read the companion of the first extraction.
    fs::remove_all("_outData");
    EXPECT_EQ(RunExeLimited({"ngpcUnpack", "big.bin"}).exitCode, 0);
    EXPECT_EQ(fixture::ReadFile("_outData/00000_far.TMCL"), data);
    // The file still spans more than 5 GiB, so it is not left in the scratch folder.
    fs::remove("big.bin");
}
