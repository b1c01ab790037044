// Fetching and reading a large group list through the client, against a bare pull-reader walk
// over the same bytes in the same run. Prints the ratio of the two best times.
#include <httplib.h>
#include <libxml/xmlreader.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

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

// The baseline: every node of the document visited by xmlTextReader, nothing built.
long BareWalk(const std::string& bytes) {
    xmlTextReaderPtr reader = xmlReaderForMemory(bytes.data(), static_cast<int>(bytes.size()),
                                                 nullptr, nullptr, XML_PARSE_NONET);
    long nodes = 0;
    int result = 0;
    while ((result = xmlTextReaderRead(reader)) == 1)
        ++nodes;
    xmlFreeTextReader(reader);
    if (result < 0) {
        std::fprintf(stderr, "baseline walk failed\n");
        std::exit(1);
    }
    return nodes;
}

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

    const service::ServiceClient client("http://127.0.0.1:" + std::to_string(port));
    size_t groups = 0;
    long nodes = 0;
    // Rounds alternate, so both sides see the same load of a shared machine; best of each.
    double client_ms = 1e300;
    double walk_ms = 1e300;
    for (int round = 0; round < kRounds; ++round) {
        client_ms = std::min(client_ms, TimeMs([&] {
                                 const auto list = client.GetFirstResource("bench");
                                 if (!list || list->size() != static_cast<size_t>(kGroups)) {
                                     std::fprintf(stderr, "GetFirstResource failed\n");
                                     std::exit(1);
                                 }
                                 groups = list->size();
                             }));
        walk_ms = std::min(walk_ms, TimeMs([&] { nodes = BareWalk(document); }));
    }

    server.stop();
    thread.join();

    std::printf("group list: %zu groups x %d entries, %.1f MB, %ld nodes\n", groups,
                kEntriesPerGroup, static_cast<double>(document.size()) / 1e6, nodes);
    std::printf("GetFirstResource over loopback: %.1f ms (best of %d)\n", client_ms, kRounds);
    std::printf("bare xmlTextReader walk:        %.1f ms (best of %d)\n", walk_ms, kRounds);
    std::printf("ratio GetFirstResource / bare walk: %.2f\n", client_ms / walk_ms);
    return 0;
}
