// One small HTTP request that reports only the response status (the connectivity probe).
#pragma once

#include <chrono>
#include <stdexcept>
#include <string>

namespace exhibra::app {

// A probe that got no response: refused, timed out, unresolvable, a TLS failure.
class ProbeError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Sends `method` to `url` (http or https only) without following redirects and without
// reading a body; returns the status code or throws ProbeError with the failure's message.
int SendProbeRequest(const std::string& url, const std::string& method,
                     std::chrono::milliseconds timeout);

}  // namespace exhibra::app
