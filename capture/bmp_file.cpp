/*
 * Reads and writes uncompressed Windows bitmaps as DibImage objects, whose pixel rows are kept
 * bottom-up. Both loaders pass the first bytes to ParseHeaders, which checks each size and offset
 * and returns a BmpLayout: the image without its pixels, plus where those lie. The loaders then
 * allocate the pixels, fill them, and reverse the rows of a top-down picture. SaveBmp goes the
 * other way, with a 40-byte info header and bottom-up rows. A malformed bitmap throws
 * BmpFormatError; a failed read or write throws FileError.
 */
#include "capture/bmp_file.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "capture/c_file.h"

namespace tarmikon {

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;      // BITMAPINFOHEADER
constexpr size_t kMaskBytes = 12;           // red, green, blue masks after a BITMAPINFOHEADER
constexpr size_t kLargestInfoHeader = 124;  // BITMAPV5HEADER
// Every byte the headers, masks and a full colour table can take.
constexpr size_t kMaxHeaderBytes = kFileHeaderSize + kLargestInfoHeader + kMaskBytes + 256 * 4;

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitFields = 3;

uint16_t Read16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t Read32(const uint8_t* p) {
    // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void Put16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t value) {
    // Low byte first, whatever the host's byte order: 54 (0x36) becomes 36 00 00 00.
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

// Being noreturn, it lets the checks in ParseHeaders carry on without an else, and its switch
// cases end without a break.
[[noreturn]] void Malformed(const std::string& name, const std::string& fault) {
    throw BmpFormatError(name, "Bitmap file \"" + name + "\": " + fault);
}

// Names a compression only for the error message. The null for other values makes the caller print
// the number instead.
const char* CompressionName(uint32_t compression) {
    switch (compression) {
        case 1:
            return "RLE8";
        case 2:
            return "RLE4";
        case 4:
            return "JPEG";
        case 5:
            return "PNG";
        case 6:
            return "alpha bit-field";
        default:
            return nullptr;
    }
}

// Where the pixels of a bitmap lie and how they are stored.
struct BmpLayout {
    DibImage image;  // everything but the pixels
    // Set when the stored height is negative: the first row in the file is then the top one.
    bool topDown = false;
    // Counted from the start of the file, not from the end of the headers.
    uint64_t pixelOffset = 0;
    uint64_t pixelBytes = 0;  // stride * height
};

// Reads the headers from `head`, the first bytes of a file of `fileSize` bytes (all of them,
// or at least kMaxHeaderBytes). Checks that the pixel data lie inside the file before anything
// the size of the picture is allocated.
BmpLayout ParseHeaders(std::span<const uint8_t> head, uint64_t fileSize, const std::string& name) {
    // 18 bytes are needed to read the signature, the pixel offset at 10 and the info header's size
    // at 14.
    if (fileSize < kFileHeaderSize + 4 || head.size() < kFileHeaderSize + 4) {
        Malformed(name,
                  "the file is too short for a bitmap (" + std::to_string(fileSize) + " bytes)");
    }
    if (head[0] != 'B' || head[1] != 'M') {
        Malformed(name, "not a bitmap (no \"BM\" signature)");
    }
    const uint64_t pixelOffset = Read32(&head[10]);
    const uint32_t headerSize = Read32(&head[14]);
    // The accepted headers all begin with the same 40 bytes, so the fixed field positions below
    // hold for each of them.
    switch (headerSize) {
        case 40:   // BITMAPINFOHEADER
        case 52:   // with the three colour masks
        case 56:   // with the alpha mask too
        case 108:  // BITMAPV4HEADER
        case 124:  // BITMAPV5HEADER
            break;
        case 12:
            Malformed(name, "OS/2 1.x bitmap headers are not supported");
        case 64:
            Malformed(name, "OS/2 2.x bitmap headers are not supported");
        default:
            Malformed(name, "unknown bitmap header size " + std::to_string(headerSize));
    }
    // From here on, at least 40 bytes from info are readable, which covers the last field read, at
    // info + 32.
    if (head.size() < kFileHeaderSize + headerSize) {
        Malformed(name, "the bitmap header is truncated");
    }
    const uint8_t* info = &head[kFileHeaderSize];
    const auto width = static_cast<int32_t>(Read32(info + 4));
    const auto storedHeight = static_cast<int32_t>(Read32(info + 8));
    const uint16_t planes = Read16(info + 12);
    const uint16_t bitsPerPixel = Read16(info + 14);
    const uint32_t compression = Read32(info + 16);
    const uint32_t colorsUsed = Read32(info + 32);

    if (width <= 0) {
        Malformed(name, "width " + std::to_string(width) + " is not positive");
    }
    // The smallest int32_t has no positive counterpart, so negating it below would overflow.
    if (storedHeight == 0 || storedHeight == std::numeric_limits<int32_t>::min()) {
        Malformed(name, "height " + std::to_string(storedHeight) + " is not valid");
    }
    if (planes != 1) {
        Malformed(name, std::to_string(planes) + " colour planes (must be 1)");
    }
    if (!IsSupportedDepth(bitsPerPixel)) {
        Malformed(name, std::to_string(bitsPerPixel) + " bits per pixel are not supported");
    }
    if (compression != kBiRgb && compression != kBiBitFields) {
        const char* kind = CompressionName(compression);
        Malformed(name, kind != nullptr ? std::string(kind) + " compression is not supported"
                                        : "unknown compression " + std::to_string(compression));
    }
    if (compression == kBiBitFields && bitsPerPixel != 16 && bitsPerPixel != 32) {
        Malformed(name, "colour masks with " + std::to_string(bitsPerPixel) +
                            " bits per pixel (only 16 and 32 have them)");
    }

    BmpLayout layout;
    DibImage& image = layout.image;
    image.width = width;
    image.height = storedHeight < 0 ? -storedHeight : storedHeight;
    image.bitsPerPixel = bitsPerPixel;
    layout.topDown = storedHeight < 0;
    // These masks stand unless the file brings its own, which overwrite them below.
    image.SetDefaultMasks();

    size_t tableStart = kFileHeaderSize + headerSize;
    if (compression == kBiBitFields) {
        // Byte 54 holds the masks in either case: straight after a 40-byte header, or as fields
        // inside a longer one. Only the first case moves the colour table, to 54 + 12 = 66; with a
        // 108-byte header it stays at 122.
        size_t maskStart = kFileHeaderSize + kInfoHeaderSize;
        if (headerSize == kInfoHeaderSize) {
            tableStart += kMaskBytes;  // the masks follow the header
        }
        if (head.size() < maskStart + kMaskBytes) {
            Malformed(name, "the colour masks are truncated");
        }
        image.redMask = Read32(&head[maskStart]);
        image.greenMask = Read32(&head[maskStart + 4]);
        image.blueMask = Read32(&head[maskStart + 8]);
    }

    size_t headersEnd = tableStart;
    if (bitsPerPixel <= 8) {
        const uint32_t maxColors = 1u << bitsPerPixel;
        // Zero means a full table: at 8 bits per pixel 256 entries, so after a 40-byte header the
        // headers end at 54 + 1024 = 1078. Above 8 bits the count is ignored and no palette is
        // read.
        const uint32_t colors = colorsUsed == 0 ? maxColors : colorsUsed;
        if (colors > maxColors) {
            Malformed(name, "a colour table of " + std::to_string(colorsUsed) +
                                " entries is too large for " + std::to_string(bitsPerPixel) +
                                " bits per pixel");
        }
        headersEnd = tableStart + size_t{4} * colors;
        if (head.size() < headersEnd) {
            Malformed(name, "the colour table is truncated");
        }
        image.palette.resize(colors);
        for (uint32_t i = 0; i < colors; ++i) {
            image.palette[i] = Read32(&head[tableStart + 4 * size_t{i}]) & 0x00FFFFFF;
        }
    }

    // A gap between headers and pixels is accepted, an overlap is not.
    if (pixelOffset < headersEnd) {
        Malformed(name, "the pixel data offset " + std::to_string(pixelOffset) +
                            " lies inside the headers");
    }
    if (pixelOffset > fileSize) {
        Malformed(name, "the pixel data offset " + std::to_string(pixelOffset) +
                            " is outside the file (" + std::to_string(fileSize) + " bytes)");
    }
    // stride fits 64 bits for any width; the height check divides instead of multiplying.
    const uint64_t stride = ((static_cast<uint64_t>(width) * bitsPerPixel + 31) / 32) * 4;
    // Cannot wrap below zero, as the offset was just found to be no larger than the file.
    const uint64_t available = fileSize - pixelOffset;
    // Three pixels at 24 bits take 9 bytes, padded to a stride of 12. With 23 bytes available, 23
    // / 12 = 1 whole row, so a height of 2 is refused. Passing this also bounds pixelBytes by the
    // file's size, so the product below cannot overflow.
    if (static_cast<uint64_t>(image.height) > available / stride) {
        Malformed(name, "the pixel data are truncated: " + std::to_string(image.height) +
                            " rows of " + std::to_string(stride) + " bytes at offset " +
                            std::to_string(pixelOffset) + ", the file has " +
                            std::to_string(fileSize) + " bytes");
    }
    layout.pixelOffset = pixelOffset;
    layout.pixelBytes = stride * static_cast<uint64_t>(image.height);

    if ((bitsPerPixel == 16 || bitsPerPixel == 32) && !image.masksValid()) {
        Malformed(name, "the colour masks are not three separate runs of bits within " +
                            std::to_string(bitsPerPixel) + " bits");
    }
    return layout;
}

}  // namespace

// The whole buffer serves as both head and file, so the offsets checked by ParseHeaders apply
// directly to bytes. The name is used only in error messages.
DibImage LoadBmpFromMemory(std::span<const uint8_t> bytes, const std::string& name) {
    BmpLayout layout = ParseHeaders(bytes, bytes.size(), name);
    DibImage image = std::move(layout.image);
    const size_t stride = image.stride();
    image.pixels.resize(static_cast<size_t>(layout.pixelBytes));
    const uint8_t* source = bytes.data() + layout.pixelOffset;
    if (!layout.topDown) {
        std::copy_n(source, image.pixels.size(), image.pixels.begin());
    } else {
        // Row y of the file is the y-th from the top, so each one is copied to its own place in
        // the bottom-up buffer.
        for (int32_t y = 0; y < image.height; ++y) {
            std::copy_n(source + static_cast<size_t>(y) * stride, stride, image.rowFromTop(y));
        }
    }
    return image;
}

// Reads at most kMaxHeaderBytes (1174) first, and allocates the pixels only once the headers agree
// with the file's length.
DibImage LoadBmp(const std::filesystem::path& path) {
    UniqueCFile file = OpenFile(path, "rb", "open");
    // Cleared so that a stale value is not reported as the cause; if the failing call sets none,
    // EIO stands in.
    errno = 0;
    const int64_t length = FileLength(file.get());
    if (length < 0) {
        throw FileError("read", path, errno != 0 ? errno : EIO);
    }
    std::vector<uint8_t> head(
        static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(length), kMaxHeaderBytes)));
    // A file shorter than the buffer's limit gives a smaller head, even an empty one, which
    // ParseHeaders then rejects as too short.
    if (std::fread(head.data(), 1, head.size(), file.get()) != head.size()) {
        throw FileError("read", path, errno != 0 ? errno : EIO);
    }
    BmpLayout layout = ParseHeaders(head, static_cast<uint64_t>(length), PathText(path));
    DibImage image = std::move(layout.image);
    image.pixels.resize(static_cast<size_t>(layout.pixelBytes));
    errno = 0;
    if (!SeekFile(file.get(), static_cast<int64_t>(layout.pixelOffset))) {
        throw FileError("read", path, errno != 0 ? errno : EIO);
    }
    if (std::fread(image.pixels.data(), 1, image.pixels.size(), file.get()) !=
        image.pixels.size()) {
        // A short count without the error flag means the end of the file came early, so it is
        // reported as a format fault rather than a read error.
        if (std::ferror(file.get())) {
            throw FileError("read", path, errno != 0 ? errno : EIO);
        }
        Malformed(PathText(path),
                  "the pixel data are truncated (the file became shorter while read)");
    }
    if (layout.topDown) {
        const size_t stride = image.stride();
        // Reverses the rows in place, without a second buffer. Of 5 rows, 0 swaps with 4 and 1
        // with 3, and the middle one stays.
        for (int32_t top = 0, bottom = image.height - 1; top < bottom; ++top, --bottom) {
            std::swap_ranges(image.rowFromTop(top), image.rowFromTop(top) + stride,
                             image.rowFromTop(bottom));
        }
    }
    return image;
}

