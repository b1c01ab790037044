// The demo service on loopback: the demo web application's pages, the page texts generated from
// the native headers, the service endpoints and media files.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
}  // namespace httplib

namespace exhibra::service {
class FileGroup;
}  // namespace exhibra::service

namespace exhibra::demo {

class UploadStore;

// The last uploaded photo, for the pages.
inline constexpr const char* kLatestUploadPath = "/demo/uploads/latest";
// A request for this prefix and a path is redirected to that path on the service's other loopback
// name: http://localhost:<port>/<path>, the query kept.
inline constexpr std::string_view kMovedPrefix = "/demo/moved/";
// A page of the pages folder under this prefix (any query) is answered late the first time each
// target is asked for (when it is asked again, after 5 s at most) and at once after: a page still
// on its way before it commits, which comes back when loaded again.
inline constexpr std::string_view kLateOncePrefix = "/demo/late-once/";
// A page answered only after 5 s, or when the service stops: a load still on its way.
inline constexpr const char* kSlowPath = "/demo/slow";
// A page whose image the service answers only after kLateImageDelay, so that the page is still
// loading meanwhile.
inline constexpr const char* kLateImagePagePath = "/late-image.html";
inline constexpr std::chrono::seconds kLateImageDelay{4};

// One request the service answered, as the tests read it back.
struct SeenRequest {
    std::string method;
    std::string path;    // without the query
    std::string target;  // path and query as the client sent them
    std::string session_header;
    std::map<std::string, std::string> params;  // the query, decoded

    // The page's own reports: GET /demo/event?name=...&value=...
    bool IsEvent(std::string_view name) const;
    bool IsEvent(std::string_view name, std::string_view value) const;
};

class DemoService {
  public:
    // Serves `pages` (the demo folder) on 127.0.0.1:`port`; port 0 picks a free one.
    explicit DemoService(std::filesystem::path pages, int port = 0);
    ~DemoService();
    DemoService(const DemoService&) = delete;
    DemoService& operator=(const DemoService&) = delete;

    int Port() const { return port_; }
    std::string BaseUrl() const;   // http://127.0.0.1:port
    std::string StartUrl() const;  // the start page
    // The same page where the native side runs its page check: the session modes' start page.
    std::string VisitorStartUrl() const;
    std::string HomeUrl() const;     // the home page
    std::string ServiceUrl() const;  // base URL of the service endpoints, no trailing '/'
    std::string MediaUrl(std::string_view file_name) const;

    std::vector<SeenRequest> Requests() const;
    // The answers held back now: the late first ones under kLateOncePrefix and kSlowPath's. A
    // request is seen only once answered, so this tells of one that has arrived.
    int AnswersHeld() const;
    // Waits until a request matching `match` has been answered; false after `limit`.
    bool WaitForRequest(const std::function<bool(const SeenRequest&)>& match,
                        std::chrono::milliseconds limit) const;

    // The file groups the service lists: the demo's media files.
    std::vector<service::FileGroup> FileGroups() const;
    // The version the keyed record offers (the application's own by default: no update).
    void SetOfferedVersion(std::string version);

    // Uploaded photos go here (by default a temporary folder, removed with the service); the
    // pages show the last one at kLatestUploadPath.
    void SetUploadFolder(std::filesystem::path folder);
    std::filesystem::path UploadFolder() const;
    std::optional<std::filesystem::path> LatestUpload() const;

    // The folder of the demo pages in the source tree.
    static std::filesystem::path DefaultPagesFolder();

  private:
    void Record(const httplib::Request& request);
    void AddRoutes();
    void AddServiceRoutes();

    std::filesystem::path pages_;
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    std::thread thread_;
    struct Seen;
    std::shared_ptr<Seen> seen_;
    std::unique_ptr<UploadStore> uploads_;
    std::filesystem::path default_uploads_;
};

}  // namespace exhibra::demo
