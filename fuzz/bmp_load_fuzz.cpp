// libFuzzer harness of the BMP loader: any bytes either load to a consistent image whose rows
// the PNG conversion can read, or give BmpFormatError. Anything else (a crash, a read outside the
// buffer, another exception, an allocation beyond what the bytes justify) is a fault.

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

#include "capture/bmp_file.h"
#include "capture/png_rows.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tarmikon::DibImage image;
    try {
        image = tarmikon::LoadBmpFromMemory(std::span<const uint8_t>(data, size), "fuzz input");
    } catch (const tarmikon::BmpFormatError&) {
        return 0;
    }
    image.Validate();  // throws, and so fails the run, on an inconsistent result
    if (image.pixels.size() > size) {
        throw std::logic_error("more pixel bytes than input bytes");
    }
    const tarmikon::PngRowConverter rows(image);
    std::vector<uint8_t> row(rows.filteredRowBytes());
    for (int32_t y = 0; y < image.height; ++y) {
        rows.FilterRow(y, row.data());
    }
    return 0;
}
