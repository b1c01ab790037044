// Connection kinds from reachability flags, and the HTTP probe against a loopback server.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <thread>

#include "app/application.h"
#include "app/connectivity_monitor.h"
#include "app/texts.h"
#include "core/log.h"
#include "platform/headless/headless_host.h"

namespace exhibra::app {
namespace {

namespace flags = platform::reachability_flags;

// A host whose reachability objects report fixed flags, so a kind can be tried for any flags,
// also those the kernel's routes never give.
class FixedFlagsHost : public platform::headless::HeadlessHost {
  public:
    // Read afresh at each Flags() call, so a test can change the route after the monitor has made
    // its object. nullopt plays an object that cannot give flags at all.
    std::optional<uint32_t> flags;
    // Counts the objects made, which shows whether the monitor keeps the one it has or asks for
    // another.
    int made = 0;

    std::unique_ptr<platform::Reachability> CreateReachability(std::string_view) override {
        ++made;
        class Fixed : public platform::Reachability {
          public:
            explicit Fixed(const FixedFlagsHost& host) : host_(host) {}
            std::optional<uint32_t> Flags() const override { return host_.flags; }
            // The handler is dropped, so no notice ever comes from this object by itself; tests
            // call OnFlagsChanged() in its place.
            void SetChangeHandler(ChangeHandler) override {}

          private:
            // A reference, not a copy of the flags: the host must outlive each object it made.
            const FixedFlagsHost& host_;
        };
        return std::make_unique<Fixed>(*this);
    }
};

struct KindCase {
    std::optional<uint32_t> flags;
    ConnectionKind kind;
    // The answer expected of IsReachableWithoutConnection() for the same flags. It is kept apart
    // from the kind because the two can disagree.
    bool without_connection;
};

class ReachabilityKind : public ::testing::TestWithParam<KindCase> {
  protected:
    // The monitor's state belongs to the process. Without a reset, the object made for the case
    // before would still be in use, and host_.made would stay 0.
    void SetUp() override { ResetProcessState(); }
    // Runs while host_ is still alive, as the monitor's object refers to it.
    void TearDown() override { ResetProcessState(); }
    FixedFlagsHost host_;
};

TEST_P(ReachabilityKind, FollowsTheFlags) {
    host_.flags = GetParam().flags;
    EXPECT_EQ(ConnectivityMonitor::GetInternetStatus(), GetParam().kind);
    // This function takes plain flags, so absent ones are passed as 0, for which it must answer
    // false.
    EXPECT_EQ(ConnectivityMonitor::IsReachableWithoutConnection(GetParam().flags.value_or(0)),
              GetParam().without_connection);
    // One reachability object for the default route, made on first use.
    EXPECT_EQ(ConnectivityMonitor::GetStatus(), GetParam().kind);
    EXPECT_EQ(host_.made, 1);
}

// The cellular flag outweighs a required connection: kReachable with kConnectionRequired gives
// false in the last column, and adding kIsWWAN turns that to true. With kIsDirect the kind is
// NotReachable although the flag check still says true, so one function cannot stand in for the
// other.
INSTANTIATE_TEST_SUITE_P(
    Flags, ReachabilityKind,
    ::testing::Values(
        KindCase{flags::kReachable | flags::kIsWWAN, ConnectionKind::Cellular, true},
        KindCase{flags::kReachable, ConnectionKind::Reachable, true},
        KindCase{flags::kReachable | flags::kConnectionRequired, ConnectionKind::Reachable, false},
        KindCase{flags::kReachable | flags::kConnectionRequired | flags::kIsWWAN,
                 ConnectionKind::Cellular, true},
        KindCase{flags::kReachable | flags::kIsDirect, ConnectionKind::NotReachable, true},
        KindCase{0, ConnectionKind::NotReachable, false},
        KindCase{std::nullopt, ConnectionKind::NotReachable, false}));

// The event follows a change of kind, not a notice. Two notices while the route is Reachable bring
// the count to 1, and the turn to Cellular brings it to 2.
TEST(ConnectivityMonitor, TwoNoticesOfOneKindRaiseTheEventOnce) {
    ResetProcessState();
    FixedFlagsHost host;
    host.flags = flags::kReachable;
    int raised = 0;
    ConnectivityMonitor::AddStatusChanged([&] { ++raised; });
    // The argument does not decide the kind: it stays 0 throughout, yet the later change of
    // host.flags raises the event, so the flags are read from the reachability object.
    ConnectivityMonitor::OnFlagsChanged(0);
    ConnectivityMonitor::OnFlagsChanged(0);
    EXPECT_EQ(raised, 1);
    host.flags = flags::kReachable | flags::kIsWWAN;
    ConnectivityMonitor::OnFlagsChanged(0);
    EXPECT_EQ(raised, 2);
    EXPECT_FALSE(ConnectivityMonitor::GetHostStatus(""));
    EXPECT_EQ(host.made, 1);  // the empty host name touched no platform object
    // The subscriber refers to raised and the monitor's object to host, both locals of this test,
    // so the reset comes before they end.
    ResetProcessState();
}

// Ids must not start over after Reset(). If they did, the stale id could equal the new
// subscriber's, its late removal would take that one away, and raised would stay 0.
TEST(ConnectivityMonitor, AnIdFromBeforeAResetNeverRemovesALaterSubscriber) {
    ResetProcessState();
    FixedFlagsHost host;
    host.flags = flags::kReachable;
    const auto stale = ConnectivityMonitor::AddStatusChanged([] {});
    ConnectivityMonitor::Reset();
    int raised = 0;
    ConnectivityMonitor::AddStatusChanged([&] { ++raised; });
    ConnectivityMonitor::RemoveStatusChanged(stale);
    ConnectivityMonitor::OnFlagsChanged(0);
    EXPECT_EQ(raised, 1);
    ResetProcessState();
}

TEST(ConnectivityMonitor, AHostNameIsJudgedByTheRouteToItsAddress) {
    // Loopback has a route; nothing else has one, not even a default route.
    platform::headless::HeadlessOptions options;
    // One row in the layout of the kernel's route table. Addresses are hexadecimal with the first
    // octet in the last pair, so destination 0000007F under mask 000000FF covers every address
    // that begins with 127.
    options.routes = std::string(platform::headless::kRoutesNone) +
                     "lo\t0000007F\t00000000\t0001\t0\t0\t0\t000000FF\t0\t0\t0\n";
    platform::headless::HeadlessHost host(options);
    EXPECT_TRUE(ConnectivityMonitor::GetHostStatus("127.0.0.1"));
    // A name has to be resolved first; the route to the resulting address then decides.
    EXPECT_TRUE(ConnectivityMonitor::GetHostStatus("localhost"));
    // No row covers this address, and without a default route there is nothing to fall back on.
    EXPECT_FALSE(ConnectivityMonitor::GetHostStatus("192.0.2.1"));
}

// Runs a real HTTP server on loopback in a thread of its own for the length of one test. Paths
// without a handler are answered with 404, which is how /missing works.
class Probe : public ::testing::Test {
  protected:
    void SetUp() override {
        server_.Get("/ok",
                    [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
        server_.Get("/cached",
                    [](const httplib::Request&, httplib::Response& res) { res.status = 304; });
        // The target has no handler, so a probe that followed the redirect would see 404 and call
        // /moved unreachable.
        server_.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
            res.status = 302;
            res.set_header("Location", "/missing");
        });
        server_.Get("/private",
                    [](const httplib::Request&, httplib::Response& res) { res.status = 403; });
        server_.Get("/broken",
                    [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
        // Binding comes before the thread starts, so the port is known to Url() and to the client
        // below. The system picks a free one.
        port_ = server_.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Answered only once the accept loop runs, so a later stop cannot come before it.
        httplib::Client client("127.0.0.1", port_);
        client.set_connection_timeout(10);
        ASSERT_TRUE(client.Get("/ok"));
    }
    void TearDown() override {
        // stop() makes listen_after_bind() return; joining first would wait without end.
        server_.stop();
        thread_.join();
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

TEST_F(Probe, StatusDecidesReachability) {
    core::LogCapture log;
    // An answer alone is not enough. A refusal such as 403 counts as reachable, while 404 and 500
    // do not.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"/ok", true},      {"/cached", true},   {"/moved", true},
        {"/private", true}, {"/missing", false}, {"/broken", false}};
    for (const auto& [path, reachable] : cases)
        EXPECT_EQ(ConnectivityMonitor::ProbeUrl(Url(path)), reachable) << path;
    // The status is logged for accepted and rejected answers alike.
    EXPECT_EQ(log.Count("Probe status: 304"), 1);
    EXPECT_EQ(log.Count("Probe status: 404"), 1);
    // The probe does not follow the redirect to the missing page.
    EXPECT_EQ(log.Count("Probe status: 302"), 1);
    // The site root ("/") is not served here.
    EXPECT_FALSE(ConnectivityMonitor::ProbeSiteRoot(Url("/missing?x=1")));
    // The given URL is cut back to scheme, host and port, so path and query play no part in the
    // root that is probed.
    EXPECT_EQ(log.Count("Probe root: " + Url("")), 1);
}

// Three failures without any HTTP status: a refused connection, a scheme that is not HTTP and an
// empty URL. Each gives false and one failure line, so the count goes from 1 to 3.
TEST_F(Probe, AFailureIsUnreachable) {
    // A bound socket that never listens: connections to its port are refused.
    const int blocker = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(blocker, 0);
    // The braces leave the port at 0, which makes bind() choose a free one; getsockname() then
    // reads back which it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(blocker, reinterpret_cast<sockaddr*>(&address), &length), 0);
    // sin_port is in network byte order, and printed without ntohs() it would name another port on
    // a little-endian machine.
    const std::string refused = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";

    core::LogCapture log;
    EXPECT_FALSE(ConnectivityMonitor::ProbeUrl(refused));
    EXPECT_EQ(log.Count(texts::ProbeFailurePrefix), 1);
    EXPECT_FALSE(ConnectivityMonitor::ProbeUrl("ftp://127.0.0.1/file"));
    EXPECT_FALSE(ConnectivityMonitor::ProbeUrl(""));
    EXPECT_EQ(log.Count(texts::ProbeFailurePrefix), 3);
    // Held open until here so that no other process can take the port and answer on it.
    close(blocker);
}

// Writes a fresh self-signed certificate and its key for 127.0.0.1; false on any failure.
bool WriteSelfSignedCertificate(const std::filesystem::path& cert,
                                const std::filesystem::path& key) {
    // The smart pointers carry OpenSSL's own free functions, so the early returns release both
    // objects.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(EVP_RSA_gen(2048), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> x509(X509_new(), X509_free);
    if (!pkey || !x509)
        return false;
    ASN1_INTEGER_set(X509_get_serialNumber(x509.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(x509.get()), 0);
    // Valid from now for 3600 seconds, one hour.
    X509_gmtime_adj(X509_getm_notAfter(x509.get()), 3600);
    X509_set_pubkey(x509.get(), pkey.get());
    X509_NAME* name = X509_get_subject_name(x509.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer and subject are the same and the certificate is signed with its own key, so no chain
    // leads to a trusted root.
    X509_set_issuer_name(x509.get(), name);
    // Signing follows the last change of a field, since the signature covers them all. X509_sign()
    // gives the signature's size, and 0 on failure.
    if (X509_sign(x509.get(), pkey.get(), EVP_sha256()) == 0)
        return false;
    // A failed fopen() leaves null, for which unique_ptr calls no deleter. Both files are flushed
    // and closed on return, before the server reads them.
    std::unique_ptr<FILE, decltype(&fclose)> cert_file(fopen(cert.c_str(), "wb"), fclose);
    std::unique_ptr<FILE, decltype(&fclose)> key_file(fopen(key.c_str(), "wb"), fclose);
    // No cipher and no passphrase are given, so the key is written unencrypted and the server can
    // load it without a prompt.
    return cert_file && key_file && PEM_write_X509(cert_file.get(), x509.get()) == 1 &&
           PEM_write_PrivateKey(key_file.get(), pkey.get(), nullptr, nullptr, 0, nullptr,
                                nullptr) == 1;
}

TEST(ProbeOverTls, AnUntrustedCertificateStillMeansAServerAnswered) {
    // Random numbers in the name keep runs at the same time out of each other's folder.
    std::random_device random;
    const auto folder = std::filesystem::temp_directory_path() /
                        ("exhibra-tls-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(WriteSelfSignedCertificate(folder / "cert.pem", folder / "key.pem"));
    httplib::SSLServer server((folder / "cert.pem").c_str(), (folder / "key.pem").c_str());
    // False when the certificate or key could not be loaded, in which case the probe would meet no
    // TLS server at all.
    ASSERT_TRUE(server.is_valid());
    server.Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });

    core::LogCapture log;
    // The certificate is trusted by nobody: the request fails, but a server answered.
    EXPECT_TRUE(ConnectivityMonitor::ProbeUrl("https://127.0.0.1:" + std::to_string(port) + "/ok"));
    // Both lines are expected: the request is logged as a failure, and the accept text records
    // that this failure still counts as reachable.
    EXPECT_EQ(log.Count(texts::ProbeFailurePrefix), 1);
    EXPECT_EQ(log.Count(texts::ProbeAcceptText), 1);

    server.stop();
    thread.join();
    std::error_code ignored;
    // This overload reports errors through its argument and does not throw, so a folder that
    // cannot be removed does not fail the test.
    std::filesystem::remove_all(folder, ignored);
}

}  // namespace
}  // namespace exhibra::app
