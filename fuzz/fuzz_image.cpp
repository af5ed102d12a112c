// The image side of the texture loop: a PNG or JPEG file (selector bit 0 clear) or a DDS file (set)
// decoded to RGBA8 and, when it decodes to at most 128 x 128 pixels and a second part is given,
// encoded again like that part (taken as the original DDS: its format, mip count and faces) and
// the result decoded. An encoding that succeeds must decode: otherwise the target aborts.
// Input: one selector byte, then the file and the original DDS, separated by the part marker.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "harness.h"
#include "image/ddsdecode.h"
#include "image/ddsencode.h"
#include "image/ddsheader.h"
#include "image/imagedecode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const bool dds = data[0] & 1;
    auto parts = fuzz::SplitParts(data + 1, size - 1, 2);
    if (parts.empty())
        return 0;
    image::Rgba8Image picture;
    std::string error;
    const bool decoded = dds ? image::DecodeDds(parts[0].data(), parts[0].size(), picture, error)
                             : image::DecodeImage(parts[0].data(), parts[0].size(), picture, error);
    if (!decoded || parts.size() < 2 || std::uint64_t(picture.m_width) * picture.m_height > 128 * 128)
        return 0;
    image::DdsHeader header;
    if (!image::ReadDdsHeader(parts[1].data(), parts[1].size(), header, error) || header.m_faceCount > 6)
        return 0;
    const std::vector<image::Rgba8Image> faces(header.m_faceCount, picture);
    image::DdsEncodeOptions options;
    options.m_threads = 1;
    std::vector<std::uint8_t> out;
    if (!image::EncodeLikeDds(parts[1].data(), parts[1].size(), faces, options, out, error))
        return 0;
    image::Rgba8Image back;
    if (!image::DecodeDds(out.data(), out.size(), back, error) || back.m_width != picture.m_width || back.m_height != picture.m_height)
        std::abort();
    return 0;
}
