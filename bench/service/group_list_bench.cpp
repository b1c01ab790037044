// Fetching and reading a large group list through the client, against its physical limit in the
// same run: the same bytes fetched by bare libcurl into memory over loopback, then walked by a
// bare pull reader. Also against the walk alone, and against the parser's bare events, fetched
// and alone: the floor under any reader built on libxml2. The five take turns in every round;
// prints the best time of each and the median of the rounds' ratios with the lowest and highest.
#include <curl/curl.h>
#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "common/bare_xml.h"
#include "common/timing.h"
#include "core/xml_writer.h"
#include "service/service_client.h"
#include "service/texts.h"

namespace {

using namespace exhibra;

constexpr int kGroups = 20'000;
constexpr int kEntriesPerGroup = 5;
// Each round is under a second and the machine is shared: many rounds, a steady median.
constexpr int kRounds = 31;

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
    const auto fetch_walk = [&] {
        const std::string body = fetch.Get();
        nodes = bench::BareReaderWalk(body);
    };
    const auto fetch_events = [&] {
        const std::string body = fetch.Get();
        bench::BareEventParse(body);
    };
    const auto get = [&] {
        const auto list = client.GetFirstResource("bench");
        if (!list || list->size() != static_cast<size_t>(kGroups)) {
            std::fprintf(stderr, "GetFirstResource failed\n");
            std::exit(1);
        }
        groups = list->size();
    };
    const auto walk = [&] { nodes = bench::BareReaderWalk(document); };
    const auto events = [&] { bench::BareEventParse(document); };
    const auto times = bench::TimeRounds(
        kRounds, {[&] { return bench::TimeMs(fetch_walk); },
                  [&] { return bench::TimeMs(fetch_events); }, [&] { return bench::TimeMs(get); },
                  [&] { return bench::TimeMs(walk); }, [&] { return bench::TimeMs(events); }});

    server.stop();
    thread.join();

    constexpr size_t kGet = 2;
    struct Baseline {
        size_t index;
        const char* name;
    };
    const Baseline baselines[] = {{0, "bare fetch + bare walk"},
                                  {3, "bare xmlTextReader walk alone"},
                                  {1, "bare fetch + bare push-parser events"},
                                  {4, "bare push-parser events alone"}};
    std::printf("group list: %zu groups x %d entries, %.1f MB, %ld nodes\n", groups,
                kEntriesPerGroup, static_cast<double>(document.size()) / 1e6, nodes);
    std::printf("GetFirstResource over loopback: %.1f ms (best of %d)\n",
                bench::PairOf(times, kGet, 0).subject_ms, kRounds);
    for (const Baseline& baseline : baselines)
        std::printf("%s: %.1f ms (best of %d)\n", baseline.name,
                    bench::PairOf(times, kGet, baseline.index).baseline_ms, kRounds);
    for (const Baseline& baseline : baselines)
        bench::ReportRounds("GetFirstResource", baseline.name,
                            bench::PairOf(times, kGet, baseline.index).ratios);
    return 0;
}
