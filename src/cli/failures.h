#pragma once
// The failed result of a front-end step, as the platform error the command line shows: from a
// subsystem error (keeping its display text) or from a message of the front end's own.

#include <expected>
#include <string>
#include <utility>

#include "platform/error.h"

namespace gq::cli {

inline std::unexpected<platform::Error> fail(const platform::DisplayableError auto& e) {
  return std::unexpected(platform::Error::from(e));
}

inline std::unexpected<platform::Error> fail(std::string message) {
  return std::unexpected(platform::Error(std::move(message)));
}

}  // namespace gq::cli
