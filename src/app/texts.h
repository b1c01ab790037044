// The application shell's fixed texts: routes, markers, scripts, keys, alert texts, log lines.
#pragma once

#include <array>
#include <string_view>

#include "platform/user_defaults.h"

namespace exhibra::app::texts {

using Text = std::string_view;

// --- Identity and configuration -------------------------------------------------------------

// The application's configuration in the bundle (a property list), read once at start-up.
inline constexpr Text ConfigFileName = "Exhibra.plist";
inline constexpr Text ConfigStartUrlKey = "StartUrl";
inline constexpr Text ConfigHomeUrlKey = "HomeUrl";
inline constexpr Text ConfigServiceBaseUrlKey = "ServiceBaseUrl";
inline constexpr Text ConfigAppIdentifierKey = "AppIdentifier";
// Used when the configuration lacks a value; the demo and the tests always provide one.
inline constexpr Text DefaultStartUrl = "http://127.0.0.1:8080/index.html";
inline constexpr Text DefaultHomeUrl = "http://127.0.0.1:8080/home.html";
inline constexpr Text DefaultServiceBaseUrl = "http://127.0.0.1:8080/service/";
inline constexpr Text DefaultAppIdentifier = "org.exhibra.kiosk";
inline constexpr float AppVersion = 23.0F;

// --- Settings -------------------------------------------------------------------------------

// Key names of the user defaults; the settings bundle's specifiers carry the same keys.
inline constexpr Text ModeKey = "settings_mode";
inline constexpr Text OverrideKey = "session_value_override";
// The settings bundle's root property list (the bundle finds it in its Settings.bundle folder).
inline constexpr Text SettingsPlistName = "Root.plist";
// Names of the settings modes; the two session modes are the second and third.
inline constexpr Text StandardModeName = "Standard";
inline constexpr Text FirstSessionMode = "Kiosk";
inline constexpr Text SecondSessionMode = "GuidedKiosk";
inline constexpr Text StaffModeName = "Staff";
inline constexpr Text InitFailurePrefix = "Start-up: data store failed: ";

// --- Start-up and lifecycle -----------------------------------------------------------------

// The settings mode is re-applied on the platform's user-defaults change notice.
inline constexpr Text SettingsNotificationName = platform::kUserDefaultsDidChangeNotification;
inline constexpr Text CoverImageName = "cover.png";
// The three texts a handed-over link's query must all contain (the deep-link keys with '=').
inline constexpr std::array<Text, 3> DeepLinkMarkers = {"exhibit=", "hall=", "guide="};
inline constexpr Text ActivityUrlScheme = "https";
// A start URL with this prefix is a page on the device.
inline constexpr Text LocalUrlScheme = "file:";

inline constexpr Text LogBackend = "Exhibra 23.0 on the {} backend";
inline constexpr Text LogNoBackend = "No usable backend: {}";
inline constexpr Text LogExit = "Exit status {}";
inline constexpr Text LogWillFinishLaunching = "Launch: will finish launching";
inline constexpr Text LogFinishedLaunching = "Launch: finished launching";
inline constexpr Text LogOpenUrl = "Open URL: {}";
inline constexpr Text LogDeepLinkQuery = "Deep link query: {}";
inline constexpr Text LogDeepLinkHost = "Deep link host: {}";
inline constexpr Text LogContinueActivity = "Continue user activity: {}";
inline constexpr Text LogActivityLater = "Continued user activity";
inline constexpr Text LogActivityUrl = "Activity URL: {}";
inline constexpr Text LogActivityQuery = "Activity query: {}";
inline constexpr Text LogActivityHost = "Activity host: {}";
// The launch road: one line per step of the start-up and the finished-launching handler, each
// with the milliseconds since the process entered its main function.
inline constexpr Text LogLaunchStep = "Launch: {} at {:.1f} ms";
inline constexpr Text LaunchHostCreated = "backend host created";
inline constexpr Text LaunchCurrentSet = "delegate is current";
inline constexpr Text LaunchDefaultsRegistered = "settings defaults registered";
inline constexpr Text LaunchObserverAdded = "settings observer added";
inline constexpr Text LaunchModeApplied = "settings mode applied";
inline constexpr Text LaunchCoverBuilt = "cover screen built";
inline constexpr Text LaunchWindowCreated = "window created";
inline constexpr Text LaunchStoreCreated = "data store set up";
inline constexpr Text LaunchDeviceAuthChecked = "device-owner authentication checked";
inline constexpr Text LaunchWebHostCreated = "web host created";
inline constexpr Text LaunchWindowShown = "window shown";
inline constexpr Text LaunchCoverShown = "cover shown, web view hidden";
inline constexpr Text LaunchTimersConfigured = "timers configured";
inline constexpr Text LaunchPollingStarted = "polling started";
inline constexpr Text LogSettingsMode = "Settings mode: {}";
inline constexpr Text LogDeviceAuthChanged = "Device-owner authentication now {}";

// --- Routes (the deep link) -----------------------------------------------------------------

inline constexpr Text DeepLinkRoute = "#/visit/";
inline constexpr Text DeepLinkJoin = "/";
inline constexpr Text DeepLinkKey1 = "exhibit";
inline constexpr Text DeepLinkKey2 = "hall";
inline constexpr Text DeepLinkKey3 = "guide";

// --- Web host -------------------------------------------------------------------------------

inline constexpr Text ScriptHandlerName = "exhibra";
inline constexpr Text UserAgentText = "Exhibra/23.0 (Kiosk; Linux)";
// A start URL that begins with this (ignoring case) is a local command; local-command URLs
// carry `LocalCommandScheme` as their scheme and contain this marker.
inline constexpr Text LocalCommandMarker = "exhibra-local://run/";
inline constexpr Text LocalCommandScheme = "exhibra-local";
inline constexpr Text QueryMarkText = "?";
inline constexpr Text FlagJoinWithQuery = "&deviceauth=";
inline constexpr Text FlagJoinNewQuery = "?deviceauth=";
inline constexpr Text TrueText = "true";
inline constexpr Text FalseText = "false";
// The pages define these two functions.
inline constexpr Text OnlineScript = "window.exhibraOnline && window.exhibraOnline();";
inline constexpr Text OfflineScript = "window.exhibraOffline && window.exhibraOffline();";
inline constexpr Text ConnectionErrorTitle = "No connection";
inline constexpr Text ConnectionErrorMessage =
    "The exhibition server cannot be reached. Check the network connection and try again.";
inline constexpr Text SchemeSeparator = "://";

// --- Panels and alerts ----------------------------------------------------------------------

inline constexpr Text AlertPanelTitle = "Message";
inline constexpr Text ConfirmPanelTitle = "Please confirm";
inline constexpr Text OkButtonText = "OK";
inline constexpr Text CancelButtonText = "Cancel";

// --- Reachability and the probe -------------------------------------------------------------

// The one method of the connectivity probe and of the media files' Last-Modified request.
inline constexpr Text ProbeMethodName = "HEAD";
// A certificate failure means a server answered: the address counts as reachable.
inline constexpr Text ProbeAcceptText = "certificate";
inline constexpr Text DefaultRouteAddress = "0.0.0.0";
inline constexpr Text LinkLocalAddress = "169.254.0.0";
inline constexpr Text LogProbe = "Probe: {}";
inline constexpr Text LogProbeRoot = "Probe root: {}";
inline constexpr Text LogProbeStatus = "Probe status: {}";
inline constexpr Text ProbeFailurePrefix = "Probe failed: ";
inline constexpr Text LogReachabilityChanged = "Reachability changed";
inline constexpr Text LogStatusNoRoute = "Internet status: not reachable (direct route)";
inline constexpr Text LogStatusCellular = "Internet status: cellular";
inline constexpr Text LogStatusNoFlags = "Internet status: not reachable";
inline constexpr Text LogStatusReachable = "Internet status: reachable";

// Sections below are filled by the parts of the shell that own them.

// --- Navigation policy and page commands ----------------------------------------------------

// --- Routes back to the page ----------------------------------------------------------------

// --- Page scripts ---------------------------------------------------------------------------

// --- Local commands and the legacy web view -------------------------------------------------

// --- Timers and polling ---------------------------------------------------------------------

// --- Mirroring control ----------------------------------------------------------------------

// --- Session cycle --------------------------------------------------------------------------

// --- Other page-command targets and the update screen ---------------------------------------

// --- Scanning -------------------------------------------------------------------------------

// --- Photos ---------------------------------------------------------------------------------

}  // namespace exhibra::app::texts
