#pragma once
// HashChallenger: the BLAKE3 byte transcript under `SerializingChallenger`.
//
// The input buffer holds the chaining value of the last hashing (before the first one: the
// initial bytes, e.g. a domain-separation string) followed by every byte observed since; the
// output buffer holds the bytes of the last digest not yet sampled. Observing a byte empties the
// output buffer and appends the byte. Sampling pops the last output byte; when none is left it
// first hashes the whole input buffer, and the 32-byte digest d becomes both the new input
// buffer and the output buffer, so consecutive samples read d[31], d[30], ..., d[0].

#include <cstdint>
#include <span>
#include <vector>

namespace gq::hash {

class HashChallenger {
 public:
  HashChallenger() = default;
  explicit HashChallenger(std::vector<std::uint8_t> initial_input) : input_(std::move(initial_input)) {}

  void observe(std::uint8_t b) {
    output_.clear();
    input_.push_back(b);
  }
  void observe_bytes(std::span<const std::uint8_t> bytes) {
    output_.clear();
    input_.insert(input_.end(), bytes.begin(), bytes.end());
  }
  std::uint8_t sample_byte();

  const std::vector<std::uint8_t>& input_buffer() const { return input_; }
  const std::vector<std::uint8_t>& output_buffer() const { return output_; }
  friend bool operator==(const HashChallenger&, const HashChallenger&) = default;

 private:
  std::vector<std::uint8_t> input_;
  std::vector<std::uint8_t> output_;
};

}  // namespace gq::hash
