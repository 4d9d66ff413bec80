/*
 * Recomputes two int8 matrices from seeds and element positions alone. replay_matrices allocates
 * both buffers and splits the filling into independent tasks on the pool; each task calls
 * replay_stream, which takes eight values from one mixed word and falls back to replay_element
 * where a run starts or ends inside a word. A is written in stream order, while B passes through a
 * small tile because its storage order is the transpose of its stream order.
 */
#include "aipow/matrix_replay.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <fmt/format.h>

#include "platform/pool.h"

namespace gq::aipow {
namespace {

constexpr std::uint64_t golden = 0x9e3779b97f4a7c15ull;

inline std::uint64_t mix(std::uint64_t x) {
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

inline std::uint64_t stream_word(std::uint64_t group, std::uint64_t seed, std::uint64_t hi) {
  return mix((mix((group ^ hi) + golden) ^ seed) + golden);
}

// The eight values of one word at once: each byte b (low 7 bits kept) becomes b - 64 mod 256,
// computed lane-wise without borrows between bytes.
inline std::uint64_t word_values(std::uint64_t w) {
  constexpr std::uint64_t low7 = 0x7f7f7f7f7f7f7f7full, top = 0x8080808080808080ull, sixty4 = 0x4040404040404040ull;
  // Setting the top bit first gives every byte at least 0x80, so subtracting 0x40 cannot borrow
  // from its neighbour; the final xor removes that extra 0x80 again. Byte 0x00 goes 0x80, 0x40,
  // 0xc0, which is -64; byte 0x7f goes 0xff, 0xbf, 0x3f, which is 63.
  return (((w & low7) | top) - sixty4) ^ top;
}

std::expected<std::unique_ptr<std::int8_t[]>, platform::Error> allocate(std::size_t len, const char* name) {
  try {
    return std::make_unique_for_overwrite<std::int8_t[]>(len);
  } catch (const std::bad_alloc&) {
    return std::unexpected(platform::Error(fmt::format("cannot allocate {} bytes for matrix {}", len, name)));
  }
}

// Column blocks of B are filled through a small row-major tile, then written column by column.
constexpr std::size_t tile_cols = 64;
// One tile takes 64 * 256 bytes, 16 KiB, on the stack of the task that fills it.
constexpr std::size_t tile_rows = 256;

}  // namespace

std::int8_t replay_element(std::uint64_t index, std::uint64_t seed, std::uint64_t hi) {
  const std::uint64_t w = stream_word(index >> 3, seed, hi);
  return static_cast<std::int8_t>(((w >> (8 * (index & 7))) & 0x7f) - 64);
}

void replay_stream(std::uint64_t start, std::span<std::int8_t> out, std::uint64_t seed, std::uint64_t hi) {
  std::size_t t = 0;
  const std::size_t len = out.size();
  // Single elements up to the next multiple of eight: a start of 13 handles 13, 14 and 15 here,
  // and the word loop begins with word 2.
  while (t < len && ((start + t) & 7) != 0) {
    out[t] = replay_element(start + t, seed, hi);
    ++t;
  }
  for (; t + 8 <= len; t += 8) {
    const std::uint64_t v = word_values(stream_word((start + t) >> 3, seed, hi));
    std::memcpy(out.data() + t, &v, 8);  // little-endian: byte i of the word is index 8g + i
  }
  for (; t < len; ++t) out[t] = replay_element(start + t, seed, hi);
}

std::expected<ReplayedMatrices, platform::Error> replay_matrices(std::uint32_t m, std::uint32_t n, std::uint32_t k,
                                                                 const MatrixSeedValues& seeds) {
  ReplayedMatrices out;
  out.a_len = std::size_t{m} * k;
  out.b_len = std::size_t{n} * k;

  auto a = allocate(out.a_len, "A");
  if (!a) return std::unexpected(a.error());
  out.a_storage = std::move(*a);
  std::int8_t* a_data = out.a_storage.get();
  // The range counts words, not bytes, so each task starts on a word boundary. With a_len 20 there
  // are 3 words, and the min below ends the last one at 20 instead of 24.
  platform::parallel_for_ranges(0, (out.a_len + 7) / 8, 8192, [&](std::size_t lo, std::size_t hi) {
    const std::size_t begin = lo * 8, end = std::min(out.a_len, hi * 8);
    replay_stream(begin, std::span(a_data + begin, end - begin), seeds.a, seeds.hi);
  });

  auto b = allocate(out.b_len, "B");
  if (!b) return std::unexpected(b.error());
  out.b_storage = std::move(*b);
  std::int8_t* b_data = out.b_storage.get();
  // B's stream starts where A's ends; widening before the multiplication keeps m * k from wrapping
  // at 32 bits.
  const std::uint64_t b_start = std::uint64_t{m} * k;
  platform::parallel_for(0, (std::size_t{n} + tile_cols - 1) / tile_cols, [&](std::size_t block) {
    // The last block may be narrower: n = 100 gives blocks of 64 and 36 columns.
    const std::size_t j0 = block * tile_cols, cols = std::min<std::size_t>(tile_cols, n - j0);
    std::int8_t tile[tile_rows][tile_cols];
    for (std::size_t i0 = 0; i0 < k; i0 += tile_rows) {
      const std::size_t rows = std::min<std::size_t>(tile_rows, k - i0);
      // A tile row is a consecutive run of the stream, so it can be produced by whole words; a
      // direct fill of a column would need a separate word mix for nearly every element when n is
      // large.
      for (std::size_t ii = 0; ii < rows; ++ii)
        replay_stream(b_start + (i0 + ii) * n + j0, std::span(tile[ii], cols), seeds.b, seeds.hi);
      for (std::size_t jj = 0; jj < cols; ++jj) {
        // Blocks own disjoint columns, so the tasks write to b_data without locking.
        std::int8_t* column = b_data + (j0 + jj) * k + i0;
        for (std::size_t ii = 0; ii < rows; ++ii) column[ii] = tile[ii][jj];
      }
    }
  });
  return out;
}

}  // namespace gq::aipow
