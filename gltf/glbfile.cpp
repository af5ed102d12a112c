// The GLB container: a 12-byte header ("glTF", version 2, the file's length), the JSON chunk
// padded with spaces to a multiple of 4 bytes, and the binary chunk (left out when empty) padded
// with zeros. It is written through ReplaceFile's temporary file and renamed over the target once
// complete.
#include <cstring>

#include "base/replacefile.h"
#include "gltf/glbparts.h"

namespace gltf {

namespace {

constexpr std::uint32_t kMagic = 0x46546C67;     // "glTF"
constexpr std::uint32_t kJsonChunk = 0x4E4F534A; // "JSON"
constexpr std::uint32_t kBinChunk = 0x004E4942;  // "BIN\0"

class GlbStream {
public:
    explicit GlbStream(ReplacementFile& file) : m_file(file) {}
    void Write(const void* data, std::size_t size)
    {
        if (!m_file.Write(data, size))
            m_failed = true;
    }
    void U32(std::uint32_t v)
    {
        const std::uint8_t b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
        Write(b, 4);
    }
    void Pad(std::size_t size, char with)
    {
        const char bytes[3] = {with, with, with};
        Write(bytes, Padded4(size) - size);
    }
    bool Failed() const { return m_failed; }

private:
    ReplacementFile& m_file;
    bool m_failed = false;
};

bool WriteContainer(ReplacementFile& file, const std::string& json, const std::vector<BinPart>& parts, std::string& error)
{
    std::uint64_t bin = 0;
    for (const BinPart& p : parts)
        bin += Padded4(p.m_size);
    const std::uint64_t total = 12 + 8 + Padded4(json.size()) + (bin ? 8 + bin : 0);
    if (total > 0xFFFFFFFFu) {
        error = "the GLB would be larger than 4 GiB, the most its header can hold";
        return false;
    }
    GlbStream out(file);
    out.U32(kMagic);
    out.U32(2);
    out.U32(static_cast<std::uint32_t>(total));
    out.U32(static_cast<std::uint32_t>(Padded4(json.size())));
    out.U32(kJsonChunk);
    out.Write(json.data(), json.size());
    out.Pad(json.size(), ' ');
    if (bin) {
        out.U32(static_cast<std::uint32_t>(bin));
        out.U32(kBinChunk);
        for (const BinPart& p : parts) {
            out.Write(p.m_data, p.m_size);
            out.Pad(p.m_size, '\0');
        }
    }
    return !out.Failed();
}

} // namespace

bool WriteGlbContainer(const std::string& path, const std::string& json, const std::vector<BinPart>& parts,
                  std::string& error)
{
    ReplacementFile file(NameCoding::kUtf8);
    if (!file.Open(path)) {
        error = file.Error();
        return false;
    }
    if (!WriteContainer(file, json, parts, error)) {
        if (error.empty())
            error = file.Error();
        return false;
    }
    if (!file.Commit()) {
        error = file.Error();
        return false;
    }
    return true;
}

} // namespace gltf
