/*
 * Joins an error's chain of messages into one line, outermost first.
 */
#include "platform/error.h"

namespace gq::platform {

std::string Error::line() const {
  std::string out;
  for (std::size_t i = 0; i < chain_.size(); ++i) {
    if (i != 0) out += ": ";
    out += chain_[i];
  }
  return out;
}

}  // namespace gq::platform
