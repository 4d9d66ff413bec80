#pragma once
// BitReader: reads a byte string as a bit stream, bit k being bit k mod 8 of byte k / 8. Reads
// never touch memory past the end: bits past the end read as 0, and callers compare positions
// with total_bits() to tell the end.

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

namespace gq::noun::detail {

class BitReader {
 public:
  // The byte count must be below 2^61, so that bit positions fit 64 bits.
  explicit BitReader(std::span<const std::uint8_t> bytes)
      : data_(bytes.data()), size_(bytes.size()), total_bits_(8 * static_cast<std::uint64_t>(bytes.size())) {}

  std::uint64_t total_bits() const { return total_bits_; }

  // Bits [pos, pos + n) as a number, n <= 64.
  std::uint64_t read(std::uint64_t pos, unsigned n) const {
    if (n == 0) return 0;
    const std::uint64_t byte = pos >> 3;
    const unsigned shift = static_cast<unsigned>(pos & 7);
    std::uint64_t v = load(byte) >> shift;
    if (shift != 0 && n > 64 - shift) v |= load(byte + 8) << (64 - shift);
    return n == 64 ? v : v & ((std::uint64_t{1} << n) - 1);
  }

  struct ZeroRun {
    std::uint64_t length;
    bool ended_by_one;  // false: the stream ended inside the run
  };
  // The run of zero bits starting at pos (pos <= total_bits()).
  ZeroRun zero_run(std::uint64_t pos) const {
    std::uint64_t run = 0;
    while (pos + run < total_bits_) {
      const std::uint64_t w = read(pos + run, 64);
      if (w != 0) return {run + static_cast<std::uint64_t>(std::countr_zero(w)), true};
      run += 64;
    }
    return {total_bits_ - pos, false};
  }

 private:
  std::uint64_t load(std::uint64_t byte) const {
    std::uint64_t v = 0;
    if (byte + 8 <= size_) {
      std::memcpy(&v, data_ + byte, 8);
    } else {
      for (std::uint64_t i = byte; i < size_ && i < byte + 8; ++i)
        v |= std::uint64_t{data_[i]} << (8 * (i - byte));
    }
    return v;
  }

  const std::uint8_t* data_;
  std::uint64_t size_;
  std::uint64_t total_bits_;
};

}  // namespace gq::noun::detail
