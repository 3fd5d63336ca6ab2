// PNG encoding benchmark: PngImage against the floor of its work, Sub-filtering the same rows and
// deflating them with the same zlib settings into memory, and the encoder's peak memory. Run by
// bench/png_bench.sh, which makes real screenshots for it; by hand:
//   png_bench xwd-to-bmp <screen.xwd> <screen.bmp>   a 32-bit BMP of an `xwd -root` dump
//   png_bench time <screen.bmp> <out dir> [rounds]   times side by side, best and median ratio
//   png_bench peak <screen.bmp> <out.png> move|copy  peak memory of one encode (Linux)
// `peak` loads the picture, then assigns it to a PngImage (moved in, or copied) and saves it; it
// prints the growth of the peak resident memory over the resident memory with the picture
// loaded, against the budget of one copy of the picture (when copied) plus 1 MiB.
//
// Figures (Release build, g++ 12, zlib 1.2.13, libpng 1.6.39; a 2-CPU Xeon VM shared with other
// builds, load average 1 to 5; 32-bit xterm/xclock screenshots from png_bench.sh, 11 rounds):
//
//                                 1920x1080 (7.9 MiB)      3840x2160 (31.6 MiB)
//   floor, CPU                    43 - 47 ms               129 - 143 ms
//   first save / floor, CPU       median 1.035 - 1.038     median 1.015 - 1.038
//   the same, instructions        1.014 (1.126 before)     1.012 (1.161 before)
//   rows converted + filtered     1.2 ms (portable 2 ms)   4.8 ms (portable 10 ms)
//   second save (file copy)       0.6 ms                   1.2 ms
//   peak over the picture, move   0.45 MiB                 0.51 MiB
//   peak over the picture, copy   picture + 0.41 MiB       picture + 0.45 MiB
//
// Times on this machine vary by up to 30 % from one run to the next, so the ratio of each round
// (floor and first save back to back) and instruction counts are what to compare:
//   valgrind --tool=callgrind --toggle-collect='*SubFilterAndDeflate*' png_bench time ... 1
//   valgrind --tool=callgrind --toggle-collect='*PngImage::Encode*' png_bench time ... 1
// Of the 1.2 % more instructions than the floor at 3840x2160 (+19.9 M of 1605 M; zlib's own work
// is the same to the instruction): +12.0 M converting and filtering the stored 4-byte pixels
// against the floor's Sub over prepared 3-byte rows, +7.8 M CRC-32 (libpng's over every chunk and
// ours over the file, for copying it on the second save), under 0.3 M libpng and stdio. Beyond
// instructions, the first save reads the 32-bit picture (a third more bytes than the floor's rows)
// and writes the file (0.5 to 2.5 ms more than writing to /dev/null). Before the encoder
// converted and filtered rows itself, libpng's row copy and byte-wise Sub filter made the first
// save about 1.10 (1920x1080) and 1.12 (3840x2160) times the floor in CPU time.

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <time.h>

#include "bench/png_floor.h"
#include "capture/bmp_file.h"
#include "capture/png_image.h"
#include "capture/png_rows.h"

