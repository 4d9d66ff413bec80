#pragma once
// Error: the one error value that crosses subsystem boundaries on its way to the command line.
// It holds a chain of messages, outermost first: the error's own message, then its causes from
// outer to inner. Subsystem error enums become an Error through `from`, keeping their display
// text; callers add context with `context`, which pushes a new outer message.

#include <concepts>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace gq::platform {

// A subsystem error type is convertible when ADL finds `error_message(const E&)` returning text
// (a std::string or a std::string_view into its message table).
template <class E>
concept DisplayableError = requires(const E& e) {
  requires std::constructible_from<std::string, decltype(error_message(e))>;
};

class Error {
 public:
  explicit Error(std::string message) { chain_.push_back(std::move(message)); }

  template <DisplayableError E>
  static Error from(const E& e) {
    return Error(std::string(error_message(e)));
  }

  // Wraps this error under a new outer message: the old chain becomes its causes.
  [[nodiscard]] Error context(std::string outer) && {
    chain_.insert(chain_.begin(), std::move(outer));
    return std::move(*this);
  }
  [[nodiscard]] Error context(std::string outer) const& { return Error(*this).context(std::move(outer)) ; }

  const std::string& message() const { return chain_.front(); }
  std::span<const std::string> causes() const { return std::span(chain_).subspan(1); }

  // The message and its causes joined by ": ", as the error line shows them.
  std::string line() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  std::vector<std::string> chain_;
};

}  // namespace gq::platform
