#pragma once
// The settings as the upload job, its clients and the upload window read them, over the real
// settings store. The job runs on a worker thread, which never writes setting.ini: a missing file
// reads as the read defaults.

#include "storage/settings_store.h"
#include "upload/custom/custom_destination_win.h"
#include "upload/services/client_ports.h"
#include "win32/win32_util.h"

namespace tarmikon {

class ProgramSettings : public SettingsPort {
  public:
    int32_t ReadSettingInt(int number) override {
        return tarmikon::ReadSettingInt(number, MissingSettingsFile::UseReadDefaults);
    }
    std::string ReadSettingString(int number) override {
        return tarmikon::ReadSettingString(number, MissingSettingsFile::UseReadDefaults);
    }
    std::filesystem::path AppDataDir() override { return tarmikon::AppDataDir(); }
    std::string ReadServiceSetting(const char* key) override {
        return tarmikon::ReadServiceSetting(key);
    }
    std::string ReadUploaderName() override { return WideToUtf8(ChosenUploaderName()); }
};

}  // namespace tarmikon
