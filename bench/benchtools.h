// What the command benchmarks share: the large synthetic character (10 objects of 20 subsets, 300
// bones, packed normals and tangents, half texture coordinates, byte weights, game type 5), the
// size of a file or folder, the floor of a conversion (read the input, write the output's bytes),
// and a command run in a child process for its wall time and peak memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture/character.h"

namespace bench {

// The character with about `vertices` vertices, spread evenly over its 200 subsets. Untextured, it
// carries ten 4x4 DXT1 textures; textured, four 2048x2048 ones as real models have (see
// TexturedDdsFiles), which every subset uses as its diffuse, normal, specular and ambient maps.
fixture::CharacterDesc SyntheticCharacter(std::size_t vertices, bool textured = false);

// The textured character's four DDS files, 2048x2048 without mipmaps: a DXT5 diffuse map, a DXT1
// specular map, a BC5 normal map and a BC4 ambient map, encoded by stb_dxt from a noise that
// compresses like a photograph (fractal noise of five octaves with sensor grain: the PNG of its
// decoded pixels holds 18-33% of their raw RGBA bytes). The same bytes on every run.
std::vector<fixture::Bytes> TexturedDdsFiles();

// Writes the character's TMC and companion at tmcPath from a child process, so that the caller's
// memory does not grow: a child's peak memory counts what it held of its parent's between the fork
// and the exec. False when the child fails.
bool WriteSyntheticModel(std::size_t vertices, const std::string& tmcPath, bool textured = false);

// The bytes of a file, or of every file under a folder; 0 for a path that is not there.
std::uintmax_t SizeOfTree(const std::filesystem::path& path);

// The floor of a conversion: reads every input whole, then writes `bytes` bytes of what it read to
// the output in 1 MiB writes. False when a file cannot be read or written.
bool ReadAndWrite(const std::vector<std::string>& inputs, const std::string& output, std::uintmax_t bytes);

struct ChildRun {
    double m_seconds = 0;  // wall time, from the fork to the end of the wait
    double m_cpuSeconds = 0; // user and system time of the child's threads
    long m_peakBytes = 0;  // the child's peak resident memory
    int m_exitCode = -1;   // -1 when it did not end by itself
};

// Runs a command line (argv[0] looked up on PATH) in a child process with its standard output
// sent to `stdoutPath` (/dev/null when empty); false when it cannot be started or does not exit 0.
bool RunChild(const std::vector<std::string>& args, ChildRun& run, const std::string& stdoutPath = "");

} // namespace bench
