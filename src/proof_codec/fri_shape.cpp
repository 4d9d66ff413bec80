/*
 * Gives the FRI shape as bytes or as debug text; both functions list the fields by hand, so a new
 * field must be added to each.
 */
#include "proof_codec/fri_shape.h"

#include <fmt/format.h>

#include "proof_codec/compact_encoding.h"

namespace gq::proof_codec {

void serialize_fri_shape(const GoldilocksBlake3FriShape& s, std::vector<std::uint8_t>& out) {
  // List order is byte order. Values below 128 take one byte each.
  for (std::uint64_t v : {s.log_blowup, s.log_final_poly_len, s.max_log_arity, s.num_queries,
                          s.commit_pow_bits, s.query_pow_bits, s.cap_height}) {
    append_leb128(out, v);
  }
}

std::string debug_string(const GoldilocksBlake3FriShape& s) {
  // Doubled braces print as single ones.
  return fmt::format(
      "GoldilocksBlake3FriShape {{ log_blowup: {}, log_final_poly_len: {}, max_log_arity: {}, num_queries: "
      "{}, "
      "commit_pow_bits: {}, query_pow_bits: {}, cap_height: {} }}",
      s.log_blowup, s.log_final_poly_len, s.max_log_arity, s.num_queries, s.commit_pow_bits, s.query_pow_bits,
      s.cap_height);
}

}  // namespace gq::proof_codec
