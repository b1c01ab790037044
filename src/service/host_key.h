// Which host a request's connection goes to, as the bound of exchanges per host counts it.
#pragma once

#include <string>
#include <string_view>

namespace exhibra::service {

// The scheme, host and effective port of `url` as libcurl's URL parser reads them, never the
// user name: an IPv4 address in any of its forms as the dotted quad, an IPv6 address in its
// canonical text (one mapped from IPv4 as that IPv4 address, which its connection reaches), a
// name in lower case. A name and an address it resolves to are two hosts, as they are to the
// parser and to libcurl's reuse of connections. A URL the parser refuses gives the empty text.
std::string HostKey(std::string_view url);

// HostKey with a memory of the last URL's beginning (scheme and authority as written), since
// exchanges come to one host many at a time and the parser costs about a microsecond a URL. One
// thread's own.
class HostKeys {
  public:
    const std::string& Of(std::string_view url);

  private:
    std::string last_start_;
    std::string last_key_;
};

}  // namespace exhibra::service
