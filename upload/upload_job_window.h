#pragma once
// The upload window as one upload job sees it: the clients' view of the window, and the job's
// own effects on it. Each call is carried out on the user-interface thread while the job waits;
// once the job's showing of the window is over, calls are dropped.

#include <string>

#include "upload/services/client_ports.h"

namespace tarmikon {

class UploadJobWindow : public UploadWindowPort {
  public:
    virtual void SetLinkText(const std::string& link) = 0;
    virtual void ShowLinkBox() = 0;
    virtual void HideProgressBar() = 0;
    // The job failed: the progress display stops and the caption gives `reason` (UTF-8). With
    // `canRetry` the PNG hand-off file holds the shot, and the window offers to upload it again.
    virtual void ShowFailure(const std::string& reason, bool canRetry) = 0;
    // The job has ended, after its last effect, whatever the way. Unlike the effects it does not
    // wait for the window, and it may come after the window has gone.
    virtual void JobEnded() noexcept = 0;
};

}  // namespace tarmikon
