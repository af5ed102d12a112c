/*
 * Turns one fuzz input into files on disk and confines the run that uses them. One process-wide
 * folder, made on first use, backs the ScratchRun and file-writing functions; each ScratchRun
 * empties it first, so files written before that are lost. Parts are views into the input bytes,
 * which must outlive them.
 */
#include "harness.h"

#include "tmc/tmcreader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fuzz {

namespace fs = std::filesystem;

// With "AB--part--C" and room for two parts, the marker is found at 2, giving "AB", and the rest
// from 10 gives "C".
std::vector<Part> SplitParts(const std::uint8_t* data, std::size_t size, std::size_t maxParts)
{
    std::vector<Part> parts;
    std::size_t start = 0;
    std::size_t i = 0;
    // memchr finds the candidates: the fuzzer hooks each memcmp, so a compare at every byte of a
    // large input costs far more than the compare itself.
    while (parts.size() + 1 < maxParts && size >= kPartMarkerSize && i + kPartMarkerSize <= size) {
        const void* hit = std::memchr(data + i, kPartMarker[0], size - kPartMarkerSize + 1 - i);
        if (!hit)
            break;
        i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data);
        if (std::memcmp(data + i, kPartMarker, kPartMarkerSize) == 0) {
            parts.emplace_back(data + start, i - start);
            i += kPartMarkerSize;
            start = i;
        } else {
            ++i;
        }
    }
    // Added even when empty, so callers can use parts[0] unchecked.
    parts.emplace_back(data + start, size - start);
    return parts;
}

namespace {

struct Scratch {
    std::string dir;
    std::string previous;
    Scratch()
    {
        // A memory-backed folder when there is one: the tool flushes archives to disk.
        fs::path base = fs::temp_directory_path();
        if (fs::is_directory("/dev/shm") && access("/dev/shm", W_OK) == 0)
            base = "/dev/shm";
        // The process id keeps fuzzers running side by side out of each other's folders.
        fs::path p = base / ("tmckit-fuzz-" + std::to_string(getpid()));
        fs::remove_all(p);
        fs::create_directories(p);
        // The guard compares this text with getcwd, which reports a path without symbolic links,
        // so it must be canonical.
        dir = fs::canonical(p).string() + "/";
    }
    ~Scratch()
    {
        std::error_code ec;
        if (!std::getenv("TMCKIT_KEEP_SCRATCH"))
            fs::remove_all(dir, ec);
    }
};

Scratch& TheScratch()
{
    static Scratch scratch;
    return scratch;
}

} // namespace

ScratchRun::ScratchRun()
{
    Scratch& s = TheScratch();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(s.dir, ec))
        fs::remove_all(entry.path(), ec);
    char buf[4096];
    s.previous = getcwd(buf, sizeof(buf)) ? buf : "/";
    if (chdir(s.dir.c_str()) != 0)
        std::abort();
    // Armed last, once the folder is empty and is the working directory that the guard's quick
    // check expects.
    GuardArm(s.dir);
}

ScratchRun::~ScratchRun()
{
    GuardDisarm();
    if (chdir(TheScratch().previous.c_str()) != 0)
        std::abort();
}

const std::string& ScratchRun::Dir() const { return TheScratch().dir; }

void WriteScratchFile(const std::string& relPath, Part bytes)
{
    // relPath must be relative: joining an absolute path would discard the folder.
    fs::path p = fs::path(TheScratch().dir) / relPath;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

QuietStdout::QuietStdout()
{
    if (std::getenv("TMCKIT_FUZZ_VERBOSE"))
        return;
    // Text already buffered belongs to the old output, so it is flushed before descriptor 1
    // changes.
    std::fflush(stdout);
    m_saved = dup(1);
    int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, 1);
        close(null);
    }
}

QuietStdout::~QuietStdout()
{
    if (m_saved < 0)
        return;
    // The tool's buffered text must go to /dev/null before the real output returns.
    std::fflush(stdout);
    dup2(m_saved, 1);
    close(m_saved);
}

void WriteScratchModel(const std::vector<Part>& parts, std::int32_t gameType)
{
    WriteScratchFile("m.tmc", parts[0]);
    if (parts.size() > 1)
        WriteScratchFile(TmcModel::CompanionPathOf("m.tmc", gameType), parts[1]);
}

} // namespace fuzz
