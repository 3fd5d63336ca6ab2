#pragma once
// The current local date and time as the user's regional settings write them, in the ANSI code
// page: the texts of history lines and of the names of the dated PNG copies.

#include <string>

namespace tarmikon {

// Today's date in the user's short date format.
std::string LocalDateText();

// The time now in the user's long time format.
std::string LocalTimeText();

// The history line for `link`: date " / " time " | " link, the clock read twice, the date first.
std::string MakeHistoryLine(const std::string& link);

}  // namespace tarmikon
