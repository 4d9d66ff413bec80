/*
 * Turns matrix rows into leaf digests and pairs of digests into parent digests, handing many
 * equal-length inputs to BLAKE3 in one call. Rows are first serialized into a reusable buffer,
 * because the library reads contiguous bytes through one pointer per input; digest pairs already
 * lie side by side and are read in place. Row length alone picks the path: empty or multi-chunk
 * rows go through the incremental hasher, and the rest are batched, with a short last block
 * finished row by row.
 */
#include "hash/blake3_batch_hash.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

// The library's block-level functions (the many-input compression and the single compression)
// are declared in its implementation header, which is C.
extern "C" {
#include <blake3_impl.h>
}

#include "hash/field_hashers.h"
#include "platform/check.h"

namespace gq::hash {

namespace {

using field::Goldilocks;

static_assert(sizeof(Blake3Digest) == BLAKE3_OUT_LEN && BLAKE3_OUT_LEN == 8 * sizeof(std::uint32_t),
              "a digest is the eight little-endian words of a chaining value");

constexpr std::size_t block_bytes = BLAKE3_BLOCK_LEN;
constexpr std::size_t chunk_bytes = BLAKE3_CHUNK_LEN;
constexpr std::uint8_t root_end = CHUNK_END | ROOT;

std::array<std::uint32_t, 8> load_words(const std::uint8_t* bytes) {
  std::array<std::uint32_t, 8> w;
  for (std::size_t i = 0; i < w.size(); ++i)
    w[i] = static_cast<std::uint32_t>(bytes[4 * i]) | static_cast<std::uint32_t>(bytes[4 * i + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[4 * i + 2]) << 16 | static_cast<std::uint32_t>(bytes[4 * i + 3]) << 24;
  return w;
}

void store_words(const std::array<std::uint32_t, 8>& w, std::uint8_t* bytes) {
  for (std::size_t i = 0; i < w.size(); ++i)
    for (std::size_t b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<std::uint8_t>(w[i] >> (8 * b));
}

// The rows of one call, each written out as its leaf's bytes and padded with zeros to whole
// blocks.
struct LeafBytes {
  alignas(64) std::array<std::array<std::uint8_t, chunk_bytes>, blake3_batch_rows> rows;
};

// Needs 1 to blake3_batch_rows outputs and a length of 1 to chunk_bytes, the same for every row. A
// row of 20 elements is 160 bytes, so full = 2 and partial = 32.
void hash_one_chunk_rows(std::span<const field::MatrixView<Goldilocks>> group, std::size_t first,
                         std::size_t length, std::span<Blake3Digest> out, LeafBytes& leaf) {
  const std::size_t count = out.size();
  const std::size_t full = length / block_bytes;
  const std::size_t partial = length % block_bytes;
  std::array<const std::uint8_t*, blake3_batch_rows> inputs{};
  for (std::size_t k = 0; k < count; ++k) {
    std::uint8_t* at = leaf.rows[k].data();
    for (const auto& m : group) {
      for (const Goldilocks v : m.row_slice((first + k) % m.height())) {
        const std::array<std::uint8_t, 8> bytes = canonical_le_bytes(v);
        std::memcpy(at, bytes.data(), bytes.size());
        at += bytes.size();
      }
    }
    // The buffer is reused between batches, so stale bytes must be cleared from the tail. A
    // partial block implies length < chunk_bytes, so the padding stays inside the row.
    if (partial > 0) std::memset(at, 0, block_bytes - partial);
    inputs[k] = leaf.rows[k].data();
  }
  if (partial == 0) {
    blake3_hash_many(inputs.data(), count, full, IV, 0, false, 0, CHUNK_START, root_end, out.data()->data());
    return;
  }
  alignas(64) std::array<Blake3Digest, blake3_batch_rows> chained;
  if (full > 0) blake3_hash_many(inputs.data(), count, full, IV, 0, false, 0, CHUNK_START, 0, chained.data()->data());
  // Without full blocks this block is both first and last, so it carries the start flag as well;
  // otherwise the many-input call has already applied it.
  const std::uint8_t last_flags = root_end | (full == 0 ? CHUNK_START : 0);
  for (std::size_t k = 0; k < count; ++k) {
    std::array<std::uint32_t, 8> cv;
    if (full > 0) {
      cv = load_words(chained[k].data());
    } else {
      std::copy(std::begin(IV), std::end(IV), cv.begin());
    }
    blake3_compress_in_place(cv.data(), inputs[k] + full * block_bytes, static_cast<std::uint8_t>(partial), 0,
                             last_flags);
    store_words(cv, out[k].data());
  }
}

}  // namespace

void blake3_hash_rows(std::span<const field::MatrixView<Goldilocks>> group, std::size_t first,
                      std::span<Blake3Digest> out) {
  std::size_t length = 0;
  for (const auto& m : group) length += m.width() * sizeof(std::uint64_t);
  // A zero length would ask the many-input call for zero blocks, and a longer row would overrun
  // its one-chunk buffer.
  if (length == 0 || length > chunk_bytes) {
    for (std::size_t i = 0; i < out.size(); ++i) {
      Blake3FieldHasher hasher;
      for (const auto& m : group) hasher.absorb(m.row_slice((first + i) % m.height()));
      out[i] = hasher.finish();
    }
    return;
  }
  LeafBytes leaf;
  for (std::size_t done = 0; done < out.size(); done += blake3_batch_rows) {
    // 40 rows run as batches of 16, 16 and 8.
    const std::size_t count = std::min(blake3_batch_rows, out.size() - done);
    hash_one_chunk_rows(group, first + done, length, out.subspan(done, count), leaf);
  }
}

void blake3_compress_pairs(std::span<const Blake3Digest> in, std::span<Blake3Digest> out) {
  GQ_CHECK(in.size() == 2 * out.size(), "a layer compresses two digests into one");
  static_assert(2 * sizeof(Blake3Digest) == block_bytes, "two neighbouring digests are one block");
  constexpr std::size_t per_call = 64;
  std::array<const std::uint8_t*, per_call> inputs;
  for (std::size_t done = 0; done < out.size(); done += per_call) {
    const std::size_t count = std::min(per_call, out.size() - done);
    // Output j = done + k reads the 64 contiguous bytes of in[2j] and in[2j + 1]: output 67 takes
    // inputs 134 and 135.
    for (std::size_t k = 0; k < count; ++k) inputs[k] = in[2 * (done + k)].data();
    blake3_hash_many(inputs.data(), count, 1, IV, 0, false, 0, CHUNK_START, root_end, out[done].data());
  }
}

}  // namespace gq::hash
