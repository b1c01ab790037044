// The application shell's fixed texts: routes, markers, scripts, keys, alert texts, log lines.
#pragma once

#include <array>
#include <string_view>

#include "platform/media.h"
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

// A navigation whose URL has this scheme is allowed before any other test.
inline constexpr Text PassThroughScheme = "about";
// A URL that contains the command marker is a page command; the pages navigate to `<origin>` +
// CommandMarker + "?" + CommandParam + "=<name>" and further parameters. Every marker is looked
// for in the whole URL but a route the application wrote (see RouteForms below the routes).
inline constexpr Text CommandMarker = "/exhibra-command";
inline constexpr Text CommandParam = "command";
inline constexpr Text ArgumentParam = "argument";
// A URL that contains any of these is handed to other applications instead of loaded: a query
// pair, a folder and an anchor that no page names by chance.
inline constexpr std::array<Text, 3> ExternalLinkMarkers = {
    "exhibra-external=1", "/exhibra-external/", "#exhibra-external"};
inline constexpr Text ContinueMirroringMarker = "/exhibra-continue-mirroring";

// The fourteen page commands, compared exactly.
inline constexpr Text ScanPdf417Command = "ScanPdf417";
inline constexpr Text ScanQrCodeCommand = "ScanQrCode";
inline constexpr Text ScanCode39Command = "ScanCode39";
inline constexpr Text ScanCode39AltCommand = "ScanCode39Alt";
inline constexpr Text SavePhotoCommand = "SavePhoto";
inline constexpr Text UploadPhotoCommand = "UploadPhoto";
inline constexpr Text ShowLocalPageCommand = "ShowLocalPage";
inline constexpr Text ClearCookiesCommand = "ClearCookies";
inline constexpr Text AuthStepCommand = "AuthStep";
inline constexpr Text RequestNewSessionCommand = "RequestNewSession";
inline constexpr Text ResetSessionCommand = "ResetSession";
inline constexpr Text SyncFileGroupCommand = "SyncFileGroup";
inline constexpr Text OpenAppCommand = "OpenApp";
inline constexpr Text SetSessionIdCommand = "SetSessionId";
// Accepted by the web view controller's own command runner only; it does nothing.
inline constexpr Text IdleCommand = "Idle";

// Parameter keys; the local-page command uses the same two file keys.
inline constexpr Text PhotoIdParam = "photoId";
inline constexpr Text FileKeyParam = "fileKey";
inline constexpr Text FileSubKeyParam = "fileSubKey";
inline constexpr Text GroupKeyParam = "groupKey";
inline constexpr Text GroupSubKeyParam = "groupSubKey";
inline constexpr Text AppSchemeParam = "scheme";
inline constexpr Text AppPathParam = "path";
inline constexpr Text SessionValueParam = "session";
// The session value that clears the stored one.
inline constexpr Text ClearSessionValue = "clear";

// The page check after a finished load in the session modes: a page whose URL contains the
// marker is asked; an answer containing the reset marker resets the session.
inline constexpr Text PageCheckMarker = "/visitor";
inline constexpr Text PageCheckScript =
    "window.exhibraPageCheck ? String(window.exhibraPageCheck()) : 'ok'";
inline constexpr Text PageCheckResetMarker = "reset-session";

inline constexpr Text LogCommandName = "Page command: {}";
inline constexpr Text LogSyncFileGroup = "Sync file group {} sub-key {}";
inline constexpr Text LogOpenApp = "Open application by its scheme";
inline constexpr Text LogSessionValueSet = "Session value received";
inline constexpr Text LogNavigationFailed = "Navigation failed: code {}, {}";
inline constexpr Text LogProvisionalFailed = "Provisional navigation failed: code {}, {}";
inline constexpr Text LogNavigationStarted = "Navigation started";
// A page action asked by a document that is not one of the application's pages; names the
// origin, never the URL.
inline constexpr Text LogForeignPageRefused = "Refused a page action from {}: not a page of ours";
// What that line names when the engine named no asker and the page cannot vouch for it.
inline constexpr Text UnnamedSender = "an unnamed document";
// ... when a server's redirect led there and the load was not the application's own.
inline constexpr Text RedirectSender = "a redirect of a load the application did not start";
// ... when a history step (back, forward, a restored page) asked again.
inline constexpr Text HistoryStepSender = "a history step";
// ... when the page holds a frame of no origin, whose asks the engine names by the page's.
inline constexpr Text OpaqueFrameSender = "a page holding a frame of no origin";
inline constexpr Text LogPageCheckFailed = "Page check failed: {}";
// The engine's web process ended (its reason), and how long until the page is loaded again.
inline constexpr Text LogWebProcessEnded = "Web view: the web process {}; loading again in {} ms";
inline constexpr Text LogReloadShownPage = "Web view: loading the page shown again";
inline constexpr Text LogReloadStartPage = "Web view: loading the start page again";
inline constexpr Text LogReloadAskedPage =
    "Web view: loading the page asked for while the device was offline";
