#pragma once
// Recording fakes of the settings and the upload window, for running the service clients in a
// test process against loopback servers.

#include <map>
#include <string>
#include <vector>

#include "upload/services/client_ports.h"

namespace tarmikon::testing {

class FakeSettings : public SettingsPort {
  public:
    std::map<int, int32_t> integers;
    std::map<int, std::string> texts;
    std::map<std::string, std::string> services;
    std::string dataDir;

    int32_t ReadSettingInt(int number) override {
        const auto it = integers.find(number);
        return it == integers.end() ? 0 : it->second;
    }
    std::string ReadSettingString(int number) override {
        const auto it = texts.find(number);
        return it == texts.end() ? std::string() : it->second;
    }
    std::filesystem::path AppDataDir() override { return dataDir; }
    std::string ReadServiceSetting(const char* key) override {
        const auto it = services.find(key);
        return it == services.end() ? std::string() : it->second;
    }
};

// Records, in order, what the clients did to the window: "caption:<text>", "warning",
// "begin:<total>", "work:<count>", "end".
class FakeUploadWindow : public UploadWindowPort {
  public:
    std::vector<std::string> events;
    CookieStore cookies;
    UploadState state;
    // Whether CurrentHttp was set while the window was asked for something.
    bool sawCurrentHttp = false;

    void SetCaption(const std::string& caption) override {
        events.push_back("caption:" + caption);
        sawCurrentHttp = sawCurrentHttp || state.HasCurrentHttp();
    }
    void ShowSignInWarning() override { events.push_back("warning"); }
    CookieStore& CookieManager() override { return cookies; }
    ProgressHandlers WindowProgressHandlers() override {
        ProgressHandlers handlers;
        handlers.workBegin = [this](WorkMode mode, std::int64_t total) {
            if (mode == WorkMode::Write) {
                events.push_back("begin:" + std::to_string(total));
            }
        };
        handlers.work = [this](WorkMode mode, std::int64_t count) {
            if (mode == WorkMode::Write) {
                events.push_back("work:" + std::to_string(count));
            }
        };
        handlers.workEnd = [this](WorkMode mode) {
            if (mode == WorkMode::Write) {
                events.push_back("end");
            }
        };
        return handlers;
    }
    UploadState& State() override { return state; }

    int Count(const std::string& event) const {
        int n = 0;
        for (const std::string& e : events) {
            n += e == event;
        }
        return n;
    }
};

}  // namespace tarmikon::testing
