// The image data rows made from the stored rows of a bitmap: every depth and a spread of widths
// (rows shorter than one step of the vector loops, one step, steps and a tail), with the fastest
// and with the portable loops, against rows converted and Sub-filtered here from the definitions.

#include "capture/png_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/image_test_support.h"

namespace tarmikon {
namespace {

TEST(PngRowsTest, FilteredRowsAreTheSubFilteredSamples) {
    struct Layout {
        const char* name;
        uint16_t bitsPerPixel;
        uint32_t red = 0, green = 0, blue = 0;  // 0: the depth's default masks
    };
    const std::vector<Layout> layouts = {
        {"1 bit", 1},
        {"4 bits", 4},
        {"8 bits", 8},
        {"16 bits 5-5-5", 16},
        {"16 bits 5-6-5", 16, 0xF800, 0x07E0, 0x001F},
        {"24 bits", 24},
        {"32 bits", 32},
        {"32 bits 10-10-10", 32, 0x3FF00000, 0x000FFC00, 0x000003FF},
    };
    constexpr uint8_t kGuard = 0xA5;
    constexpr size_t kGuardBytes = 32;
    uint32_t seed = 1;
    for (const Layout& layout : layouts) {
        for (int32_t width : {1, 2, 5, 6, 7, 8, 11, 12, 16, 37, 100}) {
            DibImage image = testing::RandomImage(width, 3, layout.bitsPerPixel, seed++);
            if (layout.red != 0) {
                image.redMask = layout.red;
                image.greenMask = layout.green;
                image.blueMask = layout.blue;
            }
            const std::vector<uint8_t> expected = testing::SubFiltered(
                testing::ReferenceRows(image), layout.bitsPerPixel <= 8 ? 1 : 3);
            for (RowKernel kernel : {RowKernel::Fastest, RowKernel::Portable}) {
                SCOPED_TRACE(std::string(layout.name) + ", width " + std::to_string(width) +
                             (kernel == RowKernel::Fastest ? ", fastest" : ", portable"));
                const PngRowConverter rows(image, kernel);
                const size_t length = rows.filteredRowBytes();
                ASSERT_EQ(expected.size(), length * 3);
                std::vector<uint8_t> filtered;
                for (int32_t y = 0; y < 3; ++y) {
                    std::vector<uint8_t> row(length + kGuardBytes, kGuard);
                    rows.FilterRow(y, row.data());
                    EXPECT_EQ(std::vector<uint8_t>(row.begin() + length, row.end()),
                              std::vector<uint8_t>(kGuardBytes, kGuard))
                        << "written past the row";
                    filtered.insert(filtered.end(), row.begin(), row.begin() + length);
                }
                EXPECT_EQ(filtered, expected);
            }
        }
    }
}

}  // namespace
}  // namespace tarmikon
