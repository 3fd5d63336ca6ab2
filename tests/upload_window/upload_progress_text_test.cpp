/*
 * Pins the upload percentage to integer results with ties going to even, cross-checks it against a
 * floating-point formula, then checks the caption built from byte counts.
 */
#include "upload/upload_progress_text.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarmikon {
namespace {

TEST(UploadPercent, RoundsHalfToEven) {
    struct Case {
        int64_t count;
        int64_t total;
        int64_t percent;
    };
    // Exact ties go both ways: 1 of 8 is 12.5 and gives 12, 3 of 8 is 37.5 and gives 38. A zero
    // total must yield 0.
    const Case cases[] = {
        {1, 8, 12},  {3, 8, 38},        {5, 8, 62},        {7, 8, 88},  {123456, 234567, 53},
        {0, 100, 0}, {1023, 1024, 100}, {1024, 1024, 100}, {1, 200, 0}, {3, 200, 2},
        {1, 3, 33},  {2, 3, 67},        {5, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UploadPercent(c.count, c.total), c.percent) << c.count << " of " << c.total;
    }
}

TEST(UploadPercent, AgreesWithTheFloatingFormulaAwayFromHalves) {
    // Away from exact halves the exact form and the double formula give the same integer.
    for (int64_t total : {1000, 4097, 234567, 5000001}) {
        for (int64_t count = 0; count <= total; count += total / 97 + 1) {
            const double value = (count / 1024.0) / ((total / 1024.0) / 100.0);
            // llround takes ties away from zero, so 165 of 1000 (16.5) would give 17 against the
            // expected 16.
            if (std::fabs(value - std::floor(value) - 0.5) < 1e-6) {
                continue;
            }
            EXPECT_EQ(UploadPercent(count, total), std::llround(value)) << count << "/" << total;
        }
    }
}

TEST(UploadProgressCaption, ShowsPercentAndWholeKilobytes) {
    EXPECT_EQ(UploadProgressCaption(123456, 234567), "Загружено 53% (120 кб из 229 кб)");
    // Kilobytes are truncated but the percentage comes from bytes: 1023 bytes show as 0 yet count
    // as 100%.
    EXPECT_EQ(UploadProgressCaption(1023, 1024), "Загружено 100% (0 кб из 1 кб)");
    EXPECT_EQ(UploadProgressCaption(500, 1000), "Загружено 50% (0 кб из 0 кб)");
}

}  // namespace
}  // namespace tarmikon
