// ImageShack: a sign-in host answering a JSON-like text with the user's id, image key and name
// (from which the program builds the cookies myid, myimages and isUSER itself), and an upload
// host in the same domain that checks those three cookies and answers with image tags.

#include "tools/standin_hosts/services.h"

namespace tarmikon::standin {
namespace {

// Each route carries a stage, and Serves uses that stage to decide which of the two host names may
// answer it. A signed-in upload takes two requests: SignIn opens a session and sends its values as
// text, then Upload finds them again in the cookies.
class ImageShack : public Service {
  public:
    // The name given to Service is the one SignIn looks accounts up by, so it must match the
    // service name used in --account.
    ImageShack(HostState& state, std::string signin_host, std::string upload_host)
        : Service("imageshack", state),
          signin_host_(std::move(signin_host)),
          upload_host_(std::move(upload_host)) {
        // The handlers capture this, so the object must stay at its address once constructed.
        // MakeImageShack hands it out behind a unique_ptr for that reason.
        AddRoute("/auth.php", "POST", Stage::kSignIn, [this](Exchange& e) { SignIn(e); });
        AddRoute("/", "POST", Stage::kUpload, [this](Exchange& e) { Upload(e); });
        AddRoute("/img/*", "GET", Stage::kPicture,
                 [this](Exchange& e) { ServePicture(e, "/img/"); });
    }

  private:
    // Called by address or localhost, both hosts are one and every route answers. Called by name,
    // /auth.php answers only on signin_host_, while uploads and pictures answer only on
    // upload_host_.
    bool Serves(const Route& route, std::string_view host_name) const override {
        if (IsAddressOrLocalhost(host_name)) {
            return true;
        }
        return host_name == (route.stage == Stage::kSignIn ? signin_host_ : upload_host_);
    }

    void SignIn(Exchange& e) {
        // The values are read by position below, in the order of this list: 0 is username, 1 is
        // password, 2 is format. Reordering the list means changing the indexes too.
        const std::optional<Pairs> fields = UrlEncodedFields(e, {"username", "password", "format"});
        if (!fields) {
            return;
        }
        if ((*fields)[2].second != "json") {
            e.Reject(400, "field \"format\" must be \"json\"");
            return;
        }
        const std::string& login = (*fields)[0].second;
        // A refusal is still status 200, so a client has to read status:false in the text. The
        // fault is tested first and takes the same path as a wrong password, so neither opens a
        // session.
        if (e.Has(FaultKind::kRefuseSignIn) ||
            !state_.IsAccount(name_, login, (*fields)[1].second)) {
            e.Reply(200, "{status:false,error:'Wrong username or password'}",
                    "text/javascript; charset=utf-8");
            return;
        }
        // The session is opened before the reply is built, because the reply carries its id and
        // key. CheckCookies later looks for the same id, key and login together.
        const ShackSession session = state_.OpenShackSession(login);
        e.record.signed_in_as = login;
        e.Reply(200,
                "{status:true,id:" + session.id + ",myimages:'" + session.key + "',username:'" +
                    login + "',is_pro:false}",
                "text/javascript; charset=utf-8");
    }

    // The three cookies are all there and name a sign-in, or none of them is there.
    bool CheckCookies(Exchange& e) {
        const std::optional<std::string> id = Find(e.cookies, "myid");
        const std::optional<std::string> key = Find(e.cookies, "myimages");
        const std::optional<std::string> login = Find(e.cookies, "isUSER");
        // An upload without cookies is anonymous: it goes on, and signed_in_as is left as it was.
        if (!id && !key && !login) {
            return true;
        }
        // The presence tests come first, so the lookup dereferences the three values only when all
        // exist. A request with myid and isUSER but no myimages ends here with 403.
        if (!id || !key || !login || !state_.FindShackSession(*id, *key, *login)) {
            e.Reject(403, "the cookies myid, myimages and isUSER do not name a signed-in user");
            return false;
        }
        e.record.signed_in_as = *login;
        return true;
    }

    void Upload(Exchange& e) {
        // The cookies are checked before the fields, so bad cookies give 403 whatever the form
        // holds.
        if (!CheckCookies(e) || !CheckFields(e, {TextField("uploadtype", "on"),
                                                 FileField("fileupload", "image/png")})) {
            return;
        }
        // Index 1 is the place of fileupload in the list given to CheckFields above.
        const std::optional<Stored> stored = StorePicture(e, e.body.parts[1], "/img/");
        if (!stored) {
            return;
        }
        std::string body =
            "<html><head><title>ImageShack - Image Hosting</title></head>\r\n<body>\r\n"
            "<h2>Upload successful</h2>\r\n";
        // With this fault the picture is stored and the page still says the upload succeeded, but
        // it holds no link.
        if (!e.Has(FaultKind::kNoLink)) {
            // The link appears in three forms: in IMG tags, in IMG tags with ?thumb=1 added, and
            // bare in the text field. A client must choose the right one.
            body += "<p>Forums:</p><textarea rows=\"2\" cols=\"60\">[URL=http://" + e.host +
                    "/][IMG]" + stored->link + "[/IMG][/URL]</textarea>\r\n" +
                    "<p>Thumbnail for forums:</p><textarea rows=\"2\" cols=\"60\">[IMG]" +
                    stored->link + "?thumb=1[/IMG]</textarea>\r\n" +
                    "<p>Direct link:</p><input type=\"text\" value=\"" + stored->link + "\">\r\n";
        }
        e.Page(200, body + "</body></html>\r\n");
    }

    const std::string signin_host_;
    const std::string upload_host_;
};

}  // namespace

std::unique_ptr<Service> MakeImageShack(HostState& state, std::string signin_host,
                                        std::string upload_host) {
    return std::make_unique<ImageShack>(state, std::move(signin_host), std::move(upload_host));
}

}  // namespace tarmikon::standin
