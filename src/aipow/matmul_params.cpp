/*
 * Narrows mined job sizes to the proof statement's record, checks that record and renders both as
 * text.
 */
#include "aipow/matmul_params.h"

#include <fmt/format.h>

namespace gq::aipow {

ZkParams to_zk_params(const MatmulParams& p) {
  // Filled by position, and all fields share one type, so a swapped pair would still compile.
  return ZkParams{p.m, p.k, p.n, p.noise_rank, p.tile, p.difficulty_bits};
}

std::expected<void, std::string> validate_zk_params(const ZkParams& p) {
  if (p.m == 0 || p.n == 0) return std::unexpected("m and n must be > 0");
  if (p.k < 1 || p.k > 65536) return std::unexpected("k must be in 1..=2^16");
  // A power of two has one set bit: 8 & 7 is 0, but 12 & 11 is 8. Rejecting 0 here also protects
  // the modulo below.
  if (p.noise_rank < 2 || (p.noise_rank & (p.noise_rank - 1)) != 0)
    return std::unexpected("noise_rank must be a power of two >= 2");
  if (p.k % p.noise_rank != 0) return std::unexpected("noise_rank must divide k");
  return {};
}

std::string debug_string(const MatmulParams& p) {
  return fmt::format(
      "MatmulParams {{ m: {}, k: {}, n: {}, noise_rank: {}, tile: {}, spot_checks: {}, difficulty_bits: {} }}", p.m,
      p.k, p.n, p.noise_rank, p.tile, p.spot_checks, p.difficulty_bits);
}

std::string debug_string(const ZkParams& p) {
  return fmt::format("ZkParams {{ m: {}, k: {}, n: {}, noise_rank: {}, tile: {}, difficulty_bits: {} }}", p.m, p.k,
                     p.n, p.noise_rank, p.tile, p.difficulty_bits);
}

}  // namespace gq::aipow
