#pragma once
// Checks that uploaded bytes are a PNG image that decodes completely, as an image host would
// before it keeps a picture.

#include <cstdint>
#include <string>
#include <string_view>

namespace tarmikon::standin {

struct PngCheck {
    bool ok = false;
    std::string error;  // why not, when !ok
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Decodes every row (all passes of an interlaced image) and the chunks up to IEND with libpng,
// CRCs checked: a file whose image data is shorter than its header's size, or is damaged, fails.
PngCheck CheckPng(std::string_view bytes);

}  // namespace tarmikon::standin