void SaveBmp(const DibImage& image, const std::filesystem::path& path) {
    // This and the size check come before the file is opened, since opening with "wb" would
    // already empty an existing file.
    image.Validate();
    const bool bitFields = image.hasCustomMasks();
    const size_t paletteEntries = image.bitsPerPixel <= 8 ? image.palette.size() : 0;
    const size_t headerBytes =
        kFileHeaderSize + kInfoHeaderSize + (bitFields ? kMaskBytes : 0) + 4 * paletteEntries;
    const uint64_t pixelBytes = static_cast<uint64_t>(image.stride()) * image.height;
    // The file size field has 32 bits. Taking the headers from the limit avoids a sum that could
    // wrap. A 2x2 picture at 24 bits has 54 header bytes and 2 rows of 8, so 70 in all.
    if (pixelBytes > std::numeric_limits<uint32_t>::max() - headerBytes) {
        throw std::invalid_argument("bitmap: " + std::to_string(image.width) + "x" +
                                    std::to_string(image.height) +
                                    " pixels are too large for a BMP file");
    }

    std::vector<uint8_t> header;
    header.reserve(headerBytes);
    header.push_back('B');
    header.push_back('M');
    Put32(header, static_cast<uint32_t>(headerBytes + pixelBytes));  // file size
    Put32(header, 0);                                                // reserved
    Put32(header, static_cast<uint32_t>(headerBytes));               // pixel data offset
    Put32(header, kInfoHeaderSize);
    Put32(header, static_cast<uint32_t>(image.width));
    Put32(header, static_cast<uint32_t>(image.height));  // positive: bottom-up
    Put16(header, 1);                                    // planes
    Put16(header, image.bitsPerPixel);
    Put32(header, bitFields ? kBiBitFields : kBiRgb);
    Put32(header, static_cast<uint32_t>(pixelBytes));
    Put32(header, 0);  // horizontal pixels per metre
    Put32(header, 0);  // vertical pixels per metre
    // The exact entry count, from which ParseHeaders works out the table's length on reading; 0
    // above 8 bits, where no table is written.
    Put32(header, static_cast<uint32_t>(paletteEntries));
    Put32(header, 0);  // important colours: all
    if (bitFields) {
        Put32(header, image.redMask);
        Put32(header, image.greenMask);
        Put32(header, image.blueMask);
    }
    for (size_t i = 0; i < paletteEntries; ++i) {
        Put32(header, image.palette[i] & 0x00FFFFFF);  // an RGBQUAD: blue, green, red, 0
    }

    UniqueCFile file = OpenFile(path, "wb", "create");
    errno = 0;
    // The pixels are written only if the header was, so errno still belongs to the first failure.
    bool written = std::fwrite(header.data(), 1, header.size(), file.get()) == header.size() &&
                   std::fwrite(image.pixels.data(), 1, static_cast<size_t>(pixelBytes),
                               file.get()) == pixelBytes;
    int error = errno;
    if (written) {
        // Closing counts as part of writing, because buffered bytes may reach the disk only then
        // and fail there.
        written = CloseWrittenFile(file);
        error = errno;
    }
    if (!written) {
        // The file is closed before removal, as Windows normally refuses to delete an open one.
        // The error was saved earlier because both steps may change errno. No partial bitmap is
        // meant to remain at the path.
        file.reset();
        RemoveFileQuietly(path);
        throw FileError("write", path, error != 0 ? error : EIO);
    }
}

}  // namespace tarmikon
