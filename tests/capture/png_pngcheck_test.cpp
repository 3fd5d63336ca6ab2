// pngcheck, an independent PNG checker, accepts every kind of file the encoder writes (and
// rejects a file with one damaged byte, so its verdict is not a given). Native only: pngcheck is
// a Linux program.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "capture/image_test_support.h"
#include "capture/png_image.h"

namespace tarmikon {
namespace {

int Pngcheck(const std::string& path) {
    return std::system(("pngcheck -q '" + path + "' >/dev/null 2>&1").c_str());
}

TEST(PngcheckTest, AcceptsEveryKindOfFile) {
    ASSERT_EQ(std::system("command -v pngcheck >/dev/null"), 0) << "pngcheck is not installed";
    struct Case {
        int32_t width, height;
        uint16_t depth;
    };
    const std::vector<Case> cases = {{37, 23, 1},  {37, 23, 4},  {37, 23, 8},    {37, 23, 16},
                                     {37, 23, 24}, {37, 23, 32}, {1, 1, 1},      {1, 1, 24},
                                     {1, 40, 24},  {1, 40, 8},   {300, 400, 24}, {640, 120, 8}};
    testing::ScratchDir dir("pngcheck");
    const std::string path = dir.File("out.png");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " +
                     std::to_string(c.depth) + " bits");
        PngImage png;
        png.Assign(testing::RandomImage(c.width, c.height, c.depth, 42));
        png.SaveToFile(path);
        EXPECT_EQ(Pngcheck(path), 0);
    }

    std::vector<uint8_t> damaged = testing::ReadFileBytes(path);
    damaged[damaged.size() - 20] ^= 0x01;  // inside the last IDAT chunk
    testing::WriteFileBytes(path, damaged);
    EXPECT_NE(Pngcheck(path), 0);
}

}  // namespace
}  // namespace tarmikon
