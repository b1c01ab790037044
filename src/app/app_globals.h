// The shell's shared values: fixed URLs and identity, the data store, and the session state.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/data/data_store.h"

namespace exhibra::app {

// Static values set once per process; the session values are read and written on the main
// thread only. The fixed URLs and identity come from the bundle's configuration, read on first
// use.
class AppGlobals {
  public:
    static std::shared_ptr<data::DataStore> Store();
    static void SetStore(std::shared_ptr<data::DataStore> store);
    static const std::string& AppIdentifier();
    static float AppVersion();
    static const std::string& ModeName();
    static void SetModeName(std::string name);
    static bool SessionStartPending();
    static void SetSessionStartPending(bool pending);
    static const std::string& SessionId();
    static void SetSessionId(std::string value);
    static const std::string& ServiceBaseUrl();
    static const std::string& StartUrl();
    static const std::string& HomeUrl();
    // Where the mirroring link broadcasts and which session port it uses: the bundle's
    // configuration may name others than the limited broadcast address and port 2112 (a test's
    // loopback peer).
    static const std::string& PeerBroadcastAddress();
    static int32_t PeerPort();
    static bool IsOnline();
    static void SetIsOnline(bool online);

    // Creates the data store and copies the bundle's folder into Documents: before returning
    // when the start page is a local file, else in the background. A store failure is logged,
    // leaves the store absent and copies nothing.
    static void Init();

    // The store's copies of a match; nullopt when there is none or no store.
    static std::optional<service::FileGroup> FindFileGroup(int32_t groupKey, int32_t groupSubKey);
    static std::optional<service::FileEntry> FindFileEntry(int32_t fileKey, int32_t fileSubKey);

    // Start values, as a new process has them; the configuration is read again on next use.
    static void Reset();
};

}  // namespace exhibra::app
