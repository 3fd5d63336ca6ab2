#pragma once
// A file with given bytes in the temp folder, removed at the end of the test.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace tarmikon::testing {

inline std::string TempPath(const std::string& name) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return (std::filesystem::temp_directory_path() /
            ("tarmikon-" + std::string(test ? test->name() : "test") + "-" + name))
        .string();
}

struct TempFile {
    TempFile(const std::string& name, const std::string& bytes) : path(TempPath(name)) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    ~TempFile() {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    std::string path;
};

}  // namespace tarmikon::testing
