#pragma once
// Test helpers for Windows tests that touch the per-user data folder: a fresh folder of the test's
// own under the temporary folder, pointed at by APPDATA for the test's life and removed after it
// with everything in it; and whole-file reads and writes for looking at files byte for byte.

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "win32/win32_util.h"

namespace tarmikon::testing {

inline void RemoveTree(const std::string& path) {
    WIN32_FIND_DATAA found;
    const HANDLE search = ::FindFirstFileA((path + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = found.cFileName;
            if (name == "." || name == "..") {
                continue;
            }
            const std::string child = path + "\\" + name;
            ::SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(child);
            } else {
                ::DeleteFileA(child.c_str());
            }
        } while (::FindNextFileA(search, &found));
        ::FindClose(search);
    }
    ::RemoveDirectoryA(path.c_str());
}

class AppDataSandbox {
  public:
    AppDataSandbox() {
        static std::atomic<int> counter{0};
        char temp[MAX_PATH] = {};
        ::GetTempPathA(MAX_PATH, temp);
        root_ = std::string(temp) + "tarmikon-test-" + std::to_string(::GetCurrentProcessId()) +
                "-" + std::to_string(++counter);
        RemoveTree(root_);
        if (!::CreateDirectoryA(root_.c_str(), nullptr)) {
            throw std::runtime_error("cannot create " + root_);
        }
        ::SetEnvironmentVariableA("APPDATA", root_.c_str());
    }
    ~AppDataSandbox() {
        ::SetEnvironmentVariableA("APPDATA", nullptr);
        RemoveTree(root_);
    }
    AppDataSandbox(const AppDataSandbox&) = delete;
    AppDataSandbox& operator=(const AppDataSandbox&) = delete;

    // The value of APPDATA, without a trailing backslash.
    const std::string& root() const { return root_; }
    // The data folder the program uses, with its trailing backslash.
    std::string dataDir() const { return root_ + "\\Tarmikon\\"; }

  private:
    std::string root_;
};

// The helpers below take paths wide (std::filesystem::path), as the program does.
inline bool FileExists(const std::filesystem::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

inline bool FolderExists(const std::filesystem::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

inline std::string ReadFileBytes(const std::filesystem::path& path) {
    const UniqueFile file(::CreateFileW(path.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        0, nullptr));
    if (!file) {
        throw std::runtime_error("cannot open " + WideToUtf8(path.native()));
    }
    std::string bytes;
    char buffer[4096];
    DWORD read = 0;
    while (::ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) {
        bytes.append(buffer, read);
    }
    return bytes;
}

inline void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
    const UniqueFile file(
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!file) {
        throw std::runtime_error("cannot create " + WideToUtf8(path.native()));
    }
    DWORD written = 0;
    if (!::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                     nullptr) ||
        written != bytes.size()) {
        throw std::runtime_error("cannot write " + WideToUtf8(path.native()));
    }
}

}  // namespace tarmikon::testing
