// Shared pieces of the fuzz targets: splitting one input into several files, and a scratch
// folder that each input runs in. Every write the tool makes while an input runs is checked to
// stay inside the scratch folder (see guard.cpp); a write anywhere else aborts as a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace fuzz {

using Part = std::span<const std::uint8_t>;

// Inputs that hold several files separate them with this 8-byte marker.
inline constexpr char kPartMarker[] = "--part--";
inline constexpr std::size_t kPartMarkerSize = 8;

// Splits at the marker, into at most `maxParts` parts (the last part keeps any further markers).
std::vector<Part> SplitParts(const std::uint8_t* data, std::size_t size, std::size_t maxParts);
// Joins files with the marker: the inverse of SplitParts, used to write seeds.
inline std::vector<std::uint8_t> JoinParts(const std::vector<std::vector<std::uint8_t>>& parts)
{
    std::vector<std::uint8_t> out;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k)
            out.insert(out.end(), kPartMarker, kPartMarker + kPartMarkerSize);
        out.insert(out.end(), parts[k].begin(), parts[k].end());
    }
    return out;
}

// One input's run: empties the scratch folder, makes it the working directory and arms the
// write guard; the destructor disarms the guard and returns to the previous working directory.
class ScratchRun {
public:
    ScratchRun();
    ~ScratchRun();
    ScratchRun(const ScratchRun&) = delete;
    ScratchRun& operator=(const ScratchRun&) = delete;
    // The scratch folder, with a trailing '/'.
    const std::string& Dir() const;
};

// Writes a file inside the scratch folder (relative path), creating its parent folders.
void WriteScratchFile(const std::string& relPath, Part bytes);

// Writes part 0 as "m.tmc" and, when present, part 1 as its companion for the game type.
void WriteScratchModel(const std::vector<Part>& parts, std::int32_t gameType);

// Sends the tool's standard output to /dev/null for the life of the object (the tool prints a
// line per problem, which would drown the fuzzer's own output); TMCKIT_FUZZ_VERBOSE keeps it.
class QuietStdout {
public:
    QuietStdout();
    ~QuietStdout();

private:
    int m_saved = -1;
};

// The write guard (guard.cpp).
void GuardArm(const std::string& root);
void GuardDisarm();

} // namespace fuzz