inline constexpr Text LogRouteHeldForOwedLoad =
    "Web view: the page is dead; the route waits for the page that comes back";
inline constexpr Text LogRouteDropped = "Web view: no page to take the route; it is dropped";

// --- Routes back to the page ----------------------------------------------------------------

// Every route begins with '#': the base is cut at its first '#', so a value inserted after a
// route stays in the fragment and never changes what is requested from the server.
inline constexpr Text Pdf417Route = "#/scan/pdf417/";
inline constexpr Text QrCodeRoute = "#/scan/qr/";
inline constexpr Text Code39Route = "#/scan/code39/";
inline constexpr Text Code39AltRoute = "#/scan/code39alt/";
inline constexpr Text AppFallbackRoute = "#/open-app-fallback/";
inline constexpr Text UploadDoneRoute = "#/upload-done";
inline constexpr Text MirroringRoute = "#/mirroring";
inline constexpr Text SpareRoute = "#/spare";
inline constexpr Text SpareRoute2 = "#/extra";
// Lower case: the page URL is lowered before the test.
inline constexpr Text MarkedPageText1 = "/staff/";
inline constexpr Text MarkedPageText2 = "marked=1";

// Every route with the number of values the application writes after it (the deep link's
// between its joins), each escaped in full. A fragment of this form is the application's own
// answer, never the page's words: no marker is looked for in it, since a route's '/' and a value
// could join into one ("#/scan/qr/" and a scanned "visitor" spell "/visitor").
struct RouteForm {
    Text route;
    int values;
};
inline constexpr std::array<RouteForm, 10> RouteForms = {{{Pdf417Route, 1},
                                                          {QrCodeRoute, 1},
                                                          {Code39Route, 1},
                                                          {Code39AltRoute, 1},
                                                          {AppFallbackRoute, 1},
                                                          {UploadDoneRoute, 0},
                                                          {MirroringRoute, 0},
                                                          {SpareRoute, 0},
                                                          {SpareRoute2, 0},
                                                          {DeepLinkRoute, 3}}};

// The form of `route`, for the code that writes it; a route missing from the table does not
// compile.
consteval const RouteForm& RouteFormOf(Text route) {
    for (const RouteForm& form : RouteForms) {
        if (form.route == route)
            return form;
    }
    throw "every route the application writes has its form in RouteForms";
}

namespace text_form {
constexpr bool IsUnreserved(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}
constexpr bool IsLowerCase(Text text) {
    for (const char c : text) {
        if (c >= 'A' && c <= 'Z')
            return false;
    }
    return true;
}
constexpr bool RoutesAreRead() {
    for (const RouteForm& form : RouteForms) {
        if (!form.route.starts_with('#') || form.route.find('#', 1) != Text::npos)
            return false;
    }
    return DeepLinkJoin.size() == 1 && !IsUnreserved(DeepLinkJoin[0]) && DeepLinkJoin[0] != '%';
}
}  // namespace text_form
static_assert(
    text_form::RoutesAreRead(),
    "a route's fragment begins at the page URL's first '#', which is the route's own, and "
    "the deep link's join is a character that an escaped value never holds");
static_assert(text_form::IsLowerCase(MarkedPageText1) && text_form::IsLowerCase(MarkedPageText2),
              "the marked-page texts are compared with the lowered page URL");
inline constexpr Text NoticeLogLine = "Notice: the page is a marked page";

// --- Page scripts ---------------------------------------------------------------------------

// The pages define the functions these call.
inline constexpr Text RepeatAuthScript = "window.exhibraAuthRepeat && window.exhibraAuthRepeat();";
inline constexpr Text SpareScript = "window.exhibraSpare && window.exhibraSpare();";
inline constexpr Text DefaultAuthScript =
    "window.exhibraAuthDefault && window.exhibraAuthDefault();";
inline constexpr Text FirstModeAuthScript =
    "window.exhibraAuthFirstMode && window.exhibraAuthFirstMode();";
// The value goes between prefix and suffix unchanged; the authentication step passes a fixed
// value that keeps the script valid.
inline constexpr Text ValueAuthScriptPrefix =
    "window.exhibraAuthWithValue && window.exhibraAuthWithValue('";
