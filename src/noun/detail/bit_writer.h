#pragma once
// BitWriter: appends bits least significant first into 64-bit words; bit k of the stream is bit
// k mod 8 of byte k / 8 of the result.

#include <cstdint>
#include <cstring>
#include <vector>

namespace gq::noun::detail {

class BitWriter {
 public:
  explicit BitWriter(std::size_t initial_words) { words_.reserve(initial_words); }

  // Appends the low n bits of `value` (n <= 64; the higher bits of value must be 0).
  void write(std::uint64_t value, unsigned n) {
    if (n == 0) return;
    acc_ |= value << fill_;
    if (fill_ + n >= 64) {
      words_.push_back(acc_);
      acc_ = fill_ == 0 ? 0 : value >> (64 - fill_);
      fill_ = fill_ + n - 64;
    } else {
      fill_ += n;
    }
  }

  // Appends the low `bits` bits of a little-endian word array.
  void write_words(const std::uint64_t* data, std::uint64_t bits) {
    const std::uint64_t full = bits / 64;
    for (std::uint64_t i = 0; i < full; ++i) write(data[i], 64);
    const unsigned rest = static_cast<unsigned>(bits % 64);
    if (rest != 0) write(data[full] & ((std::uint64_t{1} << rest) - 1), rest);
  }

  std::uint64_t position() const { return 64 * static_cast<std::uint64_t>(words_.size()) + fill_; }

  // The stream as ceil(bits / 8) bytes.
  std::vector<std::uint8_t> finish() const {
    std::vector<std::uint8_t> bytes(8 * words_.size() + (fill_ + 7) / 8);
    if (!words_.empty()) std::memcpy(bytes.data(), words_.data(), 8 * words_.size());
    std::memcpy(bytes.data() + 8 * words_.size(), &acc_, (fill_ + 7) / 8);
    return bytes;
  }

 private:
  std::vector<std::uint64_t> words_;
  std::uint64_t acc_ = 0;
  unsigned fill_ = 0;  // bits in acc_, always below 64
};

}  // namespace gq::noun::detail
