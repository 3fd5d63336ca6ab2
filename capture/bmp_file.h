#pragma once
// Windows bitmap files (BMP): the hand-off bitmap `temp~bmp.tk` between capture and upload.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "capture/dib_image.h"
#include "capture/image_file_error.h"

namespace tarmikon {

// Reads a BMP file.
// Reads 1, 4, 8, 16, 24 and 32 bits per pixel, uncompressed (BI_RGB) or, for 16 and 32 bits,
// with colour masks (BI_BITFIELDS, also as the 52- and 56-byte info headers), stored bottom-up
// or top-down, with a BITMAPINFOHEADER or a larger (V4, V5) header. The result is bottom-up.
// Throws ImageFileError when the file cannot be read, BmpFormatError when it is malformed or of
// a kind not read (RLE, JPEG or PNG compression, OS/2 headers, ...).
DibImage LoadBmp(const std::filesystem::path& path);

// The same from the bytes of a file in memory; `name` is the file name used in error messages.
DibImage LoadBmpFromMemory(std::span<const uint8_t> bytes, const std::string& name = "memory");

// Writes `image` as a bottom-up BMP file with a BITMAPINFOHEADER (BI_BITFIELDS with the three
// masks when they differ from the depth's defaults), creating or truncating the file.
// Throws std::invalid_argument for an image that is not consistent (size, depth, pixel bytes,
// palette), ImageFileError when the file cannot be written.
void SaveBmp(const DibImage& image, const std::filesystem::path& path);

}  // namespace tarmikon
