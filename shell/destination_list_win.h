#pragma once
// The settings dialog's "Заливать на": the five services, then the imported custom uploaders by
// name, with "Добавить…" (a .sxcu file), "Изменить…" and "Удалить" for the imported ones. A
// custom destination is kept by name (Uploader.Name), so removing one never shifts another; one
// that is gone while chosen falls back to the first service, and a line says so.

#include <windows.h>

#include <string>
#include <vector>

namespace tarmikon {

class DestinationList {
  public:
    struct Controls {
        HWND owner;  // the dialog
        HWND list;
        HWND addButton;
        HWND editButton;
        HWND removeButton;
        HWND line;  // says when the chosen uploader is gone
    };
    explicit DestinationList(const Controls& controls) : controls_(controls) {}

    // Fills the list and selects the destination chosen in the settings: Uploader.Name when it
    // names an imported uploader, else the service of Main.Upload (`mainUpload`).
    void Fill(int mainUpload);
    // What a save writes: Main.Upload (the service, or the one it was when a custom uploader is
    // chosen) and Uploader.Name (empty for a service).
    int MainUploadToSave() const;
    std::wstring UploaderNameToSave() const;

    // The handlers of the three buttons and of a new pick in the list.
    void AddClick();
    void EditClick();
    void RemoveClick();
    void SelectionChanged();

  private:
    // Refills the list from the services and the store, keeping `select` (a list text) chosen.
    void Refill(int selectService, const std::wstring& selectUploader);
    int Selected() const;
    // The imported uploader selected, or empty when a service is.
    std::wstring SelectedUploader() const;
    void SyncButtons();
    void SetLine(const std::wstring& text);

    Controls controls_;
    std::vector<std::wstring> uploaders_;  // in list order, after the services
    int keptMainUpload_ = 0;
};

}  // namespace tarmikon
