/*
 * Runs a loopback HTTP server that offers the demo's pages, a small web service and several
 * awkward loads, and records what it was asked. The constructor registers the routes, binds the
 * port and only then starts the listening thread, so handlers find port_ set. Handlers run on the
 * server's threads and share Seen with the callers of the public methods, under its mutex. The
 * logger adds answered requests to Seen, where Requests and WaitForRequest find them. The
 * destructor wakes the handlers still waiting before it stops the server and joins the thread.
 */
#include "demo_service.h"

#include <httplib.h>
#include <sys/stat.h>
#include <zlib.h>

#include <unistd.h>

#include <charconv>
#include <condition_variable>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <tuple>

#include <fmt/format.h>
#include <stdexcept>

#include "app/texts.h"
#include "core/xml_writer.h"
#include "page_texts.h"
#include "redirect_routes.h"
#include "server_thread.h"
#include "service/file_records.h"
#include "service/json_records.h"
#include "service/keyed_record.h"
#include "service/texts.h"
#include "upload_store.h"

namespace exhibra::demo {
namespace {

// A gzip stream of a long page with bytes in its second half overwritten.
std::string BrokenGzipPage() {
    std::string page = "<html><body><p>partial</p>";
    // The changing numbers keep the text from compressing to almost nothing, so the damage lands
    // behind a good part of the page; i = 13 gives 102947 % 100003 = 2944.
    for (int i = 0; page.size() < 256 * 1024; ++i)
        page += "<p>line " + std::to_string(i * 7919 % 100003) + "</p>";
    z_stream stream{};
    // 15 asks for the largest window and the added 16 for a gzip header and trailer instead of
    // zlib's.
    deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, page.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(page.data());
    stream.avail_in = static_cast<uInt>(page.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    // 64 bytes from the middle on; the first half stays intact, so a decoder yields real content
    // before it meets the damage.
    for (size_t i = out.size() / 2; i < out.size() / 2 + 64; ++i)
        out[i] = static_cast<char>(0xFF);
    return out;
}

// The date form HTTP uses, in GMT: 0 gives "Thu, 01 Jan 1970 00:00:00 GMT". strftime takes day and
// month names from the process's locale, and HTTP needs the English ones.
std::string HttpDate(std::time_t seconds) {
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    return text;
}

}  // namespace

// What the server's threads and the callers share. The mutex guards the other fields, and a change
// that a waiter looks for (a new request, a repeated late page, stopping) is followed by
// notify_all on `changed`.
struct DemoService::Seen {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<SeenRequest> requests;
    bool stopping = false;
    std::string offered_version;
    std::map<std::string, int> late_asked;  // by target
    int held = 0;                           // answers held back now

