#pragma once
// The PNG image object: converts a device-independent bitmap to PNG samples and writes the PNG
// file that is uploaded and kept as the dated copy.
//
// The file is always: signature, IHDR, PLTE for indexed images, the image data as IDAT chunks
// of exactly 65535 bytes (the last one 1 to 65535 bytes), IEND; no other chunk. The image data
// is every row, top to bottom, Sub-filtered, as one zlib stream made with deflate level 7,
// window bits 15, memory level 8 and the default strategy (it starts 0x78 0xDA).
//
// Encoding works row by row: each row is converted from the bitmap's layout and Sub-filtered in
// one pass into one row buffer, deflated into one output buffer of 65535 bytes, and every full
// buffer (and the rest at the end) is written as one IDAT chunk. Besides the assigned picture the
// encoder holds those two buffers, zlib's state and, for 16-bit pictures, a colour table: well
// under 1 MiB.

#include <cstdint>
#include <filesystem>
#include <string>

#include "capture/dib_image.h"
#include "capture/image_file_error.h"

namespace tarmikon {

class PngImage {
  public:
    static constexpr uint32_t kIdatLength = 65535;  // data bytes of every IDAT but the last

    PngImage() = default;
    PngImage(const PngImage&) = delete;
    PngImage& operator=(const PngImage&) = delete;

    // Replaces the picture with a copy of `bitmap`'s pixels (the bitmap is not changed):
    // 16, 24 and 32 bits per pixel become 8-bit RGB truecolour (a 32-bit pixel's fourth byte is
    // dropped; 5- and 6-bit channels are widened by bit replication, as Windows converts a
    // bitmap to 24 bits); 1, 4 and 8 bits become indexed colour of the same depth with a
    // palette of 2^depth entries (the colour table, padded with black).
    // Throws std::invalid_argument for an inconsistent bitmap (see DibImage::Validate).
    void Assign(const DibImage& bitmap);
    // The same, taking the bitmap's pixels instead of copying them: no second copy of the
    // picture is made, and `bitmap` is left empty.
    void Assign(DibImage&& bitmap);

    // Creates or truncates `path` and writes the complete PNG file. Every call writes the same
    // bytes; a call after a successful one copies the file written then (checking what it reads)
    // instead of compressing the picture again. Throws ImageFileError naming the file when it
    // cannot be created or written (a partly written file is removed), std::logic_error when no
    // picture is assigned.
    void SaveToFile(const std::filesystem::path& path);

    // Image header values of the assigned picture (0 before the first Assign).
    uint32_t width() const { return static_cast<uint32_t>(bitmap_.width); }
    uint32_t height() const { return static_cast<uint32_t>(bitmap_.height); }
    int bitDepth() const;
    int colorType() const;  // 2 truecolour, 3 indexed

  private:
    void Encode(const std::filesystem::path& path);
    bool CopyLastFile(const std::filesystem::path& path);

    DibImage bitmap_;  // the picture as assigned: rows are converted while they are encoded
    bool assigned_ = false;

    // The last file written by Encode and what it held, for copying it on the next save.
    std::filesystem::path lastPath_;
    uint64_t lastSize_ = 0;
    uint32_t lastCrc_ = 0;
};

}  // namespace tarmikon
