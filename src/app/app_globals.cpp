/*
 * Keeps the process-wide values in one function-local static object that the static accessors read
 * and write without a lock. The identity and URLs are built together on the first access to one of
 * them, from the bundle's configuration with built-in fallbacks, and then stay cached until Reset.
 * Init reads the service URL to create the store, so the host has to be current by then for the
 * configuration to count. The session values are plain state that the session code sets before it
 * reloads the start page and checks afterwards.
 */
#include "app/app_globals.h"

#include <exception>
#include <map>
#include <optional>

#include "app/app_config.h"
#include "app/texts.h"
#include "core/log.h"
#include "core/numbers.h"
#include "peerlink/texts.h"
#include "platform/host.h"

namespace exhibra::app {
namespace {

struct Identity {
    std::string app_identifier;
    std::string service_base_url;
    std::string start_url;
    std::string home_url;
    std::string peer_broadcast_address;
    int32_t peer_port = 0;
};

struct GlobalsState {
    std::shared_ptr<data::DataStore> store;
    std::optional<Identity> identity;  // read from the bundle on first use
    std::string mode_name;
    // Starts out true, the same value the reset paths set before they load the start page again.
    bool session_start_pending = true;
    // Empty means that no session is known; SessionWatchdog reloads the start page when it finds
    // it so in a session mode.
    std::string session_id;
    bool is_online = true;
};

GlobalsState& State() {
    static GlobalsState state;
    return state;
}

// The fallback covers a missing key only: a key present with an empty text yields that empty text.
std::string ValueOr(const std::map<std::string, std::string>& config, std::string_view key,
                    std::string_view fallback) {
    const auto found = config.find(std::string(key));
    return found != config.end() ? found->second : std::string(fallback);
}

const Identity& Fixed() {
    auto& state = State();
    if (!state.identity) {
        std::map<std::string, std::string> config;
        // With no host or no file the map stays empty, and the fallbacks are cached just like
        // configured values; a host that arrives later changes nothing until Reset.
        if (auto* host = platform::CurrentHostOrNull()) {
            if (const auto file = host->MainBundle().PathForResource(texts::ConfigFileName))
                config = ReadConfigurationTexts(*file);
        }
        // The port is the one value that is parsed: where ParseInt32 gives nothing, the default
        // session port is used. The texts are taken as they stand.
        state.identity = Identity{
            ValueOr(config, texts::ConfigAppIdentifierKey, texts::DefaultAppIdentifier),
            ValueOr(config, texts::ConfigServiceBaseUrlKey, texts::DefaultServiceBaseUrl),
            ValueOr(config, texts::ConfigStartUrlKey, texts::DefaultStartUrl),
            ValueOr(config, texts::ConfigHomeUrlKey, texts::DefaultHomeUrl),
            ValueOr(config, texts::ConfigPeerBroadcastAddressKey,
                    peerlink::texts::kDefaultBroadcastAddress),
            core::ParseInt32(ValueOr(config, texts::ConfigPeerPortKey, ""))
                .value_or(peerlink::texts::kDefaultSessionPort),
        };
    }
    return *state.identity;
}

}  // namespace

// Hands out a shared pointer, so background work such as StartSession's request keeps its store
// alive even if Reset drops it meanwhile.
std::shared_ptr<data::DataStore> AppGlobals::Store() {
    return State().store;
}
void AppGlobals::SetStore(std::shared_ptr<data::DataStore> store) {
    State().store = std::move(store);
}
const std::string& AppGlobals::AppIdentifier() {
    return Fixed().app_identifier;
}
float AppGlobals::AppVersion() {
    return texts::AppVersion;
}
const std::string& AppGlobals::ModeName() {
    return State().mode_name;
}
void AppGlobals::SetModeName(std::string name) {
    State().mode_name = std::move(name);
}
bool AppGlobals::SessionStartPending() {
    return State().session_start_pending;
}
void AppGlobals::SetSessionStartPending(bool pending) {
    State().session_start_pending = pending;
}
// The reference shows later changes by SetSessionId; work that outlives the call takes a copy, as
// StartSession does in its capture.
const std::string& AppGlobals::SessionId() {
    return State().session_id;
}
void AppGlobals::SetSessionId(std::string value) {
    State().session_id = std::move(value);
}
const std::string& AppGlobals::ServiceBaseUrl() {
    return Fixed().service_base_url;
}
const std::string& AppGlobals::StartUrl() {
    return Fixed().start_url;
}
const std::string& AppGlobals::HomeUrl() {
    return Fixed().home_url;
}
const std::string& AppGlobals::PeerBroadcastAddress() {
    return Fixed().peer_broadcast_address;
}
int32_t AppGlobals::PeerPort() {
    return Fixed().peer_port;
}
bool AppGlobals::IsOnline() {
    return State().is_online;
}
void AppGlobals::SetIsOnline(bool online) {
    State().is_online = online;
}

void AppGlobals::Init() {
    try {
        State().store = std::make_shared<data::DataStore>(ServiceBaseUrl());
    } catch (const std::exception& failure) {
        core::Log(std::string(texts::InitFailurePrefix) + failure.what());
        return;
    }
    // A start page on the device may use the copied files, so it waits for them; a page from
    // the network does not, and its first load goes ahead while the copy runs.
    auto* host = platform::CurrentHostOrNull();
    // Without a host there is no background queue to post to, so the copy runs in place then too.
    if (host == nullptr || StartUrl().starts_with(texts::LocalUrlScheme))
        data::DataStore::CopyBundledFolder();
    else
        host->PostBackground([] { data::DataStore::CopyBundledFolder(); });
}

std::optional<service::FileGroup> AppGlobals::FindFileGroup(int32_t groupKey, int32_t groupSubKey) {
    // The local pointer keeps the store alive through the lookup, whatever happens to the shared
    // one.
    const auto store = Store();
    return store ? store->FindFileGroup(groupKey, groupSubKey) : std::nullopt;
}

std::optional<service::FileEntry> AppGlobals::FindFileEntry(int32_t fileKey, int32_t fileSubKey) {
    const auto store = Store();
    return store ? store->FindFileEntry(fileKey, fileSubKey) : std::nullopt;
}

// Destroys the cached identity, so references got earlier from StartUrl, HomeUrl and the like must
// not be used afterwards.
void AppGlobals::Reset() {
    State() = GlobalsState{};
}

}  // namespace exhibra::app