    // Holds an answer back, counted, for 5 s at most or until `released`.
    template <typename Released>
    void Hold(std::unique_lock<std::mutex>& lock, Released released) {
        // `lock` must hold the mutex. wait_for lets go of it while waiting, so other requests and
        // AnswersHeld go on, and has it back before held is lowered.
        ++held;
        changed.wait_for(lock, std::chrono::seconds(5), released);
        --held;
    }
};

DemoService::DemoService(std::filesystem::path pages, int port)
    : pages_(std::move(pages)),
      server_(std::make_unique<httplib::Server>()),
      seen_(std::make_shared<Seen>()),
      uploads_(std::make_unique<UploadStore>(std::filesystem::path())) {
    seen_->offered_version = fmt::format("{:.1f}", app::texts::AppVersion);
    // Stopping waits for idle keep-alive connections to time out: one request a connection.
    server_->set_keep_alive_max_count(1);
    AddRoutes();
    // 0 asks the system for a free port, which BaseUrl and the handlers then read from port_.
    if (port == 0) {
        port_ = server_->bind_to_any_port("127.0.0.1");
    } else if (server_->bind_to_port("127.0.0.1", port)) {
        port_ = port;
    }
    if (port_ <= 0)
        throw std::runtime_error("demo service: cannot bind 127.0.0.1:" + std::to_string(port));
    // Process id and port together keep servers running at the same time apart, as in
    // exhibra-demo-uploads-4242-38111. The name needs the port, so the store gets its folder only
    // after the bind.
    default_uploads_ =
        std::filesystem::temp_directory_path() /
        ("exhibra-demo-uploads-" + std::to_string(getpid()) + "-" + std::to_string(port_));
    uploads_->SetFolder(default_uploads_);
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    WaitUntilRunning(*server_);
}

DemoService::~DemoService() {
    {
        std::lock_guard lock(seen_->mutex);
        // Set under the mutex: a handler that has just tested its condition and is about to sleep
        // cannot miss the notification.
        seen_->stopping = true;
    }
    seen_->changed.notify_all();
    server_->stop();
    if (thread_.joinable())
        thread_.join();
    std::error_code ignored;
    // Only the server's own default folder goes; another one given to SetUploadFolder stays with
    // its files. The error_code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(default_uploads_, ignored);
}

void DemoService::SetUploadFolder(std::filesystem::path folder) {
    uploads_->SetFolder(std::move(folder));
}

std::filesystem::path DemoService::UploadFolder() const {
    return uploads_->Folder();
}

std::optional<std::filesystem::path> DemoService::LatestUpload() const {
    return uploads_->Latest();
}

std::string DemoService::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}
std::string DemoService::StartUrl() const {
    return BaseUrl() + "/index.html";
}
// The same page as StartUrl under a second path prefix; AddRoutes mounts the pages folder at both.
std::string DemoService::VisitorStartUrl() const {
    return BaseUrl() + std::string(app::texts::PageCheckMarker) + "/index.html";
}
std::string DemoService::HomeUrl() const {
    return BaseUrl() + "/home.html";
}
std::string DemoService::ServiceUrl() const {
    return BaseUrl() + "/service";
}
std::string DemoService::MediaUrl(std::string_view file_name) const {
    return BaseUrl() + "/media/" + std::string(file_name);
}

// One fixed hall with three files, which the XML listing below sends out. The addresses are built
// from the port in use, so they hold only for this running server.
std::vector<service::FileGroup> DemoService::FileGroups() const {
    service::FileGroup hall;
    hall.GroupKey = 1;
    hall.GroupSubKey = 0;
    hall.Title = "Hall 1";
    for (const auto& [key, name, title] :
         {std::tuple{1, "hall-1.txt", "Guide text"}, std::tuple{2, "poster.svg", "Poster"},
          std::tuple{3, "hall-map.png", "Hall map"}}) {
        service::FileEntry entry;
        entry.FileKey = key;
        entry.FileSubKey = 0;
        entry.Title = title;
        // Descriptions are markup on the local pages.
        entry.Description = "<p>" + std::string(title) + " of hall 1.</p><p><a href=\"" +
                            StartUrl() + "\">Start page</a></p>";
        entry.Url = MediaUrl(name);
        hall.Files.push_back(entry);
    }
    return {hall};
}

// Takes effect from the next keyed record asked for; answers already sent keep the earlier
// version.
void DemoService::SetOfferedVersion(std::string version) {
    std::lock_guard lock(seen_->mutex);
    seen_->offered_version = std::move(version);
}

void DemoService::AddServiceRoutes() {
    // The service client joins its base URL and a path with one '/'; a base that already ends
    // in '/' gives two, which the routes accept too.
    const std::string base = "/service/+";
    const auto xml = "text/xml; charset=utf-8";
    server_->Get(base + std::string(service::texts::kFirstResourcePath),
                 [this, xml](const httplib::Request&, httplib::Response& response) {
                     core::XmlWriter writer;
                     writer.WriteStartElement("ArrayOfFileGroup");
                     for (const auto& group : FileGroups()) {
                         writer.WriteStartElement(service::FileGroup::kTypeName);
                         group.WriteXml(writer);
                         writer.WriteEndElement();
                     }
                     response.set_content(writer.Finish(), xml);
                 });
    server_->Get(base + std::string(service::texts::kKeyPathPrefix) + "(.+)",
                 [this, xml](const httplib::Request& request, httplib::Response& response) {
                     service::KeyedRecord record;
                     // The rest of the path becomes the record's Id and returns in its address: an
                     // Id of abc gives an address ending in /update/abc.
                     record.Id = request.matches[1].str();
                     {
                         std::lock_guard lock(seen_->mutex);
                         record.FirstValue = seen_->offered_version;
                     }
                     record.SecondValue = BaseUrl() + "/update/" + record.Id;
                     core::XmlWriter writer;
                     writer.WriteStartElement("KeyedRecord");
                     record.WriteXml(writer);
                     response.set_content(writer.Finish(), xml);
                 });
    server_->Post(base + std::string(service::texts::kPostValuePath),
                  [](const httplib::Request& request, httplib::Response& response) {
                      std::optional<service::PostValueBody> body;
                      try {
                          body = service::ReadJson<service::PostValueBody>(request.body);
                      } catch (const std::exception&) {
                          response.status = 400;
                          return;
                      }
                      // The three session values a visit starts with.
                      service::FirstThreeFieldRecord session;
                      session.First = "visitor";
                      session.Second = "hall-1";
                      // A body without a Value still gets a session, with an empty third text;
                      // only one that cannot be read as JSON is refused with 400.
                      session.Third = body && body->Value ? *body->Value : "";
                      response.set_content(service::WriteJson(session),
                                           "application/json; charset=utf-8");
                  });
    server_->Post(base + std::string(service::texts::kUploadPathPrefix) + "(-?[0-9]+)" +
                      std::string(service::texts::kUploadPathSuffix),
                  [this](const httplib::Request& request, httplib::Response& response) {
                      const std::string id_text = request.matches[1].str();
                      int32_t id = 0;
                      // The route lets only digits with an optional minus through, so what is left
                      // to check is the range: 2147483647 is taken, 3000000000 does not fit
                      // int32_t and gives 400, as does a form without the file field.
                      const auto parsed =
                          std::from_chars(id_text.data(), id_text.data() + id_text.size(), id);
                      if (parsed.ec != std::errc() ||
                          !request.has_file(std::string(service::texts::kFileFieldName))) {
                          response.status = 400;
                          return;
                      }
                      const auto file =
                          request.get_file_value(std::string(service::texts::kFileFieldName));
                      // Kept where a person can look at it; the page shows the last one.
                      if (!uploads_->Store(id, file.content)) {
                          response.status = 500;
                          return;
                      }
                      // For id 7 and a file a.jpg of 1200 bytes: "stored 7 a.jpg 1200".
                      response.set_content("stored " + id_text + " " + file.filename + " " +
                                               std::to_string(file.content.size()),
                                           "text/plain; charset=utf-8");
                  });
}

// An event is a request to /demo/event whose `name` parameter matches; the overload with a value
// needs the `value` parameter to match as well.
bool SeenRequest::IsEvent(std::string_view name) const {
    const auto found = params.find("name");
    return path == "/demo/event" && found != params.end() && found->second == name;
}

bool SeenRequest::IsEvent(std::string_view name, std::string_view value) const {
    const auto found = params.find("value");
    return IsEvent(name) && found != params.end() && found->second == value;
}

std::filesystem::path DemoService::DefaultPagesFolder() {
    return EXHIBRA_DEMO_PAGES;
}

std::vector<SeenRequest> DemoService::Requests() const {
    std::lock_guard lock(seen_->mutex);
    return seen_->requests;
}

// Counts requests recorded before the call too, as `checked` starts at 0, and gives false when
// `limit` passes without a match. `match` runs with the mutex held, so it must not call Requests,
// WaitForRequest or AnswersHeld.
bool DemoService::WaitForRequest(const std::function<bool(const SeenRequest&)>& match,
                                 std::chrono::milliseconds limit) const {
    std::unique_lock lock(seen_->mutex);
    // Kept between wake-ups so that each request is tested once; this works because requests are
    // only appended.
    size_t checked = 0;
    return seen_->changed.wait_for(lock, limit, [&] {
        for (; checked < seen_->requests.size(); ++checked) {
            if (match(seen_->requests[checked]))
                return true;
        }
        return false;
    });
}

// A request held back is not in Requests yet, as it is logged after its answer; this count shows
// that one has arrived.
int DemoService::AnswersHeld() const {
    std::lock_guard lock(seen_->mutex);
    return seen_->held;
}

// Called by the server's logger once the answer has been written, so the list follows the order of
// answers, not of arrivals.
void DemoService::Record(const httplib::Request& request) {
    SeenRequest seen{request.method,
                     request.path,
                     request.target,
                     request.get_header_value(std::string(service::texts::kRequestHeaderName)),
                     {}};
    for (const auto& [name, value] : request.params)
        seen.params.emplace(name, value);
    {
        std::lock_guard lock(seen_->mutex);
        seen_->requests.push_back(std::move(seen));
    }
    seen_->changed.notify_all();
}

void DemoService::AddRoutes() {
    server_->set_logger(
        [this](const httplib::Request& request, const httplib::Response&) { Record(request); });
    // The pages must always be fetched fresh: the tests change what the service answers.
    server_->set_file_request_handler([](const httplib::Request&, httplib::Response& response) {
        response.set_header("Cache-Control", "no-store");
    });
    server_->Get(kLatestUploadPath, [this](const httplib::Request&, httplib::Response& response) {
        response.set_header("Cache-Control", "no-store");
        const auto latest = uploads_->Latest();
        std::ifstream in(latest.value_or(""), std::ios::binary);
        if (!latest || !in) {
            response.status = 404;
            return;
        }
        response.set_content(std::string(std::istreambuf_iterator<char>(in), {}), "image/jpeg");
    });
    server_->Get("/texts.js", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("Cache-Control", "no-store");
        response.set_content(PageTextsScript(), "text/javascript; charset=utf-8");
    });
    // Answers late, so that a test can replace a load that has not committed yet.
    server_->Get(kSlowPath, [this](const httplib::Request&, httplib::Response& response) {
        {
            std::unique_lock lock(seen_->mutex);
            // Nothing but stopping ends this early, so an ordinary load takes the full 5 s.
            seen_->Hold(lock, [this] { return seen_->stopping; });
        }
        response.set_content("<html><body>late</body></html>", "text/html");
    });
    // The file name can hold no slash and not start with a dot, so it stays directly in the pages
    // folder.
    server_->Get(std::string(kLateOncePrefix) + R"(([A-Za-z0-9_-][A-Za-z0-9._-]*\.html))",
                 [this](const httplib::Request& request, httplib::Response& response) {
                     {
                         std::unique_lock lock(seen_->mutex);
                         // Counted by target, query included: page.html?a=1 and page.html?a=2 are
                         // each late once. The first request waits until the same target is asked
                         // for again, the server stops or 5 s pass; later ones go straight
                         // through.
                         const int asked = ++seen_->late_asked[request.target];
                         if (asked == 1) {
                             seen_->Hold(lock, [&] {
                                 return seen_->stopping || seen_->late_asked[request.target] > 1;
                             });
                         }
                     }
                     // Wakes a first request whose condition the raised count has just met;
                     // without it that one would sleep on until another notification or its time
                     // limit.
                     seen_->changed.notify_all();
                     std::ifstream in(pages_ / request.matches[1].str(), std::ios::binary);
                     if (!in) {
                         response.status = 404;
                         return;
                     }
                     response.set_header("Cache-Control", "no-store");
                     response.set_content(std::string(std::istreambuf_iterator<char>(in), {}),
                                          "text/html; charset=utf-8");
                 });
    server_->Get("/demo/late-image", [this](const httplib::Request&, httplib::Response& response) {
        {
            std::unique_lock lock(seen_->mutex);
            // Waits without Hold, so AnswersHeld does not count it, and for a delay of its own.
            seen_->changed.wait_for(lock, kLateImageDelay, [this] { return seen_->stopping; });
        }
        std::ifstream in(pages_ / "media" / "hall-map.png", std::ios::binary);
        response.set_header("Cache-Control", "no-store");
        response.set_content(std::string(std::istreambuf_iterator<char>(in), {}), "image/png");
    });
    // A page whose compressed body breaks in the middle: the engine commits what decodes and
    // then fails the load.
    server_->Get("/demo/broken", [](const httplib::Request&, httplib::Response& response) {
        std::string body = BrokenGzipPage();
        // Set by hand, as the body is already a gzip stream and the engine must try to unpack it.
        response.set_header("Content-Encoding", "gzip");
        response.set_content(std::move(body), "text/html");
    });
    // A page behind a login the server asks for: the engine would ask for credentials.
    server_->Get("/demo/credentials", [](const httplib::Request&, httplib::Response& response) {
        response.status = 401;
        response.set_header("WWW-Authenticate", "Basic realm=\"demo\"");
        response.set_content(
            "<!doctype html><title>Exhibra demo: no credentials</title><p>Log in first.</p>",
            "text/html; charset=utf-8");
    });
    // The start page's server sending its load on to another host, as services do (to https, to
    // www): the same page under the loopback server's other name.
    server_->Get(std::string(kMovedPrefix) + "(.*)", [this](const httplib::Request& request,
                                                            httplib::Response& response) {
        // The route matches the path without its query, so the query is taken from the target:
        // home.html?a=1 under the prefix goes on to /home.html?a=1.
        const auto query = request.target.find('?');
        response.set_redirect(
            "http://localhost:" + std::to_string(port_) + "/" + request.matches[1].str() +
                (query == std::string::npos ? std::string() : request.target.substr(query)),
            302);
    });
    // The handler does no more than answer 204: the logger records the parameters, which IsEvent
    // reads later.
    server_->Get("/demo/event", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("Cache-Control", "no-store");
        response.status = 204;
    });
    // Media files carry Last-Modified: the application syncs them by comparing it.
    server_->Get(R"(/media/([A-Za-z0-9_-][A-Za-z0-9._-]*))",
                 [this](const httplib::Request& request, httplib::Response& response) {
                     const auto file = pages_ / "media" / request.matches[1].str();
                     struct stat info {};
                     std::ifstream in(file, std::ios::binary);
                     if (stat(file.c_str(), &info) != 0 || !in) {
                         response.status = 404;
                         return;
                     }
                     std::ostringstream body;
                     body << in.rdbuf();
                     response.set_header("Last-Modified", HttpDate(info.st_mtime));
                     response.set_content(body.str(), "application/octet-stream");
                 });
    AddServiceRoutes();
    AddRedirectRoutes(*server_);
    // set_mount_point gives false when the folder does not exist. The constructor then throws
    // before the port is bound or the thread started.
    if (!server_->set_mount_point("/", pages_.string()) ||
        !server_->set_mount_point(std::string(app::texts::PageCheckMarker), pages_.string()))
        throw std::runtime_error("demo service: no pages folder " + pages_.string());
}

}  // namespace exhibra::demo
