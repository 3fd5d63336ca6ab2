#pragma once
// The upload job's custom destination: setting Uploader.Name ([Uploader] Name in setting.ini)
// chooses an imported uploader by name; empty chooses the service of Main.Upload.

#include <string>

#include "storage/settings_store.h"
#include "upload/custom/custom_prompts.h"
#include "upload/custom/custom_upload.h"
#include "upload/services/client_ports.h"

namespace tarmikon {

// The chosen uploader's name, read at the job's start (empty: a service).
std::wstring ChosenUploaderName();
// Writes Uploader.Name (empty: back to the services). Only the UI thread writes setting.ini.
void WriteChosenUploaderName(const std::wstring& name);
// Uploader.Name as a setting for WriteAllSettings, which writes it with the rest in one step.
ExtraSetting ChosenUploaderSetting(const std::wstring& name);

// The prompts that custom uploads ask through, set by the program once at start-up (the
// shell's select and input dialogs). The job calls them on its worker thread, so they must
// show their dialogs on the user-interface thread and wait. Without any, every prompt is
// answered "cancel" and the upload ends as cancelled.
void SetCustomPrompts(CustomPrompts* prompts);
CustomPrompts& CurrentCustomPrompts();

// Uploads the PNG hand-off file to imported uploader `name` in a client run (the window's
// progress, cut and captions): "Соединение с NAME" then the transfer. Writes the deletion link
// to deletion.txt when the uploader gives one. Raises as UploadToCustom does, and
// UploaderMissingError.
CustomUploadResult UploadToImportedUploader(const std::wstring& name, UploadWindowPort& window,
                                            SettingsPort& settings);

// Appends "link TAB deletion-link CRLF" to deletion.txt beside history.txt.
void AppendDeletionLink(const std::string& link, const std::string& deletionLink);

}  // namespace tarmikon
