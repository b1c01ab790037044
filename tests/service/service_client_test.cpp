/*
 * Drives ServiceClient over real loopback connections and checks both sides of an exchange: the
 * request as it arrives and the value or log line the caller gets. A typical test adds routes to a
 * LoopbackServer, points a client at its base URL, calls an operation, then compares the result
 * with the requests the server recorded and the lines a LogCapture collected. Client calls block
 * until they have an outcome, so a test may change what a handler answers between two calls.
 * Failures show as an empty result plus one log line, so the log capture has to exist before the
 * call it observes.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <string>
#include <thread>
#include <vector>

#include "core/date_time.h"
#include "core/log.h"
#include "loopback_server.h"
#include "record_xml.h"
#include "service/service_client.h"
#include "service/texts.h"

namespace exhibra::service {
namespace {

namespace t = texts;
using testing::El;
using testing::LoopbackServer;
using testing::Wrap;
using testing::WriteRecord;

constexpr const char* kXml = "text/xml";

std::string Header(const LoopbackServer::Seen& seen, const std::string& name) {
    const auto found = seen.headers.find(name);
    return found == seen.headers.end() ? "<none>" : found->second;
}

// Puts the joiner before a path, since BaseUrl() ends with the port and has no slash of its own.
// The result serves both as an expected path and as a route pattern, which httplib matches as a
// regular expression.
std::string Path(std::string_view path) {
    return std::string(t::kUrlJoiner) + std::string(path);
}

std::string GroupItem(std::string_view inner) {
    return Wrap(t::kFileGroupTypeName, inner);
}

// A loopback port that was bound but never listened on: connections to it are refused.
std::string RefusingBaseUrl() {
    // The port in the zeroed address stays 0, so bind lets the kernel pick a free one and
    // getsockname reads back which it was.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    close(fd);
    // The kernel gives the port in network byte order; without ntohs the URL would name a
    // different port on a little-endian machine.
    return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

// Six calls use the session values session-1 to session-6 in order, so a recorded request at index
// i can be checked against session i + 1 and paths[i].
TEST(ServiceClient, GetsSendTheCallersHeaderAnEmptyBodyAndTheirPaths) {
    LoopbackServer server;
    KeyedRecord keyed;
    keyed.Id = "7";
    keyed.FirstValue = "2.1";
    keyed.SecondValue = "http://127.0.0.1/new";
    server.Get(".*", [&](const httplib::Request& request, httplib::Response& response) {
        // The exact path has to be tested first: it also starts with the key prefix, so the next
        // branch would answer it with the full record.
        if (request.path == Path(t::kKeyPathPrefix) + "empty")
            response.set_content("<Keyed/>", kXml);
        else if (request.path.starts_with(Path(t::kKeyPathPrefix)))
            response.set_content(WriteRecord(keyed, "Keyed"), kXml);
        else
            response.set_content("<List/>", kXml);
    });
    const ServiceClient client(server.BaseUrl());

    EXPECT_EQ(client.GetByKey("session-1", "app.id"), keyed);
    // A root without items is a successful empty list. Comparing the optional with an empty vector
    // would fail if the call had returned nullopt.
    EXPECT_EQ(client.GetFirstResource("session-2"), std::vector<FileGroup>{});
    EXPECT_EQ(client.GetSecondResource("session-3"), std::vector<GroupCatalog>{});
    // A key is one path segment: it cannot climb out of its path or add a query.
    EXPECT_TRUE(client.GetByKey("session-4", "../x y?z=1#f").has_value());
    // A key of nothing but dots needs its dots escaped, giving %2E%2E. In the key before it the
    // dots may stay, because the escaped slash makes them part of a longer segment, ..%2Fx.
    EXPECT_TRUE(client.GetByKey("session-5", "..").has_value());
    // An element without children still gives a record, one equal to a default-constructed
    // KeyedRecord, and not nullopt.
    EXPECT_EQ(client.GetByKey("session-6", "empty"), KeyedRecord{});

    const auto seen = server.Requests();
    // Stops the test on a wrong count, because the loop below uses the recorded index to read the
    // six-element paths array.
    ASSERT_EQ(seen.size(), 6u);
    const std::string paths[] = {
        Path(t::kKeyPathPrefix) + "app.id", Path(t::kFirstResourcePath),
        Path(t::kSecondResourcePath),       Path(t::kKeyPathPrefix) + "..%2Fx%20y%3Fz%3D1%23f",
        Path(t::kKeyPathPrefix) + "%2E%2E", Path(t::kKeyPathPrefix) + "empty"};
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].method, t::kGetMethodName);
        // Compares the raw target, not the path: httplib decodes the path, so the escapes under
        // test would no longer be visible there.
        EXPECT_EQ(seen[i].target, paths[i]);
        EXPECT_EQ(Header(seen[i], std::string(t::kRequestHeaderName)),
                  "session-" + std::to_string(i + 1));
        EXPECT_EQ(Header(seen[i], "Content-Type"), t::kRequestContentType);
        EXPECT_EQ(Header(seen[i], "Content-Length"), "0");
        EXPECT_EQ(seen[i].body, "");
    }
}

// The test server drops header lines without a value, so this one reads the request as sent.
TEST(ServiceClient, AnEmptySessionValueIsSentAsAnEmptyHeader) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // Listening before the client starts means its connection waits in the backlog even if the
    // server thread has not reached accept yet.
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::string head;
    std::thread server([&] {
        const int connection = accept(listener, nullptr, nullptr);
        char buffer[4096];
        // One read may return only part of the request, so reading goes on until the blank line
        // that ends the headers, or until the connection ends or fails.
        while (head.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = read(connection, buffer, sizeof buffer);
            if (got <= 0)
                break;
            head.append(buffer, static_cast<size_t>(got));
        }
        // The length 7 is that of "<List/>". It must match the body, or the client would wait for
        // more bytes or cut the element short.
        const std::string answer =
            "HTTP/1.1 200 OK\r\nContent-Length: 7\r\nConnection: close\r\n\r\n<List/>";
        (void)!write(connection, answer.data(), answer.size());
        close(connection);
    });
    const ServiceClient client("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)));
    EXPECT_TRUE(client.GetFirstResource("").has_value());
    // The join orders the thread's writes to head before the check below reads it, which is why
    // head needs no lock.
    server.join();
    close(listener);
    // The leading line break ties the match to a whole header name, and the line break straight
    // after the colon shows that the value is empty.
    EXPECT_NE(head.find("\r\n" + std::string(t::kRequestHeaderName) + ":\r\n"), std::string::npos)
        << head;
}

// Runs a table of response bodies and statuses through GetFirstResource, then looks at the content
// of a mixed list. Broken XML or an error status fails the whole operation; an unknown element or
// an unreadable number does not.
TEST(ServiceClient, TheGroupListIsReadByTheListRule) {
    const std::string good =
        GroupItem(El(t::kGroupKeyElement, "1") +
                  Wrap(t::kFilesElement, Wrap(t::kFileElement, El(t::kUrlElement, "u"))));
    // The key "x" is no number. The item still counts as a group, with key 0 and its title intact,
    // as the end of this test checks.
    const std::string bad_number =
        GroupItem(El(t::kGroupKeyElement, "x") + El(t::kGroupTitleElement, "kept"));
    // Builds 100 nested elements around the text. The XML is well-formed, so the case that uses it
    // fails on depth alone.
    std::string deep = "x";
    for (int i = 0; i < 100; ++i)
        deep = Wrap("Deep", deep);
    struct Case {
        const char* what;
        int status;
        std::string body;
        std::optional<size_t> groups;  // nullopt: the operation fails
    };
    // The third case expects 2 because both items count and the element between them is skipped.
    // The two error statuses carry a well-formed empty list, so only the status can make them
    // fail.
    const Case cases[] = {
        {"empty root element", 200, "<ArrayOfFileGroup/>", 0},
        {"no item elements", 200, "<L>" + El("Other", "x") + "</L>", 0},
        {"foreign elements between items", 200,
         "<L>" + good + El("Between", "x") + bad_number + "</L>", 2},
        {"truncated list", 200, "<L>" + good + "<" + std::string(t::kFileGroupTypeName) + ">",
         std::nullopt},
        {"malformed inside an item", 200,
         "<L>" + GroupItem("<" + std::string(t::kGroupKeyElement) + ">1</L>") + "</L>",
         std::nullopt},
        {"empty body", 200, "", std::nullopt},
        {"a document type with an internal subset", 200,
         "<!DOCTYPE L [<!ENTITY e 'x'>]><L>" + good + "</L>", std::nullopt},
        {"nested deeper than any record", 200, "<L>" + good + deep + "</L>", std::nullopt},
        {"not found", 404, "<L/>", std::nullopt},
        {"server error", 500, "<L/>", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackServer server;
        server.Get(Path(t::kFirstResourcePath),
                   [&](const httplib::Request&, httplib::Response& response) {
                       response.status = c.status;
                       response.set_content(c.body, kXml);
                   });
        // Starts capturing just before the call, so the lines counted below belong to this case.
        core::LogCapture log;
        const auto groups = ServiceClient(server.BaseUrl()).GetFirstResource("s");
        if (c.groups) {
            ASSERT_TRUE(groups.has_value());
            EXPECT_EQ(groups->size(), *c.groups);
            EXPECT_TRUE(log.Lines().empty());
        } else {
            EXPECT_FALSE(groups.has_value());
            // A failure must log exactly one line, starting with the operation's own prefix; for
            // an error status the line also has to contain the number, such as 404.
            const auto lines = log.Lines();
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_TRUE(lines[0].starts_with(t::kGetFirstResourceErrorPrefix)) << lines[0];
            if (c.status != 200) {
                EXPECT_NE(lines[0].find(std::to_string(c.status)), std::string::npos);
            }
        }
    }

    LoopbackServer server;
    server.Get(Path(t::kFirstResourcePath), [&](const httplib::Request&, httplib::Response& r) {
        r.set_content("<L>" + good + bad_number + "</L>", kXml);
    });
    const auto groups = ServiceClient(server.BaseUrl()).GetFirstResource("s");
    ASSERT_TRUE(groups.has_value());
    ASSERT_EQ(groups->size(), 2u);
    // at(0) throws if the file was not read, where operator[] on an empty vector would be
    // undefined behaviour.
    EXPECT_EQ((*groups)[0].Files.at(0).Url, "u");
    EXPECT_EQ((*groups)[1].GroupKey, 0);
    EXPECT_EQ((*groups)[1].Title, "kept");
}

// What libxml2 only warns about leaves a response well-formed: each shape reads, end to end, as
// its plain twin does.
TEST(ServiceClient, WellFormedShapesReadLikeTheirPlainTwins) {
    // Reads a plain list and a plain record first, then the same content in unusual but
    // well-formed wrappings, and expects equal results and an empty log.
    const std::string root = "ArrayOf" + std::string(t::kFileGroupTypeName);
    const std::string items =
        GroupItem(El(t::kGroupKeyElement, "4") + El(t::kGroupTitleElement, "a") +
                  Wrap(t::kFilesElement, Wrap(t::kFileElement, El(t::kUrlElement, "u")))) +
        GroupItem(El(t::kGroupKeyElement, "5"));
    const std::string plain = Wrap(root, items);
    const std::string keyed = El(t::kIdElement, "7") + El(t::kFirstValueElement, "v");
    struct Case {
        const char* what;
        std::string list;    // the group list's shape, or empty
        std::string record;  // the keyed record's shape, or empty
    };
    const Case cases[] = {
        {"a relative namespace name", "<" + root + " xmlns=\"groups\">" + items + "</" + root + ">",
         "<R xmlns=\"keyed\">" + keyed + "</R>"},
        {"an instruction named xml-...", "<?xml-foo bar?>" + plain,
         "<?xml version=\"1.0\"?><?xml-foo bar?>" + Wrap("R", keyed)},
        {"an empty internal subset", "<!DOCTYPE " + root + " []>" + plain,
         "<!DOCTYPE R [ ]>" + Wrap("R", keyed)},
    };
    // The handlers hold list and record by reference, so assigning them changes the next answer.
    // That works without a lock because no request is under way between two calls.
    LoopbackServer server;
    std::string list;
    std::string record;
    server.Get(Path(t::kFirstResourcePath),
               [&](const httplib::Request&, httplib::Response& r) { r.set_content(list, kXml); });
    server.Get(Path(std::string(t::kKeyPathPrefix) + "k"),
               [&](const httplib::Request&, httplib::Response& r) { r.set_content(record, kXml); });
    const ServiceClient client(server.BaseUrl());
    list = plain;
    record = Wrap("R", keyed);
    const auto plain_groups = client.GetFirstResource("s");
    const auto plain_record = client.GetByKey("s", "k");
    // The plain results must hold values before they serve as the yardstick: two failed reads are
    // both nullopt and would compare equal.
    ASSERT_TRUE(plain_groups.has_value());
    ASSERT_EQ(plain_groups->size(), 2u);
    ASSERT_TRUE(plain_record.has_value());
    EXPECT_EQ(plain_record->Id, "7");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        core::LogCapture log;
        list = c.list;
        record = c.record;
        EXPECT_EQ(client.GetFirstResource("s"), plain_groups);
        EXPECT_EQ(client.GetByKey("s", "k"), plain_record);
        EXPECT_TRUE(log.Lines().empty());
    }
}

TEST(ServiceClient, EveryOperationLogsOneLineWithItsOwnPrefixOnFailure) {
    // The connection is refused before any response exists, so one client can bring out the
    // transport failure of every operation in the table.
    const ServiceClient client(RefusingBaseUrl());
    const uint8_t byte = 1;
    struct Case {
        std::string_view prefix;
        std::function<bool()> failed;
    };
    // The lambdas turn two ways of reporting failure into one bool: UploadFile returns an empty
    // string, the other operations an empty optional.
    const Case cases[] = {
        {t::kGetByKeyErrorPrefix, [&] { return !client.GetByKey("s", "k"); }},
        {t::kGetFirstResourceErrorPrefix, [&] { return !client.GetFirstResource("s"); }},
        {t::kGetSecondResourceErrorPrefix, [&] { return !client.GetSecondResource("s"); }},
        {t::kPostValueErrorPrefix, [&] { return !client.PostValue("v"); }},
        {t::kUploadFileErrorPrefix,
         [&] {
             return client.UploadFile("s", 1, "f", {&byte, 1}).empty();
         }},
    };
    for (const Case& c : cases) {
        core::LogCapture log;
        EXPECT_TRUE(c.failed()) << c.prefix;
        const auto lines = log.Lines();
        ASSERT_EQ(lines.size(), 1u) << c.prefix;
        EXPECT_TRUE(lines[0].starts_with(c.prefix)) << lines[0];
        EXPECT_GT(lines[0].size(), c.prefix.size()) << "the failure's message follows";
    }
}

// Changes the answer from a full record to null, then to unusable JSON and an error status, and
// afterwards checks the headers and body of the first request.
TEST(ServiceClient, PostValueSendsTheConfiguredHeaderValueAndReadsTheJsonAnswer) {
    LoopbackServer server;
    // The handler reads answer and status anew for each request, so the steps below need only
    // assign them before calling.
    std::string answer;
    int status = 200;
    server.Post(Path(t::kPostValuePath), [&](const httplib::Request&, httplib::Response& r) {
        r.status = status;
        r.set_content(answer, "application/json");
    });
    ServiceClientSettings settings;
    settings.FixedHeaderValue = "configured-value";
    const ServiceClient client(server.BaseUrl(), settings);

    FirstThreeFieldRecord record;
    record.First = "eins";
    // Only First and Third are set, so the round trip covers an unset member as well as text
    // outside ASCII.
    record.Third = "drei ✓";
    answer = WriteJson(record);
    core::LogCapture log;
    EXPECT_EQ(client.PostValue("wert \"ä\""), record);

    answer = "null";
    // The return value is nullopt for a null answer and for a failure alike; only the log tells
    // them apart.
    EXPECT_EQ(client.PostValue("v"), std::nullopt);
    EXPECT_TRUE(log.Lines().empty()) << "a null answer is no failure";

    // Valid JSON of the wrong shape: the member holds an array where the record has text.
    answer = "{\"" + std::string(t::kFirstMember) + "\":[1]}";
    EXPECT_EQ(client.PostValue("v"), std::nullopt);
    answer = "{";
    EXPECT_EQ(client.PostValue("v"), std::nullopt);
    status = 500;
    EXPECT_EQ(client.PostValue("v"), std::nullopt);
    // The three lines come from the array member, the unfinished object and the status 500; the
    // first two calls must have added none.
    EXPECT_EQ(log.Count(t::kPostValueErrorPrefix), 3);

    const auto seen = server.Requests();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].method, t::kPostMethodName);
    EXPECT_EQ(Header(seen[0], std::string(t::kRequestHeaderName)), "configured-value");
    EXPECT_EQ(Header(seen[0], "Content-Type"), t::kAltRequestContentType);
    PostValueBody body;
    body.Value = "wert \"ä\"";
    EXPECT_EQ(seen[0].body, WriteJson(body));
    // Content-Length counts bytes, not characters: each ä takes two bytes in UTF-8, and size()
    // counts them that way.
    EXPECT_EQ(Header(seen[0], "Content-Length"), std::to_string(WriteJson(body).size()));
    // The status is still 500, so this call returns nothing. Its request is on record all the
    // same, because the server records before the handler answers, and back() is therefore this
    // one.
    EXPECT_EQ(ServiceClient(server.BaseUrl()).PostValue("v"), std::nullopt);
    EXPECT_EQ(Header(server.Requests().back(), std::string(t::kRequestHeaderName)),
              t::kDefaultFixedHeaderValue);
}

TEST(ServiceClient, UploadSendsOneFilePartWithTheBytesIntact) {
    LoopbackServer server;
    server.Post(R"(/.*)", [](const httplib::Request&, httplib::Response& r) {
        r.set_content("gespeichert ✓", "text/plain; charset=utf-8");
    });
    // A fixed clock fixes the boundary, so the data can hold that very boundary's prefix.
    const int64_t ticks = 638'000'000'000'000'000;
    core::SetLocalClock([&] { return core::DateTime(ticks, core::DateTimeKind::Local); });
    const std::string boundary =
        std::string(t::kBoundaryPrefix) + fmt::format(fmt::runtime(t::kBoundaryTicksFormat), ticks);
    // The data holds all 256 byte values, then line breaks and near-delimiters, and finally the
    // whole closing delimiter for this tick. It can arrive in one piece only if the client picks
    // another boundary.
    std::string data;
    for (int i = 0; i < 256; ++i)
        data += static_cast<char>(i);
    data +=
        "\r\n\r\n\r\n--" + std::string(t::kBoundaryPrefix) + "\r\n--" + boundary + "--\r\n\r\n-";
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(data.data()),
                                         data.size());
    const ServiceClient client(server.BaseUrl());
    // Covers a negative id, zero and the largest int32_t, each expected in the path as plain
    // decimal digits.
    const std::pair<int32_t, std::string> ids[] = {
        {-42, "-42"}, {0, "0"}, {2147483647, "2147483647"}};
    for (const auto& [id, text] : ids)
        EXPECT_EQ(client.UploadFile("session", id, "bild \"1\".jpg", bytes), "gespeichert ✓");
    // The clock was set for the whole process, so it is taken out again before later tests run.
    core::SetLocalClock({});

    const auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 3u);
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].method, t::kPostMethodName);
        EXPECT_EQ(seen[i].target,
                  Path(t::kUploadPathPrefix) + ids[i].second + std::string(t::kUploadPathSuffix));
        EXPECT_EQ(Header(seen[i], std::string(t::kRequestHeaderName)), "session");
        EXPECT_TRUE(Header(seen[i], "Content-Type").starts_with(t::kMultipartTypePrefix));
        // Exactly one part shows that the delimiters inside the data did not split it; the content
        // check below shows that no byte was lost.
        ASSERT_EQ(seen[i].files.size(), 1u);
        const auto& part = seen[i].files.begin()->second;
        EXPECT_EQ(part.name, t::kFileFieldName);
        // A raw quote would end the quoted filename early, so each one is sent as %22.
        EXPECT_EQ(part.filename, "bild %221%22.jpg");
        EXPECT_EQ(part.content, data);
    }
}

TEST(ServiceClient, MultipartBodyFollowsTheMultipartRules) {
    const uint8_t data[] = {'a', '\r', '\n', 'b'};
    // The tick value is passed in directly, so no clock is needed: 255 is ff in hexadecimal,
    // padded with zeros to 16 digits in the boundary.
    const MultipartBody body = BuildMultipartBody(255, "f.bin", data);
    const std::string boundary = std::string(t::kBoundaryPrefix) + "00000000000000ff";
    EXPECT_EQ(body.content_type, std::string(t::kMultipartTypePrefix) + boundary);
    // The body opens with a line break ahead of the first delimiter. The line break inside the
    // data stays as it is, and the one after "b" belongs to the closing delimiter.
    EXPECT_EQ(body.bytes, "\r\n--" + boundary + "\r\n" + "Content-Disposition: form-data; name=\"" +
                              std::string(t::kFileFieldName) +
                              "\"; filename=\"f.bin\"\r\n"
                              "Content-Type: application/octet-stream\r\n\r\n"
                              "a\r\nb\r\n--" +
                              boundary + "--\r\n");

    // Data holding the delimiter of tick 255 moves the boundary on to tick 256.
    const std::string clash = "x--" + boundary + "y";
    // The delimiter sits between x and y with no line break before it, and that alone moves the
    // boundary. Tick 256 is 100 in hexadecimal, hence the ending 0100.
    const MultipartBody moved = BuildMultipartBody(
        255, "f", {reinterpret_cast<const uint8_t*>(clash.data()), clash.size()});
    EXPECT_EQ(moved.content_type, std::string(t::kMultipartTypePrefix) +
                                      std::string(t::kBoundaryPrefix) + "0000000000000100");
}

TEST(ServiceClient, AHeaderValueWithALineBreakIsRefusedAndNotLogged) {
    LoopbackServer server;
    server.Get(".*",
               [](const httplib::Request&, httplib::Response& r) { r.set_content("<L/>", kXml); });
    core::LogCapture log;
    const ServiceClient client(server.BaseUrl());
    EXPECT_FALSE(client.GetFirstResource("secret\r\nX-Injected: 1").has_value());
    // The refusal comes before anything is sent, so the server has no request on record, not even
    // one with a shortened value.
    EXPECT_TRUE(server.Requests().empty());
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].find("secret"), std::string::npos);
}

TEST(ServiceClient, RedirectsAreFollowed) {
    LoopbackServer server;
    // Only the second route returns key 3, so finding it in the result proves that the client went
    // on to the new location.
    server.Get(Path(t::kFirstResourcePath), [](const httplib::Request&, httplib::Response& r) {
        r.set_redirect("/moved/list", 302);
    });
    server.Get("/moved/list", [](const httplib::Request&, httplib::Response& r) {
        r.set_content("<L>" + GroupItem(El(t::kGroupKeyElement, "3")) + "</L>", kXml);
    });
    const auto groups = ServiceClient(server.BaseUrl()).GetFirstResource("s");
    ASSERT_TRUE(groups.has_value());
    ASSERT_EQ(groups->size(), 1u);
    EXPECT_EQ((*groups)[0].GroupKey, 3);
}

TEST(ServiceClient, ASilentServiceEndsInTheFacilitysTimeOut) {
    // Before the server: its handler still reads them while the server stops.
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    LoopbackServer server;
    server.Get(".*", [&](const httplib::Request&, httplib::Response& r) {
        std::unique_lock lock(mutex);
        // Waiting gives up the mutex, so the test can set the flag. The ten-second cap ends the
        // handler even if the flag is never set.
        released.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
        r.set_content("<L/>", kXml);
    });
    ServiceClientSettings settings;
    // Far below the handler's ten seconds, so the client's own limit is what ends the call.
    settings.Http.total_timeout = std::chrono::milliseconds(200);
    core::LogCapture log;
    EXPECT_FALSE(ServiceClient(server.BaseUrl(), settings).GetFirstResource("s").has_value());
    {
        // Setting the flag under the mutex keeps the wake-up from falling between the handler's
        // check and its wait. Without the release, stopping the server would sit out the rest of
        // the ten seconds, as it joins its threads.
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    EXPECT_EQ(log.Count(t::kGetFirstResourceErrorPrefix), 1);
}

TEST(ServiceClient, AnAnswerPastTheBodyLimitFailsLikeATransportFailure) {
    // 64 << 10 is 65536 bytes, and the decimal number is what the log check at the end searches
    // for.
    constexpr size_t kLimit = 64 << 10;
    LoopbackServer server;
    const std::string list = "<L>" + GroupItem(El(t::kGroupKeyElement, "1")) + "</L>";
    server.Get(Path(t::kFirstResourcePath),
               [&](const httplib::Request&, httplib::Response& r) { r.set_content(list, kXml); });
    // Announces its length.
    server.Get(Path(t::kSecondResourcePath), [&](const httplib::Request&, httplib::Response& r) {
        // The two tags add 3 and 4 bytes to the 65536 spaces, so the body of 65543 bytes is 7 past
        // the limit.
        r.set_content("<L>" + std::string(kLimit, ' ') + "</L>", kXml);
    });
    // Never ends.
    server.Get(Path(t::kKeyPathPrefix) + ".*", [](const httplib::Request&, httplib::Response& r) {
        // The provider never marks the body as done, so pieces follow until a write fails. Sixteen
        // pieces of 4096 bytes fill the limit exactly and the seventeenth passes it.
        r.set_chunked_content_provider(kXml, [](size_t, httplib::DataSink& sink) {
            const std::string piece(4096, ' ');
            return sink.write(piece.data(), piece.size());
        });
    });
    ServiceClientSettings settings;
    settings.MaxBodyBytes = kLimit;
    settings.Http.total_timeout = std::chrono::seconds(5);  // without a limit the end is here
    const ServiceClient client(server.BaseUrl(), settings);
    core::LogCapture log;
    EXPECT_TRUE(client.GetFirstResource("s").has_value());
    EXPECT_FALSE(client.GetSecondResource("s").has_value());
    EXPECT_FALSE(client.GetByKey("s", "k").has_value());
    // Counting lines that name the limit tells the two oversized answers apart from a call that
    // merely ran into the time-out.
    EXPECT_EQ(log.Count(std::to_string(kLimit)), 2) << ::testing::PrintToString(log.Lines());
}

TEST(ServiceClient, TheParsersOwnMessageIsTheFailuresOneLine) {
    LoopbackServer server;
    server.Get(Path(t::kFirstResourcePath), [&](const httplib::Request&, httplib::Response& r) {
        // The declared encoding has only 7-bit characters, so the bytes above 127 cannot be
        // converted and the parser has to report an error of its own.
        r.set_content("<?xml version=\"1.0\" encoding=\"UTF-7\"?>\n<L>\xff\xff\xff\xfd</L>", kXml);
    });
    core::LogCapture log;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(ServiceClient(server.BaseUrl()).GetFirstResource("s").has_value());
    // Nothing may reach stderr, where libxml2 prints errors by default; the message belongs in the
    // log line checked below. Fetching the text also ends the capture.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_TRUE(log.Lines()[0].starts_with(t::kGetFirstResourceErrorPrefix));
    EXPECT_NE(log.Lines()[0].find("conversion"), std::string::npos) << log.Lines()[0];
}

TEST(ServiceClient, ManyThreadsShareOneClientAndConnectionsAreReused) {
    LoopbackServer server;
    const std::string list = "<L>" + GroupItem(El(t::kGroupKeyElement, "1")) + "</L>";
    server.Get(".*",
               [&](const httplib::Request&, httplib::Response& r) { r.set_content(list, kXml); });
    const ServiceClient client(server.BaseUrl());

    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(client.GetFirstResource("s").has_value());
    auto seen = server.Requests();
    // The client's port identifies its connection: a new connection for one of the five calls
    // would normally show a different port.
    for (const auto& request : seen)
        EXPECT_EQ(request.remote_port, seen[0].remote_port) << "one connection, reused";

    // The threads only count their successes, atomically; the check is made once on the main
    // thread.
    std::atomic<int> good = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10; ++i)
                if (auto groups = client.GetFirstResource("s"); groups && groups->size() == 1)
                    ++good;
        });
    }
    for (auto& thread : threads)
        thread.join();
    // Eight threads with ten calls each make 80. A call that failed, or returned a list of another
    // size, would leave the count short.
    EXPECT_EQ(good.load(), 80);
}

}  // namespace
}  // namespace exhibra::service
