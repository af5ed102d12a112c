/*
 * Chains the two codecs: a picture's decoded pixels go to the DDS encoder as its single image, and
 * the first failure ends the call with its reason.
 */
#include "image/imagetexture.h"

#include <algorithm>
#include <cctype>

#include "image/imagedecode.h"

namespace image {

bool IsImageFileName(const std::string& name)
{
    std::string lower = name;
    // The unsigned char parameter matters: std::tolower is undefined for negative values other
    // than EOF.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const char* ext : {".png", ".jpg", ".jpeg"}) {
        const std::string e = ext;
        // Strictly longer, so a bare ".png" with no stem is not an image name.
        if (lower.size() > e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0)
            return true;
    }
    return false;
}

bool EncodeImageLikeDds(const std::uint8_t* imageFile, std::size_t imageSize, const std::uint8_t* originalDds,
                        std::size_t originalSize, const DdsEncodeOptions& options, std::vector<std::uint8_t>& out,
                        std::string& error)
{
    out.clear();
    Rgba8Image image;
    if (!DecodeImage(imageFile, imageSize, image, error))
        return false;
    return EncodeLikeDds(originalDds, originalSize, {std::move(image)}, options, out, error);
}

} // namespace image
