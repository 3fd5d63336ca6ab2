// FastPic: no sign-in; uploads answered with a Refresh header naming the image page, and image
// pages holding the link in a list of text fields, the direct link first.

#include "tools/standin_hosts/services.h"

namespace tarmikon::standin {
namespace {

// An upload and its image page are separate requests joined only by the picture's id: Upload
// stores the bytes in the host state and puts the id into the Refresh address, and ImagePage looks
// the same id up again.
class FastPic : public Service {
  public:
    explicit FastPic(HostState& state) : Service("fastpic", state) {
        AddRoute("/uploadmulti", "POST", Stage::kUpload, [this](Exchange& e) { Upload(e); });
        AddRoute("/view/*", "GET", Stage::kPage, [this](Exchange& e) { ImagePage(e); });
        AddRoute("/big/*", "GET", Stage::kPicture,
                 [this](Exchange& e) { ServePicture(e, "/big/"); });
    }

  private:
    void Upload(Exchange& e) {
        if (!CheckFields(e, {TextField("uploading", "1"), FileField("file[]", "image/png")})) {
            return;
        }
        // The index relies on the field check above: part 0 is "uploading" and part 1 is the file.
        const std::optional<Stored> stored = StorePicture(e, e.body.parts[1], "/big/");
        if (!stored) {
            return;
        }
        // With this fault the picture is stored all the same and the page is still a 200; just the
        // way to the image page is missing.
        if (!e.Has(FaultKind::kNoRefresh)) {
            e.response.set_header(
                "Refresh", "0;url=" + RefreshAddress(e, "/", "view/" + stored->id + ".html"));
        }
        e.Page(200, "<html><body>Подождите, идёт загрузка...</body></html>\r\n");
    }

    void ImagePage(Exchange& e) {
        const std::optional<std::string> id = IdIn(e.request.path, "/view/", ".html");
        // An id that was never stored under this service gets a 404, so a made-up address cannot
        // yield a page with a dead link.
        if (!id || !state_.Picture(name_, *id)) {
            e.Reject(404, "there is no image page " + e.request.path);
            return;
        }
        const std::string link = e.scheme + "://" + e.host + "/big/" + *id + ".png";
        std::string body = "<html><head><title>FastPic</title></head>\r\n<body>\r\n<ul>\r\n";
        // Without the link the list stays empty but the page is otherwise whole, so a client meets
        // the fault only when it looks for the field.
        if (!e.Has(FaultKind::kNoLink)) {
            body += "<li>Ссылка: <input type=\"text\" size=\"85\" value=\"" + link +
                    "\"></li>\r\n<li>BBCode: <input type=\"text\" size=\"60\" value=\"[IMG]" +
                    link +
                    "[/IMG]\"></li>\r\n<li>HTML: <input type=\"text\" size=\"60\" value=\"&lt;img "
                    "src=&quot;" +
                    link + "&quot;&gt;\"></li>\r\n";
        }
        e.Page(200, body + "</ul>\r\n</body></html>\r\n");
    }
};

}  // namespace

std::unique_ptr<Service> MakeFastPic(HostState& state) {
    return std::make_unique<FastPic>(state);
}

}  // namespace tarmikon::standin
