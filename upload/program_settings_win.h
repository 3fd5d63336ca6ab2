#pragma once
// The service clients' view of the settings, over the real settings store.

#include "storage/settings_store.h"
#include "upload/services/client_ports.h"

namespace tarmikon {

class ProgramSettings : public SettingsPort {
  public:
    int32_t ReadSettingInt(int number) override { return tarmikon::ReadSettingInt(number); }
    std::string ReadSettingString(int number) override {
        return tarmikon::ReadSettingString(number);
    }
    std::string AppDataDir() override { return tarmikon::AppDataDir(); }
    std::string ReadServiceSetting(const char* key) override {
        return tarmikon::ReadServiceSetting(key);
    }
};

}  // namespace tarmikon
