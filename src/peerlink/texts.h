// Every fixed text of the peer link: wire tags, kinds, commands, statuses and log lines.
#pragma once

#include <string_view>

namespace exhibra::peerlink::texts {

// --- Datagrams (both ends must agree; none of these may contain '|') ---
inline constexpr std::string_view kMessageTag = "EXHIBRA";
inline constexpr char kFieldSeparator = '|';
inline constexpr std::string_view kAckKind = "ack";
inline constexpr std::string_view kDiscoverKind = "discover";

// --- Command lines: short-form messages (id, command, name), sent as datagrams or on the link ---
inline constexpr std::string_view kStartCommandText = "start";
inline constexpr std::string_view kPeriodicCommandText = "periodic";
inline constexpr std::string_view kStopCommandText = "stop";

// --- Session events; the reported statuses are these texts plus the not-connected status.
// The application compares the statuses it is given with these same constants. ---
inline constexpr std::string_view kPeerFoundEvent = "Peer found";
inline constexpr std::string_view kDiscoveryTimeoutEvent = "No peer found";
inline constexpr std::string_view kConnectedEvent = "Connected to peer";
inline constexpr std::string_view kConnectFailedEvent = "Connection to peer failed";
inline constexpr std::string_view kLinkFailedEvent = "Link to peer lost";
inline constexpr std::string_view kRetriesExhaustedEvent = "Connection retries used up";
inline constexpr std::string_view kNotConnectedStatus = "Not connected to peer";
// Reported when the acknowledgement port cannot be bound: nothing could hear the peer.
inline constexpr std::string_view kCannotListenStatus = "Cannot listen for the peer";

// --- Errors of the line link ---
inline constexpr std::string_view kLinkFailedMessage = "peer link failed";
inline constexpr std::string_view kQueueEmptyMessage = "line queue emptied during a flush";
inline constexpr std::string_view kEchoMismatchMessage = "peer did not echo the line";
inline constexpr std::string_view kLinkBusyMessage = "peer link busy for a whole echo time-out";
inline constexpr std::string_view kNoRemoteEndPointMessage = "peer link has no remote end point";

// --- Errors of bad arguments and of use after stop ---
inline constexpr std::string_view kBadEndPointFormat = "not an IPv4 end point: {}:{}";
inline constexpr std::string_view kBadSessionPortFormat = "session port out of range: {}";
inline constexpr std::string_view kBadIntervalMessage = "discovery interval must be positive";
inline constexpr std::string_view kNegativeDelayMessage = "delay must not be negative";
inline constexpr std::string_view kMessengerStoppedMessage = "messenger stopped";

// --- Log lines ---
inline constexpr std::string_view kMessengerStartLog = "peerlink: messenger started ";
inline constexpr std::string_view kMessengerStopLog = "peerlink: messenger stopped ";
inline constexpr std::string_view kResendLogFormat = "peerlink: resending message {}";
inline constexpr std::string_view kSendFailedLogFormat = "peerlink: datagram not sent: {}";
inline constexpr std::string_view kListenFailedLogFormat =
    "peerlink: cannot listen on UDP port {}: {}";
inline constexpr std::string_view kExchangeFailedLogFormat = "peerlink: exchange failed: {}";
inline constexpr std::string_view kServerWaitingLog = "peerlink: line server waiting for a client";
inline constexpr std::string_view kServerClientLog = "peerlink: line server client connected";
inline constexpr std::string_view kServerLineLogFormat = "peerlink: line received: {}";
inline constexpr std::string_view kServerClientGoneLog = "peerlink: line server client closed";
inline constexpr std::string_view kServerClientRefusedLogFormat =
    "peerlink: line server refused a client: {}";
inline constexpr std::string_view kServerStopLog = "peerlink: line server stopping";
inline constexpr std::string_view kEventLogPrefix = "peerlink: event ";
inline constexpr std::string_view kDiscoveringEnterLog = "peerlink: discovering";
inline constexpr std::string_view kDiscoveringExitLog = "peerlink: discovery ended";
inline constexpr std::string_view kPeerLogFormat = "peerlink: peer at {}";
inline constexpr std::string_view kConnectingEnterLog = "peerlink: connecting to the peer";
inline constexpr std::string_view kConnectingExitLog = "peerlink: connection attempt over";
inline constexpr std::string_view kConnectedEnterLog = "peerlink: connected, flushing queued lines";
inline constexpr std::string_view kConnectedFlushedLog = "peerlink: queued lines flushed";
inline constexpr std::string_view kConnectedExitLog = "peerlink: connection left";
inline constexpr std::string_view kIdleEnterLog = "peerlink: idle";
inline constexpr std::string_view kIdleExitLog = "peerlink: idle left";

// --- Peer tool output: one line per received command, then the text as received ---
inline constexpr std::string_view kPeerOutputPrefix = "peer: ";
inline constexpr std::string_view kPeerReadyLine = "peer: ready";
inline constexpr std::string_view kPeerDatagramFormat = "peer: udp {}";
inline constexpr std::string_view kPeerLineFormat = "peer: tcp {}";
static_assert(kPeerReadyLine.starts_with(kPeerOutputPrefix) &&
              kPeerDatagramFormat.starts_with(kPeerOutputPrefix) &&
              kPeerLineFormat.starts_with(kPeerOutputPrefix));

// --- Defaults ---
inline constexpr std::string_view kDefaultBroadcastAddress = "255.255.255.255";
inline constexpr std::string_view kAnyAddress = "0.0.0.0";
inline constexpr int kDefaultSessionPort = 2112;

}  // namespace exhibra::peerlink::texts
