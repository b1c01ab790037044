// Fetching and reading a large group list through the client, against its physical limit in the
// same run: the same bytes fetched by bare libcurl into memory over loopback, then walked by a
// bare pull reader. Also against the walk alone, and against the parser's bare events, fetched
// and alone: the floor under any reader built on libxml2. Prints the ratios of the best times.
#include <curl/curl.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "common/bare_xml.h"
#include "core/xml_writer.h"
#include "service/service_client.h"
#include "service/texts.h"

namespace {

using namespace exhibra;
using Clock = std::chrono::steady_clock;

constexpr int kGroups = 20'000;
constexpr int kEntriesPerGroup = 5;
constexpr int kRounds = 9;

std::string MakeDocument() {
    core::XmlWriter writer(true);
    writer.WriteStartElement("ArrayOfFileGroup");
    for (int g = 0; g < kGroups; ++g) {
        service::FileGroup group;
        group.GroupKey = g;
        group.GroupSubKey = g % 7;
        group.Title = "Gruppe " + std::to_string(g);
        for (int e = 0; e < kEntriesPerGroup; ++e) {
            service::FileEntry entry;
            entry.FileKey = g * kEntriesPerGroup + e;
            entry.FileSubKey = e;
            entry.Title = "Datei " + std::to_string(e);
            entry.Description =
                "Beschreibung der Datei " + std::to_string(e) + " in Gruppe " + std::to_string(g);
            entry.Url =
                "http://127.0.0.1/media/" + std::to_string(g) + "/" + std::to_string(e) + ".jpg";
            group.Files.push_back(std::move(entry));
        }
        writer.WriteStartElement(service::FileGroup::kTypeName);
        group.WriteXml(writer);
        writer.WriteEndElement();
    }
    return writer.Finish();
}

size_t Append(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// The least a client can do: one GET over a kept connection, the body into memory.
class BareFetch {
  public:
    explicit BareFetch(const std::string& url) : curl_(curl_easy_init()) {
        curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &Append);
    }
    ~BareFetch() { curl_easy_cleanup(curl_); }
    BareFetch(const BareFetch&) = delete;
    BareFetch& operator=(const BareFetch&) = delete;

    std::string Get() {
        std::string body;
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &body);
        if (curl_easy_perform(curl_) != CURLE_OK) {
            std::fprintf(stderr, "bare fetch failed\n");
            std::exit(1);
        }
        return body;
    }

  private:
    CURL* curl_;
};

template <typename F>
double TimeMs(F&& body) {
    const auto start = Clock::now();
    body();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main() {
    const std::string document = MakeDocument();

    httplib::Server server;
    server.Get(
        std::string(service::texts::kUrlJoiner) + std::string(service::texts::kFirstResourcePath),
        [&](const httplib::Request&, httplib::Response& response) {
            // Served straight from the one copy, so the server costs little.
            response.set_content_provider(
                document.size(), "text/xml",
                [&](size_t offset, size_t length, httplib::DataSink& sink) {
                    return sink.write(document.data() + offset, length);
                });
        });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });

    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    const service::ServiceClient client(base);
    BareFetch fetch(base + std::string(service::texts::kUrlJoiner) +
                    std::string(service::texts::kFirstResourcePath));
    size_t groups = 0;
    long nodes = 0;
    // Rounds alternate, so all sides see the same load of a shared machine; best of each.
    double client_ms = 1e300;
    double walk_ms = 1e300;
    double fetch_walk_ms = 1e300;
    double events_ms = 1e300;
    double fetch_events_ms = 1e300;
    for (int round = 0; round < kRounds; ++round) {
        fetch_walk_ms = std::min(fetch_walk_ms, TimeMs([&] {
                                     const std::string body = fetch.Get();
                                     nodes = bench::BareReaderWalk(body);
                                 }));
        fetch_events_ms = std::min(fetch_events_ms, TimeMs([&] {
                                       const std::string body = fetch.Get();
                                       bench::BareEventParse(body);
                                   }));
        client_ms = std::min(client_ms, TimeMs([&] {
                                 const auto list = client.GetFirstResource("bench");
                                 if (!list || list->size() != static_cast<size_t>(kGroups)) {
                                     std::fprintf(stderr, "GetFirstResource failed\n");
                                     std::exit(1);
                                 }
                                 groups = list->size();
                             }));
        walk_ms = std::min(walk_ms, TimeMs([&] { nodes = bench::BareReaderWalk(document); }));
        events_ms = std::min(events_ms, TimeMs([&] { bench::BareEventParse(document); }));
    }

    server.stop();
    thread.join();

    std::printf("group list: %zu groups x %d entries, %.1f MB, %ld nodes\n", groups,
                kEntriesPerGroup, static_cast<double>(document.size()) / 1e6, nodes);
    std::printf("GetFirstResource over loopback:     %.1f ms (best of %d)\n", client_ms, kRounds);
    std::printf("bare libcurl fetch + bare walk:     %.1f ms (best of %d)\n", fetch_walk_ms,
                kRounds);
    std::printf("bare xmlTextReader walk alone:      %.1f ms (best of %d)\n", walk_ms, kRounds);
    std::printf("bare libcurl fetch + bare events:   %.1f ms (best of %d)\n", fetch_events_ms,
                kRounds);
    std::printf("bare push-parser events alone:      %.1f ms (best of %d)\n", events_ms, kRounds);
    std::printf("ratio GetFirstResource / (bare fetch + walk):   %.2f\n",
                client_ms / fetch_walk_ms);
    std::printf("ratio GetFirstResource / bare walk alone:       %.2f\n", client_ms / walk_ms);
    std::printf("ratio GetFirstResource / (bare fetch + events): %.2f\n",
                client_ms / fetch_events_ms);
    std::printf("ratio GetFirstResource / bare events alone:     %.2f\n", client_ms / events_ms);
    return 0;
}