inline constexpr Text ValueAuthScriptSuffix = "');";
inline constexpr Text SessionScriptLogLine = "Session script evaluated";
inline constexpr Text RepeatAuthScriptLog = "Authentication script (repeat) evaluated";
inline constexpr Text SpareScriptLog = "Spare script evaluated";
inline constexpr Text DefaultAuthScriptLog = "Authentication script (default) evaluated";
inline constexpr Text FirstModeAuthScriptLog = "Authentication script (first mode) evaluated";
inline constexpr Text ValueAuthScriptLogPrefix = "Authentication script (value ";
inline constexpr Text ValueAuthScriptLogSuffix = ") evaluated";

// --- Local commands and the legacy web view -------------------------------------------------

// After `LocalCommandMarker`: the command, then optionally '?' and a query.
inline constexpr Text LocalCloseCommand = "close";
inline constexpr Text LocalPageCommand = "entry";
// The local page command's two integer keys are FileKeyParam and FileSubKeyParam (above), the
// same as those of the page command that opens a local page over the web view.
// Every local page links here, so that a page laid over the web view can always be closed. The
// macro lets the pages' literal pieces spell it once.
#define EXHIBRA_LOCAL_CLOSE_URL "exhibra-local://run/close"
inline constexpr Text LocalCloseUrl = EXHIBRA_LOCAL_CLOSE_URL;
static_assert(LocalCloseCommand != LocalPageCommand, "the two local commands must differ");
static_assert(LocalCommandMarker.starts_with(LocalCommandScheme) &&
                  LocalCommandMarker.substr(LocalCommandScheme.size()).starts_with(":"),
              "a local command's marker must begin with its scheme");
static_assert(LocalCloseUrl.starts_with(LocalCommandMarker) &&
                  LocalCloseUrl.substr(LocalCommandMarker.size()) == LocalCloseCommand,
              "the close link is the marker followed by the close command");
inline constexpr Text LocalCommandLogPrefix = "Local command failed: ";
inline constexpr Text LegacySetupLogPrefix = "Local page view set-up failed: ";
inline constexpr Text LegacyErrorLogPrefix = "Local page load failed: error ";
inline constexpr Text LegacyErrorLogMiddle = ", ";

// --- Timers and polling ---------------------------------------------------------------------

inline constexpr Text LogOnlineChanged = "Polling: network address {}";
inline constexpr Text LogMarkedPageChanged = "Polling: marked page {}";
inline constexpr Text LogMarkedPageEntered =
    "Polling: marked page entered in mode {}, session start pending {}";
inline constexpr Text LogMarkedPageCover = "Polling: cover shown already {}";
inline constexpr Text LogNetworkAddress = "Network address: {}";

// --- Mirroring control ----------------------------------------------------------------------

// The bundle's configuration may point the link elsewhere (a test's loopback peer).
inline constexpr Text ConfigPeerBroadcastAddressKey = "PeerBroadcastAddress";
inline constexpr Text ConfigPeerPortKey = "PeerPort";
// The facade's id, which the peer sees in every command line.
inline constexpr Text MirrorClientId = "exhibra-kiosk";
inline constexpr Text ContinuePromptMessage = "Keep mirroring this screen to the display?";
inline constexpr Text ContinueButtonText = "Continue";
inline constexpr Text StopButtonText = "Stop";
inline constexpr Text MirrorStatusTitle = "Mirroring";
inline constexpr Text LogMirroringState = "Mirroring: {}";
inline constexpr Text MirroringRunningText = "running";
inline constexpr Text MirroringStoppedText = "stopped";
inline constexpr Text LogMirrorStartFailed = "Mirroring: the link could not start: {}";
inline constexpr Text MirrorStartFailedMessage = "The link to the peer could not start";
inline constexpr Text LogMirrorStatus = "Mirroring status: {}";
inline constexpr Text LogMirrorStopForced =
    "Mirroring: the peer held the link past the quit budget; stopped at once";

// --- Session cycle --------------------------------------------------------------------------

// The value posted with the session-information request; the service answers it.
inline constexpr Text SessionInfoKind = "visit";
// The session script: Part1 + first + Part2 + second + Part3 + third + Part4, each value written
// as a JavaScript string literal. The pages define the function; a page without it fails the
// script, which reloads the start page.
inline constexpr Text SessionScriptPart1 = "window.exhibraStartSession(";
inline constexpr Text SessionScriptPart2 = ", ";
inline constexpr Text SessionScriptPart3 = ", ";
inline constexpr Text SessionScriptPart4 = ");";
inline constexpr Text ScriptRetryAlertTitle = "Visit not started";
inline constexpr Text ScriptRetryAlertMessage =
    "The exhibition page did not accept the visit. Please ask the staff for help.";
