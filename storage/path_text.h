#pragma once
// How a file path is written where text is wanted (error messages, a form field): UTF-8, so a
// folder named in any script reads right. Paths themselves stay std::filesystem::path, which is
// UTF-16 on Windows, and reach the system's wide calls unconverted.

#include <filesystem>
#include <string>

namespace tarmikon {

inline std::string PathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace tarmikon
