#include "capture/png_image.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include "capture/c_file.h"
#include "capture/png_rows.h"

namespace tarmikon {

namespace {

// The encoder's fixed settings.
constexpr int kCompressionLevel = 7;
constexpr int kWindowBits = 15;
constexpr int kMemLevel = 8;

uint32_t ReadBigEndian32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
           static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

// Receives libpng's output, keeps it to the file layout and writes it to the file, counting
// its length and CRC-32 for copying it later. libpng 1.6 writes a smaller zlib window size
// into the stream header when the image data is shorter than 16 KiB (it compresses with that
// smaller window, which for data that short gives the same deflate data as a 32 KiB window).
// The header is set back to window bits 15, so every file's image data starts 0x78 0xDA, and the
// CRC of that chunk is computed anew (every chunk's CRC is computed here).
class PngOutput {
  public:
    explicit PngOutput(std::FILE* file) : file_(file) {}

    // False when the file could not be written (errno tells why).
    bool Write(const uint8_t* data, size_t size) {
        while (size > 0) {
            size_t used = 0;
            switch (part_) {
                case Part::Signature:
                    used = std::min(size, left_);
                    if (!Emit(data, used)) {
                        return false;
                    }
                    left_ -= used;
                    if (left_ == 0) {
                        StartPart(Part::Header, 8);
                    }
                    break;
                case Part::Header:
                    used = std::min(size, left_);
                    std::memcpy(header_ + (8 - left_), data, used);
                    left_ -= used;
                    if (left_ == 0 && !StartChunk()) {
                        return false;
                    }
                    break;
                case Part::Data:
                    if (zlibHeaderLeft_ > 0) {
                        used = std::min(size, zlibHeaderLeft_);
                        std::memcpy(zlibHeader_ + (2 - zlibHeaderLeft_), data, used);
                        zlibHeaderLeft_ -= used;
                        if (zlibHeaderLeft_ == 0) {
                            RestoreWindowBits();
                            if (!EmitChunkData(zlibHeader_, 2)) {
                                return false;
                            }
                        }
                    } else {
                        used = std::min(size, left_);
                        if (!EmitChunkData(data, used)) {
                            return false;
                        }
                    }
                    left_ -= used;
                    if (left_ == 0) {
                        StartPart(Part::Crc, 4);
                    }
                    break;
                case Part::Crc:  // libpng's CRC is replaced by the one computed here
                    used = std::min(size, left_);
                    left_ -= used;
                    if (left_ == 0) {
                        const uint8_t crc[4] = {static_cast<uint8_t>(chunkCrc_ >> 24),
                                                static_cast<uint8_t>(chunkCrc_ >> 16),
                                                static_cast<uint8_t>(chunkCrc_ >> 8),
                                                static_cast<uint8_t>(chunkCrc_)};
                        if (!Emit(crc, 4)) {
                            return false;
                        }
                        StartPart(Part::Header, 8);
                    }
                    break;
            }
            data += used;
            size -= used;
        }
        return true;
    }

    uint64_t length() const { return length_; }
    uint32_t crc() const { return fileCrc_; }

  private:
    enum class Part { Signature, Header, Data, Crc };

    void StartPart(Part part, size_t length) {
        part_ = part;
        left_ = length;
    }

    bool StartChunk() {
        const uint32_t length = ReadBigEndian32(header_);
        const bool idat = std::memcmp(header_ + 4, "IDAT", 4) == 0;
        chunkCrc_ = crc32(0, header_ + 4, 4);
        zlibHeaderLeft_ = 0;
        if (idat && length > 0 && !sawImageData_) {
            sawImageData_ = true;
            zlibHeaderLeft_ = std::min<size_t>(length, 2);
        }
        if (!Emit(header_, 8)) {
            return false;
        }
        if (length > 0) {
            StartPart(Part::Data, length);
        } else {
            StartPart(Part::Crc, 4);
        }
        return true;
    }

    // A zlib header (RFC 1950) of deflate data with a window under 32 KiB is rewritten to claim
    // the 32 KiB window; the level bits are kept and the check bits recomputed.
    void RestoreWindowBits() {
        const unsigned method = zlibHeader_[0] & 0x0F;
        const unsigned windowCode = zlibHeader_[0] >> 4;
        if (method != 8 || windowCode >= 7) {
            return;
        }
        const unsigned cmf = 0x78;
        unsigned flg = zlibHeader_[1] & 0xE0;
        const unsigned remainder = (cmf * 256 + flg) % 31;
        if (remainder != 0) {
            flg += 31 - remainder;
        }
        zlibHeader_[0] = static_cast<uint8_t>(cmf);
        zlibHeader_[1] = static_cast<uint8_t>(flg);
    }

    bool EmitChunkData(const uint8_t* data, size_t size) {
        chunkCrc_ = crc32(chunkCrc_, data, static_cast<uInt>(size));
        return Emit(data, size);
    }

    bool Emit(const uint8_t* data, size_t size) {
        if (size == 0) {
            return true;
        }
        fileCrc_ = crc32(fileCrc_, data, static_cast<uInt>(size));
        length_ += size;
        return std::fwrite(data, 1, size, file_) == size;
    }

