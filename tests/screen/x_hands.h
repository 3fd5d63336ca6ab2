#pragma once
// Real X input, pictures of the X screen and the X clipboard for tests under Wine: the requests
// go to tests/screen/with-x-hands.sh outside Wine (xdotool, xwd, xclip), and the message loop
// keeps running while they are carried out, so the program's windows see the input as it comes.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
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

    // What xdotool with `arguments` wrote, or nothing when it failed: for questions whose "no"
    // is an answer, not a fault (the harness failing is one all the same).
    static std::optional<std::string> XdotoolAnswer(const std::vector<std::string>& arguments) {
        std::vector<std::string> words{"xdotool"};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::string output;
        if (!Request(words, &output, /*failureIsAnAnswer=*/true)) {
            return std::nullopt;
        }
        return output;
    }

    // Writes the X screen's picture (XWD) to `unixPath`; true when it succeeded.
    static bool Xwd(const std::string& unixPath) { return Request({"xwd", unixPath}); }

    // The X clipboard's text as UTF-8 (empty when it holds none).
    static std::string Clipboard() {
        std::string text;
        Request({"xclip"}, &text, /*failureIsAnAnswer=*/true);  // an empty clipboard is no fault
        return text;
    }

  private:
    // `output`, when given, receives what the command wrote (without its last line break). A
    // command that fails is a test failure unless `failureIsAnAnswer`.
    static bool Request(const std::vector<std::string>& words, std::string* output = nullptr,
                        bool failureIsAnAnswer = false) {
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
        // Wine's server renames, then looks the new name up again (realpath) and reports
        // ERROR_NOT_ENOUGH_MEMORY when it is gone: with-x-hands.sh may have read and removed the
        // request in between. The request went over all the same, as request.new being gone
        // shows; a rename refused while request.new is still there is a failure.
        if (!::MoveFileExA((base + "request.new").c_str(), (base + "request").c_str(),
                           MOVEFILE_REPLACE_EXISTING)) {
            const DWORD error = ::GetLastError();
            if (FileExists(base + "request.new")) {
                ADD_FAILURE() << "cannot hand the request over (error " << error << ")";
                return false;
            }
        }
        const std::string answerPath = base + "answer";
        if (!PumpUntil([&] { return FileExists(answerPath); }, std::chrono::seconds(30))) {
            ADD_FAILURE() << "no answer to " << words[0];
            return false;
        }
        const std::string answer = ReadFileBytes(answerPath);
        ::DeleteFileA(answerPath.c_str());
        if (answer.rfind("0\n", 0) != 0) {
            if (!failureIsAnAnswer) {
                ADD_FAILURE() << words[0] << " failed: " << answer;
            }
            return false;
        }
        if (output != nullptr) {
            *output = answer.substr(2, answer.size() > 2 ? answer.size() - 3 : 0);
        }
        return true;
    }
};

}  // namespace tarmikon::testing
