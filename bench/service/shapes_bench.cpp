// Reading outside input of the worst known shapes, against a plain document of the same size read
// the same way in the same run: XML through the group list reader, JSON through the session
// information reader. Prints, per shape, the reading time and the peak memory the reading added,
// each as a ratio to the plain document's. Each reading runs in a fresh child process, so its peak
// is its own; a shape that is refused counts as read (refusing is what it should cost).
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "service/file_records.h"
#include "service/json_records.h"
#include "service/texts.h"
#include "service/xml_documents.h"

namespace {

using namespace exhibra;
using Clock = std::chrono::steady_clock;

constexpr size_t kSize = 4 << 20;

long StatusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) == 0)
            return std::stol(line.substr(prefix.size()));
    }
    return -1;
}

// `unit` repeated between `head` and `tail` until the document is about kSize bytes.
std::string Fill(const std::string& head, const std::string& unit, const std::string& tail) {
    std::string text = head;
    while (text.size() + unit.size() + tail.size() <= kSize)
        text += unit;
    return text + tail;
}

std::string Repeat(const std::string& unit, size_t times) {
    std::string text;
    for (size_t i = 0; i < times; ++i)
        text += unit;
    return text;
}

struct Shape {
    const char* name;
    std::string text;
};

struct Cost {
    double seconds = 0;
    double peak_kb = 0;
};

// In a child: the reading's time and the peak resident memory it added.
Cost Measure(const std::string& text, const std::function<void(const std::string&)>& reader) {
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
        const long before = StatusKb("VmRSS");
        const auto start = Clock::now();
        try {
            reader(text);
        } catch (const std::exception&) {
        }
        const double values[2] = {std::chrono::duration<double>(Clock::now() - start).count(),
                                  static_cast<double>(StatusKb("VmHWM") - before)};
        [[maybe_unused]] const auto written = write(fds[1], values, sizeof values);
        _exit(0);
    }
    close(fds[1]);
    double values[2] = {0, 0};
    [[maybe_unused]] const auto got = ::read(fds[0], values, sizeof values);
    close(fds[0]);
    waitpid(child, nullptr, 0);
    return {values[0], values[1]};
}

Cost Best(const std::string& text, const std::function<void(const std::string&)>& reader) {
    Cost best{1e9, 1e12};
    for (int round = 0; round < 3; ++round) {
        const Cost cost = Measure(text, reader);
        best.seconds = std::min(best.seconds, cost.seconds);
        best.peak_kb = std::min(best.peak_kb, cost.peak_kb);
    }
    return best;
}

void Report(const char* kind, const Shape& plain, const std::vector<Shape>& shapes,
            const std::function<void(const std::string&)>& reader) {
    const Cost base = Best(plain.text, reader);
    std::printf("-- %s, %zu bytes each; plain (%s): %.1f ms, peak +%.0f kB (%.2f of the input)\n",
                kind, kSize, plain.name, base.seconds * 1e3, base.peak_kb,
                base.peak_kb * 1024 / kSize);
    const double floor_kb = std::max(base.peak_kb, 1.0);
    for (const Shape& shape : shapes) {
        const Cost cost = Best(shape.text, reader);
        std::printf("%-44s time %6.2f x  peak %6.2f x  (%.1f ms, +%.0f kB: %.2f of the input)\n",
                    shape.name, cost.seconds / base.seconds, cost.peak_kb / floor_kb,
                    cost.seconds * 1e3, cost.peak_kb, cost.peak_kb * 1024 / kSize);
    }
}

}  // namespace

int main() {
    // The libraries' one-time set-up happens here, not in the first child measured.
    service::DeserializeXmlList<service::FileGroup>("<r/>");
    service::ReadJson<service::FirstThreeFieldRecord>("{}");
    const std::string group =
        "<FileGroup><GroupKey>7</GroupKey><GroupSubKey>1</GroupSubKey><GroupTitle>Gruppe</"
        "GroupTitle><Files><File><Url>http://127.0.0.1/m/1.jpg</Url></File></Files></FileGroup>";
    const Shape xml_plain{"a group list", Fill("<ArrayOfFileGroup>", group, "</ArrayOfFileGroup>")};
    const std::string entity = "<!ENTITY e \"<i>" + std::string(100, 'x') + "</i>\">";
    const std::vector<Shape> xml_shapes = {
        {"internal subset, an entity used throughout",
         Fill("<!DOCTYPE r [" + entity + "]><r>", "<f>&e;</f>", "</r>")},
        {"elements nested as deep as the size allows",
         Repeat("<a>", kSize / 7) + Repeat("</a>", kSize / 7)},
        {"one element with attributes throughout",
         [] {
             std::string text = "<r";
             for (int i = 0; text.size() < kSize - 16; ++i)
                 text += " a" + std::to_string(i) + "=\"\"";
             return text + "/>";
         }()},
        {"elements with 64 attributes each", Fill(
                                                 "<r>",
                                                 "<a" +
                                                     [] {
                                                         std::string attributes;
                                                         for (int i = 0; i < 64; ++i)
                                                             attributes +=
                                                                 " a" + std::to_string(i) + "=\"\"";
                                                         return attributes;
                                                     }() +
                                                     "/>",
                                                 "</r>")},
        {"one text node", "<r>" + std::string(kSize - 7, 'x') + "</r>"},
        {"empty elements", Fill("<r>", "<a/>", "</r>")},
        {"comments", Fill("<r>", "<!---->", "</r>")},
    };
    Report("XML", xml_plain, xml_shapes,
           [](const std::string& text) { service::DeserializeXmlList<service::FileGroup>(text); });

    const Shape json_plain{"an object of short members",
                           Fill("{\"" + std::string(service::texts::kFirstMember) + "\":\"a\"",
                                ",\"m\":\"value\"", "}")};
    const std::vector<Shape> json_shapes = {
        {"arrays nested as deep as the size allows",
         "{\"m\":" + std::string(kSize / 2 - 4, '[') + std::string(kSize / 2 - 4, ']') + "}"},
        {"one array of small numbers", Fill("{\"m\":[0", ",0", "]}")},
        {"one array of empty objects", Fill("{\"m\":[{}", ",{}", "]}")},
        {"one long text", "{\"" + std::string(service::texts::kFirstMember) + "\":\"" +
                              std::string(kSize - 12, 'x') + "\"}"},
    };
    Report("JSON", json_plain, json_shapes, [](const std::string& text) {
        service::ReadJson<service::FirstThreeFieldRecord>(text);
    });
    return 0;
}
