// HabrEffect: no sign-in; uploads of one file field answered with the link in a read-only
// text field.

#include "tools/standin_hosts/services.h"

namespace tarmikon::standin {
namespace {

// A single request does the whole upload: the link stands in the reply itself, and the second
// route serves the stored bytes.
class HabrEffect : public Service {
  public:
    explicit HabrEffect(HostState& state) : Service("habreffect", state) {
        AddRoute("/upload.php", "POST", Stage::kUpload, [this](Exchange& e) { Upload(e); });
        AddRoute("/files/*", "GET", Stage::kPicture,
                 [this](Exchange& e) { ServePicture(e, "/files/"); });
    }

  private:
    void Upload(Exchange& e) {
        if (!CheckFields(e, {FileField("file", "image/png")})) {
            return;
        }
        // Part 0 exists because the check above asked for exactly this one field.
        const std::optional<Stored> stored = StorePicture(e, e.body.parts[0], "/files/");
        if (!stored) {
            return;
        }
        std::string body =
            "<html><head><title>HabrEffect.ru</title></head>\r\n<body>\r\n<p>Файл загружен</p>\r\n";
        // The picture is stored before the fault is looked at, so a reply without the link still
        // leaves a picture in the host state.
        if (!e.Has(FaultKind::kNoLink)) {
            body += "<input type=\"text\" size=\"70\" readonly=\"readonly\" value=\"" +
                    stored->link + "\" />\r\n";
        }
        e.Page(200, body + "</body></html>\r\n");
    }
};

}  // namespace

std::unique_ptr<Service> MakeHabrEffect(HostState& state) {
    return std::make_unique<HabrEffect>(state);
}

}  // namespace tarmikon::standin
