#pragma once
// Real X input and pictures of the X screen for tests under Wine: the requests go to
// tests/screen/with-x-hands.sh outside Wine (xdotool, xwd), and the message loop keeps running
// while they are carried out, so the program's windows see the input as it comes.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "storage/app_data_sandbox.h"
#include "upload_window/window_watch.h"

namespace tarmikon::testing {

// A Unix path as Wine names it.
inline std::string WinePath(std::string unixPath) {
    for (char& c : unixPath) {
        if (c == '/') {
            c = '\\';
        }
    }
    return "Z:" + unixPath;
}

class XHands {
  public:
    // Whether the test runs under with-x-hands.sh.
    static bool Available() { return std::getenv("TARMIKON_X_HANDS_DIR") != nullptr; }

    // Runs xdotool with `arguments` (its commands may be chained); true when it succeeded.
    static bool Xdotool(const std::vector<std::string>& arguments) {
        std::vector<std::string> words{"xdotool"};
        words.insert(words.end(), arguments.begin(), arguments.end());
        return Request(words);
    }

    // Writes the X screen's picture (XWD) to `unixPath`; true when it succeeded.
    static bool Xwd(const std::string& unixPath) { return Request({"xwd", unixPath}); }

  private:
    static bool Request(const std::vector<std::string>& words) {
        const char* folder = std::getenv("TARMIKON_X_HANDS_DIR");
        if (folder == nullptr) {
            ADD_FAILURE() << "run through tests/screen/with-x-hands.sh";
            return false;
        }
        const std::string base = WinePath(folder) + "\\";
        std::string request;
        for (const std::string& word : words) {
            request += word + "\n";
        }
        WriteFileBytes(base + "request.new", request);
        if (!::MoveFileExA((base + "request.new").c_str(), (base + "request").c_str(),
                           MOVEFILE_REPLACE_EXISTING)) {
            ADD_FAILURE() << "cannot hand the request over";
            return false;
        }
        const std::string answerPath = base + "answer";
        if (!PumpUntil([&] { return FileExists(answerPath); }, std::chrono::seconds(30))) {
            ADD_FAILURE() << "no answer to " << words[0];
            return false;
        }
        const std::string answer = ReadFileBytes(answerPath);
        ::DeleteFileA(answerPath.c_str());
        if (answer.rfind("0\n", 0) != 0) {
            ADD_FAILURE() << words[0] << " failed: " << answer;
            return false;
        }
        return true;
    }
};

}  // namespace tarmikon::testing
