// The one error the line link reports: its connection or its exchange failed.
#pragma once

#include <stdexcept>
#include <string>

#include "peerlink/texts.h"

namespace exhibra::peerlink {

class LinkException : public std::runtime_error {
  public:
    LinkException() : std::runtime_error(std::string(texts::kLinkFailedMessage)) {}
};

}  // namespace exhibra::peerlink
