#pragma once
// Helpers of the picture tests: a scratch folder, whole files, deterministic pixel content, and
// the PNG facts computed here from the definitions, without the encoder's code.

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture/dib_image.h"

namespace tarmikon::testing {

// A fresh folder of its own under the system's temporary folder, removed at the end.
class ScratchDir {
  public:
    explicit ScratchDir(const std::string& tag) {
        std::random_device entropy;
        path_ = std::filesystem::temp_directory_path() /
                ("tarmikon-" + tag + "-" + std::to_string(entropy()) + std::to_string(entropy()));
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string File(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

// The same bytes on every platform for one seed (mt19937's output is fixed by the standard).
inline void FillRandom(uint8_t* data, size_t size, uint32_t seed) {
    std::mt19937 generator(seed);
    for (size_t i = 0; i < size; ++i) {
        data[i] = static_cast<uint8_t>(generator() >> 24);
    }
}

// An image of the given depth with random pixel bytes (padding included) and, for indexed
// depths, a random palette of `paletteSize` entries (0: 2^depth).
inline DibImage RandomImage(int32_t width, int32_t height, uint16_t bitsPerPixel, uint32_t seed,
                            size_t paletteSize = 0) {
    DibImage image = DibImage::Create(width, height, bitsPerPixel);
    FillRandom(image.pixels.data(), image.pixels.size(), seed);
    if (bitsPerPixel <= 8) {
        image.palette.resize(paletteSize != 0 ? paletteSize : image.palette.size());
        std::mt19937 generator(seed + 1);
        for (auto& entry : image.palette) {
            entry = generator() & 0x00FFFFFF;
        }
    }
    return image;
}

// One colour channel scaled to 8 bits: a channel of 8 bits or more keeps its top 8 bits; a
// narrower one has its bits repeated from the top of the byte down.
inline uint8_t ReferenceChannel(uint32_t pixel, uint32_t mask) {
    int low = 0;
    while (((mask >> low) & 1) == 0) {
        ++low;
    }
    int bits = 0;
    while (low + bits < 32 && ((mask >> (low + bits)) & 1) != 0) {
        ++bits;
    }
    const uint32_t value = (pixel & mask) >> low;
    if (bits >= 8) {
        return static_cast<uint8_t>(value >> (bits - 8));
    }
    uint32_t result = 0;
    for (int filled = 0; filled < 8; filled += bits) {
        result = (result << bits) | value;
    }
    const int filledBits = ((8 + bits - 1) / bits) * bits;
    return static_cast<uint8_t>(result >> (filledBits - 8));
}

// The PNG rows of `image`, top row first, without filter bytes: RGB triples or packed indices.
inline std::vector<std::vector<uint8_t>> ReferenceRows(const DibImage& image) {
    const size_t stride = ((static_cast<size_t>(image.width) * image.bitsPerPixel + 31) / 32) * 4;
    std::vector<std::vector<uint8_t>> rows;
    for (int32_t y = 0; y < image.height; ++y) {
        const uint8_t* stored = image.pixels.data() + (image.height - 1 - y) * stride;
        std::vector<uint8_t> row;
        if (image.bitsPerPixel <= 8) {
            row.assign(stored, stored + (image.width * image.bitsPerPixel + 7) / 8);
        }
        for (int32_t x = 0; x < image.width && image.bitsPerPixel > 8; ++x) {
            if (image.bitsPerPixel == 24) {
                row.insert(row.end(), {stored[3 * x + 2], stored[3 * x + 1], stored[3 * x]});
                continue;
            }
            const size_t bytes = image.bitsPerPixel / 8;
            uint32_t pixel = 0;
            for (size_t b = 0; b < bytes; ++b) {
                pixel |= static_cast<uint32_t>(stored[bytes * x + b]) << (8 * b);
            }
            row.insert(row.end(), {ReferenceChannel(pixel, image.redMask),
                                   ReferenceChannel(pixel, image.greenMask),
                                   ReferenceChannel(pixel, image.blueMask)});
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// The rows as the image data before compression: each row Sub-filtered with a distance of
// `pixelBytes` and preceded by its filter-type byte 1.
inline std::vector<uint8_t> SubFiltered(const std::vector<std::vector<uint8_t>>& rows,
                                        size_t pixelBytes) {
    std::vector<uint8_t> data;
    for (const auto& row : rows) {
        data.push_back(1);
        for (size_t i = 0; i < row.size(); ++i) {
            data.push_back(
                static_cast<uint8_t>(row[i] - (i >= pixelBytes ? row[i - pixelBytes] : 0)));
        }
    }
    return data;
}

// The samples of one row of image data (filter-type byte 1, then the Sub-filtered samples): the
// filter undone, the filter-type byte dropped.
inline std::vector<uint8_t> UnfilterSub(const uint8_t* filteredRow, size_t rowBytes,
                                        size_t pixelBytes) {
    if (filteredRow[0] != 1) {
        throw std::runtime_error("a row without the Sub filter type");
    }
    std::vector<uint8_t> row(filteredRow + 1, filteredRow + 1 + rowBytes);
    for (size_t i = pixelBytes; i < rowBytes; ++i) {
        row[i] = static_cast<uint8_t>(row[i] + row[i - pixelBytes]);
    }
    return row;
}

// One zlib stream of `data`: level 7, window bits 15, memory level 8, default strategy.
inline std::vector<uint8_t> ZlibCompress(const std::vector<uint8_t>& data) {
    z_stream stream{};
    if (deflateInit2(&stream, 7, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    std::vector<uint8_t> out(deflateBound(&stream, static_cast<uLong>(data.size())));
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) {
        throw std::runtime_error("deflate did not finish");
    }
    return out;
}

inline std::vector<uint8_t> ZlibInflate(const std::vector<uint8_t>& data) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        throw std::runtime_error("inflateInit failed");
    }
    std::vector<uint8_t> out;
    std::vector<uint8_t> buffer(65536);
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = buffer.data();
        stream.avail_out = static_cast<uInt>(buffer.size());
        result = inflate(&stream, Z_NO_FLUSH);
        out.insert(out.end(), buffer.data(), stream.next_out);
    }
    inflateEnd(&stream);
    if (result != Z_STREAM_END) {
        throw std::runtime_error("the image data are not one complete zlib stream");
    }
    return out;
}

struct PngChunk {
    std::string type;
    std::vector<uint8_t> data;
    bool crcMatches = false;
};

inline uint32_t BigEndian32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// The chunks of a PNG file; throws unless it starts with the signature and ends with a whole
// chunk.
inline std::vector<PngChunk> ParsePng(const std::vector<uint8_t>& file) {
    static const uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    if (file.size() < 8 || !std::equal(kSignature, kSignature + 8, file.begin())) {
        throw std::runtime_error("no PNG signature");
    }
    std::vector<PngChunk> chunks;
    size_t at = 8;
    while (at < file.size()) {
        if (file.size() - at < 12) {
            throw std::runtime_error("truncated chunk header");
        }
        const uint32_t length = BigEndian32(&file[at]);
        if (file.size() - at - 12 < length) {
            throw std::runtime_error("truncated chunk");
        }
        PngChunk chunk;
        chunk.type.assign(reinterpret_cast<const char*>(&file[at + 4]), 4);
        chunk.data.assign(file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                          file.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        const uint32_t crc = static_cast<uint32_t>(crc32(0, &file[at + 4], 4 + length));
        chunk.crcMatches = crc == BigEndian32(&file[at + 8 + length]);
        chunks.push_back(std::move(chunk));
        at += 12 + length;
    }
    return chunks;
}

}  // namespace tarmikon::testing
