#pragma once
// The upload window's progress as the user saw it in its captions, for the tests that follow an
// upload through the window.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "upload_window/window_watch.h"

namespace tarmikon::testing {

// The run of progress captions ("Загружено N% (…)") that starts at seen[from]: their
// percentages, and the index of the first caption after the run.
struct ProgressRun {
    std::vector<int> percents;
    size_t end = 0;
};

inline ProgressRun ReadProgressRun(const std::vector<Seen>& seen, size_t from) {
    static const std::regex progress(R"(Загружено (\d+)% \(\d+ кб из \d+ кб\))");
    ProgressRun run;
    run.end = from;
    for (; run.end < seen.size(); ++run.end) {
        std::smatch match;
        if (!std::regex_match(seen[run.end].caption, match, progress)) {
            break;
        }
        run.percents.push_back(std::stoi(match[1]));
    }
    return run;
}

// A transfer's progress as the user saw it: reported more than once, never falling, ending at
// 100.
inline void ExpectProgressRisingTo100(const ProgressRun& run) {
    EXPECT_GE(run.percents.size(), 2u);
    for (size_t i = 1; i < run.percents.size(); ++i) {
        EXPECT_GE(run.percents[i], run.percents[i - 1]);
    }
    EXPECT_EQ(run.percents.empty() ? -1 : run.percents.back(), 100);
}

}  // namespace tarmikon::testing
