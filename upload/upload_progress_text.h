#pragma once
// The texts of the upload window's caption.

#include <cstdint>
#include <string>

namespace tarmikon {

// The percent of `count` bytes out of `total`: (count / 1024) / ((total / 1024) / 100) rounded
// to the nearest integer, exactly halfway to the even one. Computed exactly (the two divisions
// by 1024 cancel), so the halfway cases come out right: 1 of 8 is 12, 3 of 8 is 38. A total of 0
// gives 0.
int64_t UploadPercent(int64_t count, int64_t total);

// "Загружено N% (a кб из b кб)", with a and b the whole kilobytes of count and total.
std::string UploadProgressCaption(int64_t count, int64_t total);

inline const char kConnectingCaption[] = "Соеденение с ";
inline const char kWaitingCaption[] = "Ожидание ответа от ";
inline const char kDoneCaption[] = "Готово! Ссылка на скриншот";
inline const char kErrorCaption[] = "Ошибка: ";

}  // namespace tarmikon
