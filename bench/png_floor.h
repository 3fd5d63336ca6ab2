#pragma once
// The floor of PNG encoding, shared by the benchmarks that compare against it: the picture's PNG
// rows prepared beforehand, then only Sub filtering and deflating them into memory with the
// encoder's zlib settings (level 7, window bits 15, memory level 8, default strategy). No
// chunks, no CRCs, no file.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "capture/dib_image.h"
#include "capture/png_rows.h"

namespace tarmikon::bench {

// The PNG rows of `image` without filter bytes, top row first: the encoder's filtered rows with
// the Sub filter undone, so the floor compresses exactly the samples the encoder compresses.
inline std::vector<uint8_t> PlainRows(const PngRowConverter& converter, int32_t height) {
    const size_t rowBytes = converter.rowBytes();
    const size_t distance = converter.filterDistance();
    std::vector<uint8_t> rows(rowBytes * height);
    std::vector<uint8_t> filtered(converter.filteredRowBytes());
    for (int32_t y = 0; y < height; ++y) {
        converter.FilterRow(y, filtered.data());
        uint8_t* row = &rows[rowBytes * y];
        for (size_t i = 0; i < rowBytes; ++i) {
            row[i] =
                static_cast<uint8_t>(filtered[1 + i] + (i >= distance ? row[i - distance] : 0));
        }
    }
    return rows;
}

// The floor's work: Sub-filters `rows` (rowBytes each, pixelBytes the filter distance) and
// deflates them into `out`, which must hold compressBound of the filtered rows. Returns the
// compressed length. Kept out of line so that a profiler (valgrind --tool=callgrind
// --toggle-collect='*SubFilterAndDeflate*') can count it apart.
[[gnu::noinline]] inline size_t SubFilterAndDeflate(const std::vector<uint8_t>& rows,
                                                    size_t rowBytes, size_t pixelBytes,
                                                    std::vector<uint8_t>& out) {
    z_stream stream{};
    if (deflateInit2(&stream, 7, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    const size_t height = rows.size() / rowBytes;
    std::vector<uint8_t> filtered(rowBytes + 1);
    filtered[0] = 1;
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* row = &rows[y * rowBytes];
        for (size_t i = 0; i < pixelBytes; ++i) {
            filtered[1 + i] = row[i];
        }
        for (size_t i = pixelBytes; i < rowBytes; ++i) {
            filtered[1 + i] = static_cast<uint8_t>(row[i] - row[i - pixelBytes]);
        }
        stream.next_in = filtered.data();
        stream.avail_in = static_cast<uInt>(filtered.size());
        if (deflate(&stream, y + 1 == height ? Z_FINISH : Z_NO_FLUSH) == Z_STREAM_ERROR ||
            stream.avail_in != 0) {
            deflateEnd(&stream);
            throw std::runtime_error("deflate failed");
        }
    }
    const size_t length = stream.total_out;
    deflateEnd(&stream);
    return length;
}

// Everything the floor needs of one picture, prepared once: its rows and the output buffer.
struct PngFloorInput {
    explicit PngFloorInput(const DibImage& image) {
        const PngRowConverter converter(image);
        rowBytes = converter.rowBytes();
        pixelBytes = converter.filterDistance();
        rows = PlainRows(converter, image.height);
        out.resize(compressBound(static_cast<uLong>(rows.size() + image.height)));
    }
    // Runs the floor once; returns the compressed length.
    size_t Run() { return SubFilterAndDeflate(rows, rowBytes, pixelBytes, out); }

    std::vector<uint8_t> rows;
    size_t rowBytes = 0;
    size_t pixelBytes = 0;
    std::vector<uint8_t> out;
};

}  // namespace tarmikon::bench
