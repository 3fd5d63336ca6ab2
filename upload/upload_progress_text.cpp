/*
 * Turns byte counts into the caption's percent and kilobyte figures, using integer arithmetic
 * throughout.
 */
#include "upload/upload_progress_text.h"

namespace tarmikon {

int64_t UploadPercent(int64_t count, int64_t total) {
    if (total <= 0 || count < 0) {
        return 0;
    }
    // count * 100 stays far inside 64 bits for any body this program sends.
    const int64_t scaled = count * 100;
    const int64_t quotient = scaled / total;
    const int64_t twiceRemainder = (scaled % total) * 2;
    // For 3 of 8, 300 / 8 gives 37 and a doubled remainder of 8, a tie; 37 is odd, so 38.
    if (twiceRemainder > total || (twiceRemainder == total && (quotient & 1) != 0)) {
        return quotient + 1;
    }
    return quotient;
}

std::string UploadProgressCaption(int64_t count, int64_t total) {
    // Kilobytes truncate, so 1023 of 1023 bytes reads 100% yet 0 of 0.
    return "Загружено " + std::to_string(UploadPercent(count, total)) + "% (" +
           std::to_string(count / 1024) + " кб из " + std::to_string(total / 1024) + " кб)";
}

}  // namespace tarmikon