namespace {

using tarmikon::DibImage;
using tarmikon::bench::PlainRows;
using tarmikon::bench::SubFilterAndDeflate;
using Clock = std::chrono::steady_clock;

uint32_t ReadBig32(const std::vector<uint8_t>& bytes, size_t at) {
    if (at + 4 > bytes.size()) {
        throw std::runtime_error("XWD file truncated");
    }
    return static_cast<uint32_t>(bytes[at]) << 24 | static_cast<uint32_t>(bytes[at + 1]) << 16 |
           static_cast<uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
}

// A 32-bit ZPixmap dump of a TrueColor screen, as `xwd -root` writes it, as a 32-bit bitmap.
DibImage LoadXwd(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    auto field = [&](size_t index) { return ReadBig32(bytes, 4 * index); };
    const uint32_t headerSize = field(0);
    if (field(1) != 7 || field(2) != 2 || field(11) != 32) {
        throw std::runtime_error(path + ": not a 32-bit ZPixmap XWD dump");
    }
    const auto width = static_cast<int32_t>(field(4));
    const auto height = static_cast<int32_t>(field(5));
    const bool msbFirst = field(7) == 1;
    const uint32_t bytesPerLine = field(12);
    const size_t colors = field(19);
    const size_t data = headerSize + 12 * colors;
    if (data + static_cast<size_t>(bytesPerLine) * height > bytes.size()) {
        throw std::runtime_error(path + ": pixel data truncated");
    }
    DibImage image = DibImage::Create(width, height, 32);
    image.redMask = field(14);
    image.greenMask = field(15);
    image.blueMask = field(16);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* source = &bytes[data + static_cast<size_t>(bytesPerLine) * y];
        uint8_t* target = image.rowFromTop(y);
        for (int32_t x = 0; x < width; ++x) {
            for (int b = 0; b < 4; ++b) {
                target[4 * x + b] = source[4 * x + (msbFirst ? 3 - b : b)];
            }
        }
    }
    return image;
}

double Milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// CPU time of this thread, user and system, in milliseconds: on a machine shared with other
// work it varies far less than the wall clock.
double ThreadCpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The best wall and CPU times of the rounds of one contender.
struct Best {
    double wall = 1e300;
    double cpu = 1e300;
    double lastWall = 0;
    double lastCpu = 0;

    template <typename Work>
    void Measure(Work&& work) {
        const Clock::time_point start = Clock::now();
        const double cpuStart = ThreadCpuMilliseconds();
        work();
        lastCpu = ThreadCpuMilliseconds() - cpuStart;
        lastWall = Milliseconds(Clock::now() - start);
        cpu = std::min(cpu, lastCpu);
        wall = std::min(wall, lastWall);
    }
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

int Time(const std::string& bmpPath, const std::string& outDir, int rounds) {
    const DibImage image = tarmikon::LoadBmp(bmpPath);
    const tarmikon::PngRowConverter converter(image);
    const tarmikon::PngRowConverter portable(image, tarmikon::RowKernel::Portable);
    const size_t rowBytes = converter.rowBytes();
    const std::vector<uint8_t> rows = PlainRows(converter, image.height);
    std::vector<uint8_t> out(compressBound(static_cast<uLong>(rows.size() + image.height)));
    const size_t pixelBytes = converter.filterDistance();

    Best floor, encode, copy, convert, convertPortable;
    std::vector<uint8_t> row(converter.filteredRowBytes());
    size_t floorLength = 0;
    const std::string first = outDir + "/bench_first.png";
    const std::string second = outDir + "/bench_second.png";
    // The floor and the first save run back to back, in turns first, so that each round's ratio
    // compares the two under the same load; the median of these ratios is steadier on a shared
    // machine than the ratio of the best times.
    std::vector<double> cpuRatios, wallRatios;
    for (int round = 0; round < rounds; ++round) {
        tarmikon::PngImage png;
        png.Assign(image);  // not measured: the copy belongs to the caller's assign
        auto measureFloor = [&] {
            floor.Measure(
                [&] { floorLength = SubFilterAndDeflate(rows, rowBytes, pixelBytes, out); });
        };
        auto measureEncode = [&] { encode.Measure([&] { png.SaveToFile(first); }); };
        if (round % 2 == 0) {
            measureFloor();
            measureEncode();
        } else {
            measureEncode();
            measureFloor();
        }
        cpuRatios.push_back(encode.lastCpu / floor.lastCpu);
        wallRatios.push_back(encode.lastWall / floor.lastWall);
        copy.Measure([&] { png.SaveToFile(second); });  // the dated copy
        convert.Measure([&] {
            for (int32_t y = 0; y < image.height; ++y) {
                converter.FilterRow(y, row.data());
            }
        });
        convertPortable.Measure([&] {
            for (int32_t y = 0; y < image.height; ++y) {
                portable.FilterRow(y, row.data());
            }
        });
    }
    std::ifstream file(first, std::ios::binary | std::ios::ate);
    const auto fileLength = static_cast<long long>(file.tellg());
    std::printf("picture %dx%d at %d bits per pixel, %zu PNG row bytes; best of %d rounds\n",
                image.width, image.height, image.bitsPerPixel, rows.size(), rounds);
    std::printf("%-46s %9s %9s\n", "", "wall ms", "CPU ms");
    std::printf("%-46s %9.1f %9.1f  zlib stream %zu bytes\n",
                "floor (Sub filter + deflate into memory)", floor.wall, floor.cpu, floorLength);
    std::printf("%-46s %9.1f %9.1f  PNG file %lld bytes\n", "PngImage::SaveToFile, first save",
                encode.wall, encode.cpu, fileLength);
    std::printf("%-46s %9.1f %9.1f\n", "PngImage::SaveToFile, second save", copy.wall, copy.cpu);
    std::printf("%-46s %9.1f %9.1f\n", "of the first save: rows converted + filtered", convert.wall,
                convert.cpu);
    std::printf("%-46s %9.1f %9.1f\n", "  the same with the portable loops", convertPortable.wall,
                convertPortable.cpu);
    std::printf("ratio first save / floor, best times: CPU %.3f, wall %.3f (target <= 1.05)\n",
                encode.cpu / floor.cpu, encode.wall / floor.wall);
    std::printf("ratio first save / floor, median of the rounds: CPU %.3f, wall %.3f\n",
                Median(cpuRatios), Median(wallRatios));
    std::printf("first save over the floor: CPU %.1f ms, wall %.1f ms\n", encode.cpu - floor.cpu,
                encode.wall - floor.wall);
    return 0;
}

// Kilobytes of a line of /proc/self/status, e.g. "VmHWM:".
long StatusKib(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) {
            return std::strtol(line.c_str() + std::string(key).size(), nullptr, 10);
        }
    }
    throw std::runtime_error(std::string("no ") + key + " in /proc/self/status");
}

