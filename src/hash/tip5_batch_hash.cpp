#include "hash/tip5_batch_hash.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "hash/detail/tip5_kernels.h"
#include "hash/tip5_constants.h"
#include "hash/tip5_permutation.h"
#include "platform/check.h"
#include "platform/pool.h"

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

using RowPointers = std::array<const std::uint64_t*, tip5_batch_max_width>;

// Absorbs the next `length` values of each of `kernel.width` rows into their states (side by
// side at `states`), `pos` lanes of the current chunk being written already: whole chunks go to
// the kernel straight from the rows, the values of a partial chunk are written into the states.
void absorb_segment(const Tip5BatchKernel& kernel, std::uint64_t* states, const RowPointers& rows,
                    std::size_t length, std::size_t& pos) {
  std::size_t at = 0;
  while (at < length) {
    if (pos == 0 && length - at >= tip5_rate) {
      const std::size_t chunks = (length - at) / tip5_rate;
      RowPointers from{};
      for (std::size_t k = 0; k < kernel.width; ++k) from[k] = rows[k] + at;
      kernel.absorb(states, from.data(), chunks);
      at += chunks * tip5_rate;
      continue;
    }
    const std::size_t n = std::min(tip5_rate - pos, length - at);
    for (std::size_t k = 0; k < kernel.width; ++k) std::copy(rows[k] + at, rows[k] + at + n, states + tip5_state_width * k + pos);
    pos += n;
    at += n;
    if (pos == tip5_rate) {
      kernel.permute(states);
      pos = 0;
    }
  }
}

// The sponges of up to `kernel.width` rows of a group, absorbing each matrix's rows in turn.
void hash_row_batch(const Tip5BatchKernel& kernel, std::span<const field::MatrixView<Goldilocks>> group,
                    std::size_t first, std::size_t count, Tip5Digest* out) {
  States s;
  std::size_t pos = 0;  // lanes of the current chunk already written
  RowPointers rows{};
  for (const auto& m : group) {
    // Lanes past `count` repeat the last row; their digests are dropped.
    for (std::size_t k = 0; k < kernel.width; ++k)
      rows[k] = words(m.row_slice((first + std::min(k, count - 1)) % m.height()).data());
    absorb_segment(kernel, s.words.data(), rows, m.width(), pos);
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

Tip5RowSponges::Tip5RowSponges(std::size_t rows)
    : rows_(rows),
      states_(field::zeroed_field_vector<std::uint64_t>(
          (rows + tip5_batch_max_width - 1) / tip5_batch_max_width * tip5_batch_max_width * tip5_state_width)) {}

void Tip5RowSponges::absorb(std::span<const field::MatrixView<Goldilocks>> blocks) {
  for (const auto& b : blocks) GQ_CHECK(b.width() == 0 || b.height() == rows_, "every block holds every row");
  const Tip5BatchKernel& kernel = detail::tip5_batch_kernel();
  const std::size_t width = kernel.width;
  const std::size_t batches = (rows_ + width - 1) / width;
  std::size_t end_pos = pos_;
  for (const auto& b : blocks) end_pos = (end_pos + b.width()) % tip5_rate;
  // About 2^14 values per task.
  std::size_t cols = 0;
  for (const auto& b : blocks) cols += b.width();
  const std::size_t grain = std::max<std::size_t>(1, (std::size_t{1} << 14) / std::max<std::size_t>(cols * width, 1));
  platform::parallel_for_ranges(0, batches, grain, [&](std::size_t lo, std::size_t hi) {
    RowPointers rows{};
    for (std::size_t batch = lo; batch < hi; ++batch) {
      const std::size_t first = batch * width;
      const std::size_t count = std::min(width, rows_ - first);
      std::size_t pos = pos_;
      for (const auto& b : blocks) {
        // Lanes past `count` repeat the last row; their states are never read back.
        for (std::size_t k = 0; k < width; ++k)
          rows[k] = words(b.values().data() + (first + std::min(k, count - 1)) * b.width());
        absorb_segment(kernel, states_.data() + first * tip5_state_width, rows, b.width(), pos);
      }
    }
  });
  pos_ = end_pos;
}

std::vector<Tip5Digest> Tip5RowSponges::finish() {
  const Tip5BatchKernel& kernel = detail::tip5_batch_kernel();
  const std::size_t width = kernel.width;
  std::vector<Tip5Digest> out(rows_);
  const std::size_t batches = (rows_ + width - 1) / width;
  platform::parallel_for_ranges(0, batches, 256, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t batch = lo; batch < hi; ++batch) {
      const std::size_t first = batch * width;
      std::uint64_t* s = states_.data() + first * tip5_state_width;
      if (pos_ > 0) kernel.permute(s);
      for (std::size_t k = 0; k < width && first + k < rows_; ++k)
        for (std::size_t i = 0; i < tip5_digest_limbs; ++i) out[first + k][i] = Goldilocks(s[tip5_state_width * k + i]);
    }
  });
  pos_ = 0;
  return out;
}

}  // namespace gq::hash
