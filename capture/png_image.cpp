#include "capture/png_image.h"

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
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

// Receives libpng's output and writes it to the file, counting its length and CRC-32 for
// copying it later.
class FileSink {
  public:
    explicit FileSink(std::FILE* file) : file_(file) {}

    // False when the file could not be written (errno tells why).
    bool Write(const uint8_t* data, size_t size) {
        fileCrc_ = crc32(fileCrc_, data, static_cast<uInt>(size));
        length_ += size;
        return std::fwrite(data, 1, size, file_) == size;
    }

    uint64_t length() const { return length_; }
    uint32_t crc() const { return fileCrc_; }

  private:
    std::FILE* file_;
    uint32_t fileCrc_ = 0;
    uint64_t length_ = 0;
};

// What libpng's callbacks reach while one file is written.
struct EncodeJob {
    FileSink* sink = nullptr;
    int writeError = 0;      // errno of a failed write, 0 when libpng itself failed
    char message[256] = {};  // libpng's error message
};

void OnWrite(png_structp png, png_bytep data, size_t length) {
    auto* job = static_cast<EncodeJob*>(png_get_io_ptr(png));
    errno = 0;
    if (!job->sink->Write(data, length)) {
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

// The image data's zlib stream with the encoder's settings, and its output buffer of one IDAT
// chunk.
class ImageDataStream {
  public:
    ImageDataStream() : buffer_(PngImage::kIdatLength) {
        ok_ = deflateInit2(&stream_, kCompressionLevel, Z_DEFLATED, kWindowBits, kMemLevel,
                           Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~ImageDataStream() {
        if (ok_) {
            deflateEnd(&stream_);
        }
    }
    ImageDataStream(const ImageDataStream&) = delete;
    ImageDataStream& operator=(const ImageDataStream&) = delete;

    bool ok() const { return ok_; }
    z_stream* get() { return &stream_; }
    uint8_t* buffer() { return buffer_.data(); }

  private:
    z_stream stream_{};
    bool ok_ = false;
    std::vector<uint8_t> buffer_;
};

// Filters and compresses every row, top first, and has libpng write each full output buffer,
// then the rest (1 to 65535 bytes), as one IDAT chunk. Returns false when deflate fails; raises
// libpng's errors through `png`.
bool WriteImageData(png_structp png, const PngRowConverter& rows, int32_t height,
                    ImageDataStream* data, uint8_t* row) {
    z_stream* stream = data->get();
    auto writeIdat = [&](size_t length) {
        png_write_chunk(png, reinterpret_cast<png_const_bytep>("IDAT"), data->buffer(), length);
        stream->next_out = data->buffer();
        stream->avail_out = PngImage::kIdatLength;
    };
    stream->next_out = data->buffer();
    stream->avail_out = PngImage::kIdatLength;
    for (int32_t y = 0; y < height; ++y) {
        rows.FilterRow(y, row);
        stream->next_in = row;
        stream->avail_in = static_cast<uInt>(rows.filteredRowBytes());
        const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
        int result = Z_OK;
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

// Writes the whole file: libpng writes the signature, IHDR, PLTE, the IDAT chunks of our own
// stream and IEND. Returns false when libpng raised an error (the job tells which). Nothing in
// this frame or in the callbacks holds a resource when libpng jumps back here: the buffers and
// the stream belong to the caller.
bool WritePng(const PngWriter& writer, EncodeJob* job, const DibImage& bitmap,
              const PngRowConverter& rows, const std::vector<png_color>& palette, uint8_t* row,
              ImageDataStream* data) {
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
    png_write_info(png, info);
    if (!data->ok() || !WriteImageData(png, rows, bitmap.height, data, row)) {
        png_error(png, "deflate failed");
    }
    // IEND through the same chunk writer: png_write_end refuses a file whose IDAT chunks libpng
    // did not compress itself.
    png_write_chunk(png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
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
    // The picture held so far goes first, so that two copies are never held at once.
    bitmap_ = DibImage();
    assigned_ = false;
    lastPath_.clear();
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

void PngImage::SaveToFile(const std::filesystem::path& path) {
    if (!assigned_) {
        throw std::logic_error("PngImage::SaveToFile: no picture assigned");
    }
    if (CopyLastFile(path)) {
        return;
    }
    Encode(path);
}

void PngImage::Encode(const std::filesystem::path& path) {
    lastPath_.clear();
    UniqueCFile file = OpenFile(path, "wb", "create");
    FileSink sink(file.get());
    EncodeJob job;
    job.sink = &sink;

    const PngRowConverter rows(bitmap_);
    std::vector<png_color> palette;
    if (rows.indexed()) {
        const std::vector<uint8_t> rgb = rows.PaletteRgb();
        for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
            palette.push_back(png_color{rgb[i], rgb[i + 1], rgb[i + 2]});
        }
    }
    std::vector<uint8_t> row(rows.filteredRowBytes());
    ImageDataStream data;

    bool written = false;
    {
        const PngWriter writer(&job);
        if (writer.png() == nullptr || writer.info() == nullptr) {
            std::snprintf(job.message, sizeof job.message, "out of memory");
        } else {
            written = WritePng(writer, &job, bitmap_, rows, palette, row.data(), &data);
        }
    }
    int error = job.writeError;
    if (written) {
        if (CloseWrittenFile(file)) {
            lastPath_ = path;
            lastSize_ = sink.length();
            lastCrc_ = sink.crc();
            return;
        }
        error = errno;
    }
    file.reset();
    RemoveFileQuietly(path);
    if (error != 0) {
        throw FileError("write", path, error);
    }
    throw ImageFileError(PathText(path), "Cannot write PNG file \"" + PathText(path) +
                                             "\": " + std::string(job.message));
}

// Copies the file that the last Encode wrote to `path`, checking that the bytes read are the
// ones written then. False, with nothing promised about `path`, when that file is gone, changed
// or cannot be read or copied (also when it is the very file being written): the caller then
// encodes the picture anew, which reports any error of `path` itself.
bool PngImage::CopyLastFile(const std::filesystem::path& path) {
    if (lastPath_.empty()) {
        return false;
    }
    UniqueCFile source = TryOpenFile(lastPath_, "rb");
    if (!source) {
        return false;
    }
    UniqueCFile target = TryOpenFile(path, "wb");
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
