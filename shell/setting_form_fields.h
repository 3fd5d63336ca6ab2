#pragma once
// The settings dialog's sign-in fields: their placeholders and the controls of each service's
// sign-in group, shared by the dialog's look and its save.

#include "shell/setting_form_win.h"
#include "upload/services/service_endpoints.h"

namespace tarmikon::setting_form {

using T = TSettingForm;

inline constexpr char kLoginPlaceholder[] = "Логин";
inline constexpr char kPasswordPlaceholder[] = "Пароль";
inline constexpr char kEmailPlaceholder[] = "Email";

struct Credential {
    T::ControlIndex field;
    const char* placeholder;
};
inline constexpr Credential kCredentialFields[] = {
    {T::kEdit2, kLoginPlaceholder}, {T::kEdit3, kPasswordPlaceholder},
    {T::kEdit4, kEmailPlaceholder}, {T::kEdit5, kPasswordPlaceholder},
    {T::kEdit6, kLoginPlaceholder}, {T::kEdit7, kPasswordPlaceholder},
};

inline const char* PlaceholderOf(T::ControlIndex field) {
    for (const Credential& credential : kCredentialFields) {
        if (credential.field == field) {
            return credential.placeholder;
        }
    }
    return nullptr;
}

// A service's sign-in controls, in the order the save goes through them.
inline constexpr struct {
    int service;
    T::ControlIndex groupBox, checkBox, loginField, passwordField;
} kCredentialGroups[] = {
    {kRadikal, T::kGroupBox5, T::kCheckBox2, T::kEdit2, T::kEdit3},
    {kImageShack, T::kGroupBox4, T::kCheckBox3, T::kEdit4, T::kEdit5},
    {kIPicture, T::kGroupBox6, T::kCheckBox4, T::kEdit6, T::kEdit7},
};

}  // namespace tarmikon::setting_form