inline constexpr Text SessionRetryAlertTitle = "Visit not available";
inline constexpr Text SessionRetryAlertMessage =
    "The exhibition server did not answer. Please try again in a moment.";
inline constexpr Text LogBeginSession = "Session: begin";
inline constexpr Text LogStartSession = "Session: requesting session information";
inline constexpr Text LogSessionScriptRun = "Session: running the session script";
inline constexpr Text LogSessionScriptSucceeded = "Session: script succeeded";
inline constexpr Text LogSessionScriptFailed = "Session: script failed";
inline constexpr Text LogSessionScriptRetry = "Session: script retry {}";
inline constexpr Text LogResetCheck = "Session: reset check, {} h {} min since the last, hour {}";
inline constexpr Text LogScheduledReset = "Session: scheduled reset";
inline constexpr Text LogSessionWatchdog = "Session: watchdog";
inline constexpr Text LogSessionNotReported = "Session: the page reported no session value";
inline constexpr Text LogResetSession = "Session: reset";

// --- Other page-command targets and the update screen ---------------------------------------

inline constexpr Text AppLaunchFailedTitle = "Application did not open";
inline constexpr Text AppLaunchFailedMessage =
    "The other application did not open. Check that it is installed.";
inline constexpr Text LogAppLaunchTimeout = "Open app: the other application did not open";
// The value the second session mode's first authentication step hands the page.
inline constexpr Text AuthScriptValue = "guided";
inline constexpr Text UpdateTitleText = "Update available";
inline constexpr Text UpdateMessageText = "A new version of this application is ready.";
inline constexpr Text UpdateButtonText = "Download";
inline constexpr Text UpdateFooterText = "Please install it to continue.";

// --- Scanning -------------------------------------------------------------------------------

// The scanner screen's modes, compared exactly; each scan command chooses one.
inline constexpr Text ScanModePdf417 = "Pdf417";
inline constexpr Text ScanModeQrCode = "QrCode";
inline constexpr Text ScanModeCode39 = "Code39";
inline constexpr Text ScanModeCode39Alt = "Code39Alt";
// What the scanner hands over when it was left without a code; compared exactly.
inline constexpr Text NoResultText = "NoResult";
// The overlay's texts: the top one per kind of code, the bottom one around the version.
inline constexpr Text TopText2D = "Hold the code inside the frame";
inline constexpr Text TopTextCode39 = "Line the bar code up across the frame";
inline constexpr Text BottomTextPrefix = "Exhibra ";
inline constexpr Text BottomTextSuffix = " - Cancel returns to the page";
inline constexpr Text SplashAnimationName = "ScannerSplashFade";
inline constexpr Text ScanStartLogFormat = "Scanner: scanning starts (continuous: {})";
inline constexpr Text ScannerWillDisappearLog = "Scanner: will disappear";
inline constexpr Text ScannerDidDisappearLog = "Scanner: disappeared";
inline constexpr Text ScanStopLog = "Scanner: stops at the first result";
inline constexpr Text Pdf417ResultLogFormat = "Scanner: PDF417 read: {}";
// The QR Code screen and the camera overlay that nothing shows.
inline constexpr Text ImageScreenTitle = "QR Code";
inline constexpr Text QrCodeText = "https://exhibra.test/";
inline constexpr Text OverlayActionButtonText = "Take";

// --- Photos ---------------------------------------------------------------------------------

inline constexpr Text CameraDelegateClassName = "Shell_Classes_CameraController_CameraDelegate";
// The picker's info key of the picked, unedited image.
inline constexpr Text PickedImageKey = platform::kPickerOriginalImageKey;
// The file name every upload carries.
inline constexpr Text PhotoFileName = "photo.jpg";
// Largest upload size in points, and the upload's JPEG quality (0.7 as single precision).
inline constexpr float PhotoMaxWidth = 1000.0F;
inline constexpr float PhotoMaxHeight = 1000.0F;
inline constexpr double PhotoJpegQuality = static_cast<double>(0.7F);
inline constexpr Text LogImageSaved = "Album save: done";
inline constexpr Text LogImageSaveFailed = "Album save failed: {}";
inline constexpr Text LogPhotoNotEncoded = "Photo upload: the photo did not encode as JPEG";

}  // namespace exhibra::app::texts
