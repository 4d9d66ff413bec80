#pragma once
// The stage twiddles a strip transform reads (see detail/strip_transform.h), built from the
// bit-reversed powers of the root of the transform's subgroup.

#include <cstddef>
#include <optional>
#include <vector>

#include "field/bit_reverse.h"
#include "field/detail/strip_transform.h"
#include "field/field_vector.h"
#include "field/goldilocks.h"
#include "platform/pool.h"

namespace gq::field::detail {

// Every stage reading the same table: stage[e][B] = table[B]. The bit-reversed powers of the
// root serve every stage of a transform on the subgroup itself (shift 1).
inline StageTwiddles uniform_twiddles(const Goldilocks* table) {
  StageTwiddles t;
  t.stage.fill(table);
  return t;
}

// Stage tables of the coset f * <w_n> from the bit-reversed powers `base` of w_n (or of its
// inverse, with f the inverse shift): stage e at offset 2^(n - 1 - e) - 1, entry B =
// f^(2^e) * base[B]. The view points into the values: moves keep it valid, copies would not.
struct CosetStageTable {
  FieldVector<Goldilocks> values;
  StageTwiddles view;

  CosetStageTable(const std::vector<Goldilocks>& base, std::size_t n, Goldilocks f)
      : values(n == 0 ? 0 : (std::size_t{1} << n) - 1) {
    Goldilocks fe = f;
    for (std::size_t e = 0; e < n; ++e) {
      const std::size_t len = std::size_t{1} << (n - 1 - e);
      Goldilocks* dst = values.data() + (len - 1);
      view.stage[e] = dst;
      platform::parallel_for_ranges(0, len, 1 << 14, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t b = lo; b < hi; ++b) dst[b] = base[b] * fe;
      });
      fe = fe.square();
    }
  }
  CosetStageTable(CosetStageTable&&) noexcept = default;
  CosetStageTable& operator=(CosetStageTable&&) noexcept = default;
  CosetStageTable(const CosetStageTable&) = delete;
  CosetStageTable& operator=(const CosetStageTable&) = delete;
};

// The forward tables of a low-degree extension's 2^added_bits output blocks, built in parallel:
// block c is the coset shift * g^rev(c) * <w_n>, g of order 2^(n + added_bits), from the
// bit-reversed powers `base` of w_n.
inline std::vector<CosetStageTable> lde_coset_tables(const std::vector<Goldilocks>& base, std::size_t n,
                                                     std::size_t added_bits, Goldilocks shift) {
  const Goldilocks g = Goldilocks::two_adic_generator(n + added_bits);
  const std::size_t cosets = std::size_t{1} << added_bits;
  std::vector<std::optional<CosetStageTable>> tables(cosets);
  platform::parallel_for(0, cosets, [&](std::size_t c) {
    tables[c].emplace(base, n, shift * g.exp_u64(reverse_bits_len(c, added_bits)));
  });
  std::vector<CosetStageTable> out;
  out.reserve(cosets);
  for (auto& t : tables) out.push_back(std::move(*t));
  return out;
}

}  // namespace gq::field::detail
