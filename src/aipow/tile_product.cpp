/*
 * Recomputes one mining attempt from the matrices and the work context. recompute checks the
 * statement, expands the row and column patterns, has noised_lines copy and noise the selected
 * lines, and passes them to pattern_tile_product, whose message jackpot_hash then hashes. The two
 * public entry points differ only in whether the matrices are scanned again. The arithmetic wraps
 * at fixed widths, and those wraps are part of the result.
 */
#include "aipow/tile_product.h"

#include <bit>

#include "aipow/detail/bytes.h"
#include "aipow/noise.h"
#include "platform/check_format.h"

namespace gq::aipow {
namespace {

void check_equal(std::uint64_t actual, std::uint64_t expected, const char* what) {
  if (actual == expected) return;
  platform::invariant_failed("{} (left: {}, right: {})", what, actual, expected);
}

// The selected lines (rows of A or columns of B, k bytes each) with their noise added.
std::vector<std::int8_t> noised_lines(std::span<const std::int8_t> matrix, std::span<const std::uint32_t> lines,
                                      std::uint32_t k, std::uint32_t rank, const Label& label, const Bytes32& key) {
  std::vector<std::int8_t> out(std::size_t{k} * lines.size());
  // The index pairs are drawn once and shared by all lines, while the factors below are drawn
  // afresh for each line.
  const auto pairs = draw_index_pairs(label, key, k, rank);
  std::vector<std::int8_t> factors(rank);
  for (std::size_t l = 0; l < lines.size(); ++l) {
    // Keyed by the absolute index lines[l], not the position l, so a line gets the same noise
    // whichever other lines are selected.
    fill_prng_bytes(label, key, lines[l], rank, factors);
    const std::int8_t* src = matrix.data() + std::size_t{lines[l]} * k;
    std::int8_t* dst = out.data() + l * k;
    for (std::uint32_t j = 0; j < k; ++j) {
      // Noise is the difference of two of the line's rank factors, reduced to 8 bits: 100 - (-100)
      // = 200 becomes -56.
      const auto noise = static_cast<std::int8_t>(factors[pairs[j].first] - factors[pairs[j].second]);
      // The sum is also taken modulo 256, not clamped: 100 + 50 gives -106. Clamping would change
      // the product and so the hash.
      dst[j] = static_cast<std::int8_t>(static_cast<std::uint8_t>(src[j]) + static_cast<std::uint8_t>(noise));
    }
  }
  return out;
}

}  // namespace

Bytes32 jackpot_hash(const JackpotMessage& message, const Bytes32& key) {
  std::uint8_t bytes[64];
  // The byte order is fixed by store_u32, so the hash does not depend on the host's layout.
  for (std::size_t i = 0; i < 16; ++i) detail::store_u32(bytes + 4 * i, message[i]);
  return blake3_keyed(key, bytes);
}

std::pair<std::vector<std::int32_t>, JackpotMessage> pattern_tile_product(std::span<const std::int8_t> a_prime,
                                                                          std::span<const std::int8_t> b_prime,
                                                                          std::uint32_t h, std::uint32_t w,
                                                                          std::uint32_t k, std::uint32_t rank,
                                                                          std::uint32_t dot_len) {
  GQ_CHECK(h != 0, "Glisk pattern tile height must be nonzero");
  GQ_CHECK(w != 0, "Glisk pattern tile width must be nonzero");
  GQ_CHECK(k != 0, "Glisk pattern common dimension must be nonzero");
  GQ_CHECK(rank != 0, "Glisk pattern rank must be nonzero");
  GQ_CHECK(dot_len <= k, "Glisk pattern dot_product_len must be <= common dimension");
  // The rank check above must come first, as this line divides by it. Whole chunks are required
  // because the main loop runs dot_len / rank times and would skip a remainder.
  check_equal(dot_len % rank, 0, "Glisk pattern rank must divide dot_product_len");
  check_equal(a_prime.size(), std::uint64_t{h} * k, "a_prime_rows must be h*k");
  check_equal(b_prime.size(), std::uint64_t{w} * k, "b_prime_cols must be w*k");

  // One running sum for each of the h * w cells. It is not reset between chunks, so each
  // transcript entry reflects all chunks so far.
  std::vector<std::int32_t> acc(std::size_t{h} * w, 0);
  std::vector<std::int32_t> transcript;
  JackpotMessage message{};
  for (std::uint32_t chunk = 0; chunk < dot_len / rank; ++chunk) {
    // Start of this chunk within each k-byte line. Lines stay k apart even when dot_len is
    // smaller: with k = 100 and dot_len = 96, the last 4 bytes of each line are never read.
    const std::size_t s = std::size_t{chunk} * rank;
    for (std::uint32_t r = 0; r < h; ++r) {
      const std::int8_t* ar = a_prime.data() + std::size_t{r} * k + s;
      for (std::uint32_t c = 0; c < w; ++c) {
        const std::int8_t* bc = b_prime.data() + std::size_t{c} * k + s;
        std::int32_t dot = 0;
        // A product is at most 128 * 128 = 16384 in size, so an int32 sum holds up to 131071 such
        // terms.
        for (std::uint32_t t = 0; t < rank; ++t) dot += std::int32_t{ar[t]} * std::int32_t{bc[t]};
        // Added as unsigned so that a long run wraps modulo 2^32; signed overflow would be
        // undefined behaviour.
        acc[std::size_t{r} * w + c] = static_cast<std::int32_t>(static_cast<std::uint32_t>(acc[std::size_t{r} * w + c]) +
                                                                static_cast<std::uint32_t>(dot));
      }
    }
    std::uint32_t t = 0;
    // XOR makes the digest independent of the order in which cells are visited, but it must wait
    // until the whole tile has been updated for this chunk.
    for (const std::int32_t v : acc) t ^= static_cast<std::uint32_t>(v);
    transcript.push_back(static_cast<std::int32_t>(t));
    std::uint32_t& word = message[chunk % 16];
    // From chunk 16 on, words are reused. The rotation moves older bits before the new value is
    // mixed in, so equal values do not cancel: 1 at chunk 0 and 1 at chunk 16 leave 1 ^ 8192 =
    // 8193. Chunk order therefore matters.
    word = t ^ std::rotl(word, 13);
  }
  return {std::move(transcript), message};
}

namespace {

// scan_inputs false: the caller has already run check_matrix_inputs on these matrices for
// params.m, params.n and the config's common dimension; only the lengths are asserted again.
std::expected<PatternTicket, AiPowError> recompute(const PublicProofParams& params,
                                                   std::span<const std::int8_t> a,
                                                   std::span<const std::int8_t> b, const WorkContext& context,
                                                   std::uint64_t limit, bool scan_inputs) {
  if (auto r = params.check_dense_envelope(); !r) return std::unexpected(r.error());
  // The noise keys come from the context, so its matrix hashes must be those the statement commits
  // to.
  if (params.hash_a != context.hash_a || params.hash_b != context.hash_b)
    return std::unexpected(AiPowError::of(AiPowErrorKind::PublicCommitmentMismatch));
  const std::uint32_t k = params.config.common_dim, rank = params.config.rank;
  if (scan_inputs) {
    if (auto r = check_matrix_inputs(a, b, params.m, params.n, k); !r) return std::unexpected(r.error());
  } else {
    // Skipping the scan still leaves the lengths checked, because noised_lines reads at index * k
    // without a bounds check of its own.
    GQ_CHECK(a.size() == std::uint64_t{params.m} * k && b.size() == std::uint64_t{params.n} * k,
             "pattern ticket inputs were not checked against the statement");
  }

  PatternTicket ticket;
  // limit is handed to both pattern expansions, and an error from either ends the attempt before
  // any line is copied.
  auto rows = params.row_indices(limit);
  if (!rows) return std::unexpected(rows.error());
  auto cols = params.column_indices(limit);
  if (!cols) return std::unexpected(cols.error());
  ticket.rows = std::move(*rows);
  ticket.cols = std::move(*cols);

  // The sides use different labels and keys: A is noised from commitment_hash and B from
  // b_noise_key. Swapping them would give a different ticket.
  const auto a_prime = noised_lines(a, ticket.rows, k, rank, a_tensor_label(), context.commitment_hash);
  const auto b_prime = noised_lines(b, ticket.cols, k, rank, b_tensor_label(), context.b_noise_key);
  // The same rounding as in MiningConfig::work_factor, so the length multiplied here is the length
  // the target is scaled by.
  const std::uint32_t dot_len = k - k % rank;
  // Only the message is kept; the per-chunk transcript is dropped.
  ticket.jackpot_msg = pattern_tile_product(a_prime, b_prime, static_cast<std::uint32_t>(ticket.rows.size()),
                                            static_cast<std::uint32_t>(ticket.cols.size()), k, rank, dot_len)
                           .second;
  // Keyed with the commitment hash, so the same message under another header or other matrices
  // gives another jackpot hash.
  ticket.jackpot_hash = jackpot_hash(ticket.jackpot_msg, context.commitment_hash);
  return ticket;
}

}  // namespace

std::expected<PatternTicket, AiPowError> recompute_pattern_ticket(const PublicProofParams& params,
                                                                  std::span<const std::int8_t> a,
                                                                  std::span<const std::int8_t> b,
                                                                  const WorkContext& context, std::uint64_t limit) {
  return recompute(params, a, b, context, limit, true);
}

std::expected<PatternTicket, AiPowError> recompute_pattern_ticket_prechecked(const PublicProofParams& params,
                                                                             std::span<const std::int8_t> a,
                                                                             std::span<const std::int8_t> b,
                                                                             const WorkContext& context,
                                                                             std::uint64_t limit) {
  return recompute(params, a, b, context, limit, false);
}

}  // namespace gq::aipow