int Peak(const std::string& bmpPath, const std::string& pngPath, const std::string& mode) {
    DibImage image = tarmikon::LoadBmp(bmpPath);
    const size_t pictureBytes = image.pixels.size();
    const long before = StatusKib("VmRSS:");
    {
        tarmikon::PngImage png;
        if (mode == "move") {
            png.Assign(std::move(image));
        } else {
            png.Assign(image);
        }
        png.SaveToFile(pngPath);
    }
    const long peak = StatusKib("VmHWM:");
    const double growthMib = (peak - before) / 1024.0;
    const double budgetMib =
        (mode == "move" ? 0.0 : static_cast<double>(pictureBytes) / (1 << 20)) + 1.0;
    std::printf(
        "peak memory, assign by %s: %.2f MiB over the loaded %.2f MiB picture; budget "
        "%.2f MiB (%s)\n",
        mode.c_str(), growthMib, static_cast<double>(pictureBytes) / (1 << 20), budgetMib,
        growthMib <= budgetMib ? "within" : "OVER");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        if (args.size() == 3 && args[0] == "xwd-to-bmp") {
            tarmikon::SaveBmp(LoadXwd(args[1]), args[2]);
            return 0;
        }
        if ((args.size() == 3 || args.size() == 4) && args[0] == "time") {
            return Time(args[1], args[2], args.size() == 4 ? std::stoi(args[3]) : 5);
        }
        if (args.size() == 4 && args[0] == "peak" && (args[3] == "move" || args[3] == "copy")) {
            return Peak(args[1], args[2], args[3]);
        }
        std::fprintf(stderr,
                     "usage: png_bench xwd-to-bmp <in.xwd> <out.bmp>\n"
                     "       png_bench time <in.bmp> <out dir> [rounds]\n"
                     "       png_bench peak <in.bmp> <out.png> move|copy\n");
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "png_bench: %s\n", error.what());
        return 1;
    }
}