    std::FILE* file_;
    Part part_ = Part::Signature;
    size_t left_ = 8;  // bytes left in the current part
    uint8_t header_[8] = {};
    uint8_t zlibHeader_[2] = {};
    size_t zlibHeaderLeft_ = 0;
    bool sawImageData_ = false;
    uint32_t chunkCrc_ = 0;
    uint32_t fileCrc_ = 0;
    uint64_t length_ = 0;
};

// What libpng's callbacks reach while one file is written.
struct EncodeJob {
    PngOutput* output = nullptr;
    int writeError = 0;      // errno of a failed write, 0 when libpng itself failed
    char message[256] = {};  // libpng's error message
};

void OnWrite(png_structp png, png_bytep data, size_t length) {
    auto* job = static_cast<EncodeJob*>(png_get_io_ptr(png));
    errno = 0;
    if (!job->output->Write(data, length)) {
        job->writeError = errno != 0 ? errno : EIO;
        png_error(png, "write failed");
    }
}

void OnFlush(png_structp) {}

void OnError(png_structp png, png_const_charp message) {
    auto* job = static_cast<EncodeJob*>(png_get_error_ptr(png));
    std::snprintf(job->message, sizeof job->message, "%s", message);
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// Owns libpng's write structures.
class PngWriter {
  public:
    explicit PngWriter(EncodeJob* job) {
        png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, job, OnError, OnWarning);
        if (png_ != nullptr) {
            info_ = png_create_info_struct(png_);
        }
    }
    ~PngWriter() { png_destroy_write_struct(&png_, &info_); }
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    png_structp png() const { return png_; }
    png_infop info() const { return info_; }

  private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

// A deflate stream with the encoder's settings.
class DeflateStream {
  public:
    DeflateStream() {
        ok_ = deflateInit2(&stream_, kCompressionLevel, Z_DEFLATED, kWindowBits, kMemLevel,
                           Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~DeflateStream() {
        if (ok_) {
            deflateEnd(&stream_);
        }
    }
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;

    bool ok() const { return ok_; }
    z_stream* get() { return &stream_; }

  private:
    z_stream stream_{};
    bool ok_ = false;
};

// The image data of a picture one pixel wide, compressed here and handed to libpng as IDAT
// chunks: libpng writes the rows of such a picture unfiltered (filter type 0), where every row
// of our files carries filter type 1 (Sub, which leaves a row of one pixel unchanged).
// Returns false when deflate fails; raises libpng's errors through `png`.
bool WriteNarrowImageData(png_structp png, const PngRowConverter& rows, int32_t height,
                          z_stream* stream, uint8_t* filteredRow, uint8_t* compressed) {
    auto writeIdat = [&](size_t length) {
        png_write_chunk(png, reinterpret_cast<png_const_bytep>("IDAT"), compressed, length);
        stream->next_out = compressed;
        stream->avail_out = PngImage::kIdatLength;
    };
    stream->next_out = compressed;
    stream->avail_out = PngImage::kIdatLength;
    filteredRow[0] = 1;  // Sub
    int result = Z_OK;
    for (int32_t y = 0; y < height; ++y) {
        rows.ConvertRow(y, filteredRow + 1);
        stream->next_in = filteredRow;
        stream->avail_in = static_cast<uInt>(rows.rowBytes() + 1);
        const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
        do {
            result = deflate(stream, flush);
            if (result != Z_OK && result != Z_STREAM_END) {
                return false;
            }
            if (stream->avail_out == 0) {
                writeIdat(PngImage::kIdatLength);
            }
        } while (stream->avail_in > 0 || (flush == Z_FINISH && result != Z_STREAM_END));
    }
    const size_t rest = PngImage::kIdatLength - stream->avail_out;
    if (rest > 0) {
        writeIdat(rest);
    }
    return true;
}

// Runs libpng over the whole picture. Returns false when libpng raised an error (the job tells
// which). Nothing in this frame or in the callbacks holds a resource when libpng jumps back
// here: the buffers belong to the caller.
bool WritePng(const PngWriter& writer, EncodeJob* job, const DibImage& bitmap,
              const PngRowConverter& rows, const std::vector<png_color>& palette, uint8_t* row,
              DeflateStream* narrowStream, uint8_t* compressed) {
    png_structp png = writer.png();
    png_infop info = writer.info();
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_set_write_fn(png, job, OnWrite, OnFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(bitmap.width),
                 static_cast<png_uint_32>(bitmap.height), rows.bitDepth(),
                 rows.indexed() ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (rows.indexed()) {
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    }
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(png, kCompressionLevel);
    png_set_compression_method(png, Z_DEFLATED);
    png_set_compression_window_bits(png, kWindowBits);
    png_set_compression_mem_level(png, kMemLevel);
    // Set explicitly: with filtering on, libpng would otherwise choose Z_FILTERED.
    png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
    png_set_compression_buffer_size(png, PngImage::kIdatLength);
    png_write_info(png, info);
    if (bitmap.width == 1) {
        if (narrowStream == nullptr || !narrowStream->ok() ||
            !WriteNarrowImageData(png, rows, bitmap.height, narrowStream->get(), row, compressed)) {
            png_error(png, "deflate failed");
        }
        png_write_chunk(png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
        return true;
    }
    for (int32_t y = 0; y < bitmap.height; ++y) {
        rows.ConvertRow(y, row);
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

int PngImage::bitDepth() const {
    if (!assigned_) {
        return 0;
    }
    return bitmap_.bitsPerPixel <= 8 ? bitmap_.bitsPerPixel : 8;
}

int PngImage::colorType() const {
    if (!assigned_) {
        return 0;
    }
    return bitmap_.bitsPerPixel <= 8 ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB;
}

void PngImage::Assign(const DibImage& bitmap) {
    bitmap.Validate();
    DibImage copy;
    copy.width = bitmap.width;
    copy.height = bitmap.height;
    copy.bitsPerPixel = bitmap.bitsPerPixel;
    copy.redMask = bitmap.redMask;
    copy.greenMask = bitmap.greenMask;
    copy.blueMask = bitmap.blueMask;
    copy.palette = bitmap.palette;
    copy.pixels.assign(
        bitmap.pixels.begin(),
        bitmap.pixels.begin() + static_cast<std::ptrdiff_t>(bitmap.stride() * bitmap.height));
    Assign(std::move(copy));
}

void PngImage::Assign(DibImage&& bitmap) {
    bitmap.Validate();
    bitmap_ = std::move(bitmap);
    assigned_ = true;
    lastPath_.clear();
}

void PngImage::SaveToFile(const std::string& path) {
    if (!assigned_) {
        throw std::logic_error("PngImage::SaveToFile: no picture assigned");
    }
    if (CopyLastFile(path)) {
        return;
    }
    Encode(path);
}

void PngImage::Encode(const std::string& path) {
    lastPath_.clear();
    UniqueCFile file = OpenFile(path, "wb", "create");
    PngOutput output(file.get());
    EncodeJob job;
    job.output = &output;

    const PngRowConverter rows(bitmap_);
    std::vector<png_color> palette;
    if (rows.indexed()) {
        const std::vector<uint8_t> rgb = rows.PaletteRgb();
        for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
            palette.push_back(png_color{rgb[i], rgb[i + 1], rgb[i + 2]});
        }
    }
    // The row handed to libpng, with room for a filter byte in front (used by the one-pixel-
    // wide path), and that path's compressed output.
    std::vector<uint8_t> row(rows.rowBytes() + 1);
    std::vector<uint8_t> compressed(bitmap_.width == 1 ? kIdatLength : 0);
    std::optional<DeflateStream> narrowStream;
    if (bitmap_.width == 1) {
        narrowStream.emplace();
    }

    bool written = false;
    {
        const PngWriter writer(&job);
        if (writer.png() == nullptr || writer.info() == nullptr) {
            std::snprintf(job.message, sizeof job.message, "out of memory");
        } else {
            written = WritePng(writer, &job, bitmap_, rows, palette, row.data(),
                               narrowStream ? &*narrowStream : nullptr, compressed.data());
        }
    }
    int error = job.writeError;
    if (written) {
        if (CloseWrittenFile(file)) {
            lastPath_ = path;
            lastSize_ = output.length();
            lastCrc_ = output.crc();
            return;
        }
        error = errno;
    }
    file.reset();
    std::remove(path.c_str());
    if (error != 0) {
        throw FileError("write", path, error);
    }
    throw ImageFileError(path,
                         "Cannot write PNG file \"" + path + "\": " + std::string(job.message));
}

// Copies the file that the last Encode wrote to `path`, checking that the bytes read are the
// ones written then. False, with nothing promised about `path`, when that file is gone, changed
// or cannot be read or copied (also when it is the very file being written): the caller then
// encodes the picture anew, which reports any error of `path` itself.
bool PngImage::CopyLastFile(const std::string& path) {
    if (lastPath_.empty()) {
        return false;
    }
    UniqueCFile source(std::fopen(lastPath_.c_str(), "rb"));
    if (!source) {
        return false;
    }
    UniqueCFile target(std::fopen(path.c_str(), "wb"));
    if (!target) {
        return false;
    }
    std::vector<uint8_t> buffer(64 * 1024);
    uint64_t copied = 0;
    uint32_t crc = 0;
    for (;;) {
        const size_t got = std::fread(buffer.data(), 1, buffer.size(), source.get());
        if (got == 0) {
            break;
        }
        copied += got;
        if (copied > lastSize_) {
            return false;
        }
        crc = crc32(crc, buffer.data(), static_cast<uInt>(got));
        if (std::fwrite(buffer.data(), 1, got, target.get()) != got) {
            return false;
        }
    }
    if (std::ferror(source.get()) || copied != lastSize_ || crc != lastCrc_) {
        return false;
    }
    return CloseWrittenFile(target);
}

}  // namespace tarmikon
