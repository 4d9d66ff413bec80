#include "hash/tip5_batch_hash.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "hash/detail/tip5_batch_kernels.h"
#include "hash/detail/tip5_constants.h"
#include "hash/tip5_permutation.h"
#include "platform/check.h"

namespace gq::hash {

namespace {

using detail::tip5_batch_max_width;
using detail::Tip5BatchKernel;
using field::Goldilocks;

static_assert(sizeof(Goldilocks) == sizeof(std::uint64_t) && sizeof(Tip5Digest) == 5 * sizeof(std::uint64_t),
              "values and digests are read as packed words");

const std::uint64_t* words(const Goldilocks* values) {
  return reinterpret_cast<const std::uint64_t*>(values);
}

// The states of one kernel call: `width` sponges side by side.
struct States {
  alignas(64) std::array<std::uint64_t, tip5_batch_max_width * tip5_state_width> words{};

  void digests(std::size_t count, Tip5Digest* out) const {
    for (std::size_t k = 0; k < count; ++k)
      for (std::size_t i = 0; i < tip5_digest_limbs; ++i)
        out[k][i] = Goldilocks(words[tip5_state_width * k + i]);
  }
};

// The sponges of up to `kernel.width` rows of a group, absorbing each matrix's rows in turn.
void hash_row_batch(const Tip5BatchKernel& kernel, std::span<const field::MatrixView<Goldilocks>> group,
                    std::size_t first, std::size_t count, Tip5Digest* out) {
  const std::size_t width = kernel.width;
  States s;
  std::size_t pos = 0;  // lanes of the current chunk already written
  std::array<const std::uint64_t*, tip5_batch_max_width> rows{};
  for (const auto& m : group) {
    const std::size_t length = m.width();
    // Lanes past `count` repeat the last row; their digests are dropped.
    for (std::size_t k = 0; k < width; ++k)
      rows[k] = words(m.row_slice((first + std::min(k, count - 1)) % m.height()).data());
    std::size_t at = 0;
    while (at < length) {
      if (pos == 0 && length - at >= tip5_rate) {
        const std::size_t chunks = (length - at) / tip5_rate;
        std::array<const std::uint64_t*, tip5_batch_max_width> from{};
        for (std::size_t k = 0; k < width; ++k) from[k] = rows[k] + at;
        kernel.absorb(s.words.data(), from.data(), chunks);
        at += chunks * tip5_rate;
        continue;
      }
      const std::size_t n = std::min(tip5_rate - pos, length - at);
      for (std::size_t k = 0; k < width; ++k)
        std::copy(rows[k] + at, rows[k] + at + n,
                  s.words.begin() + static_cast<std::ptrdiff_t>(tip5_state_width * k + pos));
      pos += n;
      at += n;
      if (pos == tip5_rate) {
        kernel.permute(s.words.data());
        pos = 0;
      }
    }
  }
  if (pos > 0) kernel.permute(s.words.data());
  s.digests(count, out);
}

}  // namespace

void tip5_hash_rows(std::span<const field::MatrixView<Goldilocks>> group, std::size_t first,
                    std::span<Tip5Digest> out) {
  const Tip5BatchKernel& kernel = detail::tip5_batch_kernel();
  for (std::size_t done = 0; done < out.size(); done += kernel.width) {
    const std::size_t count = std::min(kernel.width, out.size() - done);
    hash_row_batch(kernel, group, first + done, count, out.data() + done);
  }
}

void tip5_compress_pairs(std::span<const Tip5Digest> in, std::span<Tip5Digest> out) {
  GQ_CHECK(in.size() == 2 * out.size(), "a layer compresses two digests into one");
  const Tip5BatchKernel& kernel = detail::tip5_batch_kernel();
  for (std::size_t done = 0; done < out.size(); done += kernel.width) {
    const std::size_t count = std::min(kernel.width, out.size() - done);
    // Two neighbouring digests are the ten words of one chunk over a zero state.
    std::array<const std::uint64_t*, tip5_batch_max_width> pairs{};
    for (std::size_t k = 0; k < kernel.width; ++k)
      pairs[k] = words(in[2 * (done + std::min(k, count - 1))].data());
    States s;
    kernel.absorb(s.words.data(), pairs.data(), 1);
    s.digests(count, out.data() + done);
  }
}

}  // namespace gq::hash
