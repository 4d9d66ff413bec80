/*
 * Checks the Tip5 table one row at a time against the row after it, with preprocessed selectors
 * deciding which constraints apply. The looked-up bytes of the split lanes and the seventh powers
 * of the other lanes fill one S-box array, and the round's output must equal the MDS product of
 * that array plus the selected round constant. Constraints go to whichever builder is passed in,
 * while interactions are registered only when it is the symbolic one.
 */
#pragma once
// The Tip5 table's constraints and interactions, written once over the builder
// (tip5_circuit_air.h).

#include <array>
#include <type_traits>
#include <vector>

#include "circuit_air/tip5_circuit_air.h"
#include "circuit_air/witness_bus.h"
#include "hash/tip5_constants.h"
#include "platform/check.h"

namespace gq::circuit_air {

template <class AB>
void Tip5CircuitAir::eval(AB& builder) const {
  using Expr = typename AB::Expr;
  using field::Goldilocks;
  namespace col = tip5::col;
  namespace pcol = tip5::pcol;
  constexpr bool symbolic = std::is_same_v<AB, air::SymbolicAirBuilder>;

  const auto main = builder.main();
  const auto ml = main.local();
  const auto mn = main.next();
  const auto pl = builder.preprocessed().local();
  // The next row is read only at `in` and `state_in`, columns 1 to 32, so 33 columns are enough
  // there while the current row needs all 118.
  GQ_CHECK(ml.size() >= tip5::main_width && mn.size() >= col::state_in + tip5::state_width,
           "index out of bounds: Tip5 main row");
  GQ_CHECK(pl.size() >= tip5::preprocessed_width, "index out of bounds: Tip5 preprocessed row");

  const auto m = [&](std::size_t c) { return Expr(ml[c]); };
  const auto p = [&](std::size_t c) { return Expr(pl[c]); };
  const auto k = [](std::uint64_t v) { return Expr(Goldilocks(v)); };
  const Expr one = k(1);
  const Expr is_table = p(pcol::is_table);
  const Expr is_perm = p(pcol::is_perm);

  if constexpr (symbolic) {
    using air::SymbolicExpression;
    // Round rows add each (byte, S-box byte) pair with multiplicity 1 and the byte-table rows
    // subtract it by its count. A balanced bus therefore also confines every byte to 0..255, which
    // the recomposition below relies on.
    for (std::size_t l = 0; l < tip5::split_lanes; ++l) {
      for (std::size_t j = 0; j < 8; ++j) {
        builder.register_lookup(tip5_lookup_bus_name,
                                std::vector<SymbolicExpression>{m(col::byte(l, j)), m(col::sbox_byte(l, j))}, is_perm,
                                1);
      }
    }
    builder.register_lookup(tip5_lookup_bus_name,
                            std::vector<SymbolicExpression>{p(pcol::table_in), p(pcol::table_out)},
                            -(is_table * m(col::mult)), 0);
  }

  // 1. The multiplicity column lives on the byte-table rows only.
  builder.assert_zero((one - is_table) * m(col::mult));

  // 2. Canonical byte decomposition of the split lanes; S holds every lane's S-box value.
  std::array<Expr, tip5::state_width> sbox;
  for (std::size_t l = 0; l < tip5::split_lanes; ++l) {
    Expr whole(Goldilocks::zero()), low(Goldilocks::zero()), high(Goldilocks::zero()), image(Goldilocks::zero());
    std::uint64_t weight = 1;
    // The weight is 2^(8j); the last shift wraps it to 0 after its final use. In the upper half
    // byte 4 weighs 2^32 >> 32 = 1.
    for (std::size_t j = 0; j < 8; ++j, weight <<= 8) {
      whole = whole + k(weight) * m(col::byte(l, j));
      if (j < 4) low = low + k(weight) * m(col::byte(l, j));
      else high = high + k(weight >> 32) * m(col::byte(l, j));
      image = image + k(weight) * m(col::sbox_byte(l, j));
    }
    sbox[l] = image;
    const Expr high_minus = high - k(0xFFFFFFFFULL);
    const Expr inv = m(col::inv + l);
    // This equality holds only modulo p = 2^64 - 2^32 + 1, so 0 could also be spelled as the bytes
    // of p: upper half 2^32 - 1, lower half 1. The next two constraints exclude that second
    // spelling.
    builder.assert_zero(is_perm * (whole - m(col::state_in + l)));
    // When the upper half differs from 2^32 - 1, `inv` must be the inverse of the difference,
    // which turns the next constraint off. When it is equal, `inv` drops out and the lower half
    // must be 0.
    builder.assert_zero(is_perm * high_minus * (high_minus * inv - one));
    builder.assert_zero(is_perm * (one - high_minus * inv) * low);
  }
  for (std::size_t l = tip5::split_lanes; l < tip5::state_width; ++l) {
    const Expr x = m(col::state_in + l);
    const Expr x2 = x * x;
    const Expr x3 = x2 * x;
    const Expr x6 = x3 * x3;
    sbox[l] = x6 * x;
  }

  // 3. One round per row, rounds chained, `in` pinned and carried.
  const Expr round0 = p(pcol::round_sel);
  // Is 1 on rounds 0 to 3 and 0 on round 4, so a permutation's last row puts no condition on the
  // row that follows.
  const Expr has_next = p(pcol::round_sel) + p(pcol::round_sel + 1) + p(pcol::round_sel + 2) + p(pcol::round_sel + 3);
  for (std::size_t e = 0; e < tip5::state_width; ++e) {
    Expr round_constant(Goldilocks::zero());
    for (std::size_t r = 0; r < tip5::rounds; ++r)
      round_constant = round_constant + p(pcol::round_sel + r) * k(hash::tip5_round_constants[r][e]);
    Expr mds(Goldilocks::zero());
    // Circulant entry (e, c) is column[(e - c) mod 16]; adding 16 first keeps the unsigned index
    // from wrapping, as in e = 1, c = 3, which gives 14.
    for (std::size_t c = 0; c < tip5::state_width; ++c)
      mds = mds + k(hash::tip5_mds_column[(e + tip5::state_width - c) % tip5::state_width]) * sbox[c];
    const Expr out = m(col::out + e);
    const Expr in = m(col::in + e);
    builder.assert_zero(is_perm * (out - mds - round_constant));
    builder.assert_zero(has_next * (out - Expr(mn[col::state_in + e])));
    builder.assert_zero(round0 * (in - m(col::state_in + e)));
    builder.assert_zero(has_next * (in - Expr(mn[col::in + e])));
  }

  // 4. The Merkle-path bit is boolean where the bus supplies it.
  const Expr bit = m(col::bit);
  builder.assert_zero(is_perm * p(pcol::bit_ctl) * bit * (bit - one));

  if constexpr (symbolic) {
    using air::SymbolicExpression;
    const auto bus = [&](SymbolicExpression index, SymbolicExpression value, SymbolicExpression multiplicity) {
      std::vector<SymbolicExpression> tuple{std::move(index), std::move(value)};
      // Pads the tuple to the bus width: for D = 2 it has three entries, for D = 1 it stays at
      // two.
      tuple.resize(1 + bus_dimension_);
      builder.register_lookup(witness_bus_name, std::move(tuple), std::move(multiplicity), witness_bus_kind);
    };
    bus(p(pcol::bit_index), bit, -(is_perm * p(pcol::bit_ctl)));
    for (std::size_t e = 0; e < tip5::state_width; ++e) {
      // The bus sees the digest halves in circuit order: exchanged back when the bit is 1.
      Expr v = m(col::in + e);
      // Selects without branching: for e = 2 and bit = 1, in[2] + (in[7] - in[2]) = in[7].
      if (e < 5) v = v + bit * (m(col::in + e + 5) - m(col::in + e));
      else if (e < 10) v = v + bit * (m(col::in + e - 5) - m(col::in + e));
      bus(p(pcol::in_index + e), v, -(is_perm * p(pcol::in_ctl + e)));
    }
    for (std::size_t e = 0; e < tip5::state_width; ++e)
      bus(p(pcol::out_index + e), m(col::out + e), is_perm * p(pcol::out_ctl + e));
  }
}

}  // namespace gq::circuit_air
