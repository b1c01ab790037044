// Shutdown of every HTTP exchange at once: the cancel switch, and the loops it wakes.
#pragma once

namespace exhibra::service {

// Ends every exchange in flight on any client at once, and fails every exchange begun later
// with an HttpError, until AllowTransfers.
void CancelAllTransfers();
void AllowTransfers();

namespace detail {

// The loops running exchanges register their multi handle (a CURLM*), so that a cancel wakes
// them.
void RegisterWaker(void* multi);
void UnregisterWaker(void* multi);
bool TransfersCancelled();

}  // namespace detail
}  // namespace exhibra::service
