/*
 * Declares the lookup buses of the composite AIR as symbolic expressions over one trace row.
 * Providers enter with a negated multiplicity column and consumers with a positive one, so a bus
 * balances when the multiplicities of each distinct tuple sum to zero over the whole trace. The
 * range buses share one helper, while the pair, noised-word and chaining-value buses build their
 * own tuples. register_composite_lookups runs them all in a fixed order, and the prover profile
 * affects only the last.
 */
#include "aipow_zk/composite_lookups.h"

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "aipow_zk/chips/row_access.h"
#include "aipow_zk/composite_layout.h"
#include "aipow_zk/control_flags.h"

namespace gq::aipow_zk {

namespace {

using Expr = air::SymbolicExpression;
using Row = chips::RowAccess<air::SymbolicAirBuilder>;
using chips::constant;

// These tags go in the last argument of register_lookup; the sign that makes a side provide or
// consume is already in the multiplicity expression.
constexpr std::uint32_t providing = 0;
constexpr std::uint32_t consuming = 1;

Row row(const air::SymbolicAirBuilder& b) { return Row(b, composite_width); }

Expr flag(const Row& x, Flag f) { return x[flag_column(f)]; }

// A table column provided with its multiplicity column, then each listed lane looked up with the
// same multiplicity.
void register_range(air::SymbolicAirBuilder& b, std::string_view name, std::size_t table, std::size_t mult,
                    std::span<const std::size_t> lanes, const Expr& lane_multiplicity) {
  const Row x = row(b);
  // If value 5 occurs in three active lanes across the trace, the multiplicities on the rows whose
  // table cell is 5 must add up to 3, giving -3 + 3 = 0. A value repeated in the table may split
  // its count among those rows.
  b.register_lookup(name, x[table], -x[mult], providing);
  for (std::size_t c : lanes) b.register_lookup(name, x[c], lane_multiplicity, consuming);
}

// column_run(97, 64) yields columns 97 to 160.
std::vector<std::size_t> column_run(std::size_t first, std::size_t count) {
  std::vector<std::size_t> out(count);
  for (std::size_t i = 0; i < count; ++i) out[i] = first + i;
  return out;
}

std::vector<std::size_t> concat(std::vector<std::size_t> a, const std::vector<std::size_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// (id cell, eight consecutive words) of a chaining-value tuple.
std::vector<Expr> cv_tuple(const Row& x, std::size_t id_col, std::size_t words) {
  // Provider and consumer tuples match position by position, so both sides must build theirs here,
  // with the id first.
  std::vector<Expr> tuple{x[id_col]};
  for (std::size_t i = 0; i < 8; ++i) tuple.push_back(x[words + i]);
  return tuple;
}

// The provider tuple of noised_packed slot i: (row id + i, its two noised words).
std::vector<Expr> noised_slot_tuple(const Row& x, std::size_t i) {
  // On a row with id 100, slot 3 is (103, column 239, column 240). Consecutive slots take
  // consecutive ids, so one row can cover eight ids.
  return {x[col::control_arg] + constant<air::SymbolicAirBuilder>(i), x[col::noised_words + 2 * i],
          x[col::noised_words + 2 * i + 1]};
}

}  // namespace

void register_urange8_lookup(air::SymbolicAirBuilder& b) {
  // On rows without ByteLanes the multiplicity is 0, so this bus leaves the 64 cells free there.
  register_range(b, "urange8", col::u8_table, col::u8_mult, column_run(col::u8_lanes, 64),
                 flag(row(b), Flag::ByteLanes));
}

void register_urange13_lookup(air::SymbolicAirBuilder& b) {
  const std::vector<std::size_t> limbs = {col::arg_lo,  col::arg_hi,  col::a_id_lo,
                                          col::a_id_hi, col::b_id_lo, col::b_id_hi};
  // Multiplicity 1 means the six limbs are looked up on every row, idle ones included. A zero limb
  // still counts as a use of table value 0 and must be in its multiplicity.
  register_range(b, "urange13", col::u13_table, col::u13_mult, limbs, constant<air::SymbolicAirBuilder>(1));
}

void register_irange7p1_lookup(air::SymbolicAirBuilder& b) {
  register_range(b, "irange7p1", col::i7_table, col::i7_mult,
                 concat(column_run(col::noise_lanes, 64), column_run(col::input_lanes, 64)),
                 constant<air::SymbolicAirBuilder>(1));
}

void register_irange8_lookup(air::SymbolicAirBuilder& b) {
  register_range(b, "irange8", col::i8_table, col::i8_mult,
                 concat(column_run(col::a_lanes, 32), column_run(col::b_lanes, 32)),
                 constant<air::SymbolicAirBuilder>(1));
}

void register_i8u8_lookup(air::SymbolicAirBuilder& b) {
  const Row x = row(b);
  b.register_lookup("i8u8", x[col::pair_value], -x[col::pair_mult], providing);
  for (std::size_t j = 0; j < 64; ++j) {
    // Ties each signed lane to its unsigned twin: -3 with 253 gives -768 + 253 = -515, the table
    // entry for s = -3. The packing splits uniquely only because urange8 keeps the twin in 0..255
    // on these same rows.
    b.register_lookup("i8u8", constant<air::SymbolicAirBuilder>(256) * x[col::input_lanes + j] + x[col::u8_lanes + j],
                      flag(x, Flag::ByteLanes), consuming);
  }
}

void register_noised_packed_lookup(air::SymbolicAirBuilder& b) {
  const Row x = row(b);
  const Expr byte_lanes = flag(x, Flag::ByteLanes);
  // Slot 0 provides on every row, slots 1..7 only on byte-lane rows.
  b.register_lookup("noised_packed", noised_slot_tuple(x, 0), -x[col::noised_packed_mult], providing);
  for (std::size_t i = 1; i < 8; ++i) {
    // The flag factor makes the multiplicity cells of slots 1 to 7 inert on other rows, whatever
    // they hold.
    b.register_lookup("noised_packed", noised_slot_tuple(x, i), -(x[col::noised_packed_mult + i] * byte_lanes),
                      providing);
  }
  // The sum is a multiplicity of 1 when exactly one of the two flags is set; with both set, each
  // tuple would be consumed twice.
  const Expr matmul = flag(x, Flag::MatmulStart) + flag(x, Flag::MatmulAccumulate);
  for (std::size_t g = 0; g < 4; ++g) {
    // Each id covers two packed words: for g = 3, the id in column 268 goes with columns 280 and
    // 281.
    b.register_lookup("noised_packed", {x[col::a_ids + g], x[col::a_packed + 2 * g], x[col::a_packed + 2 * g + 1]},
                      matmul, consuming);
  }
  for (std::size_t g = 0; g < 4; ++g) {
    b.register_lookup("noised_packed", {x[col::b_ids + g], x[col::b_packed + 2 * g], x[col::b_packed + 2 * g + 1]},
                      matmul, consuming);
  }
  // A byte-lane row also consumes its own eight tuples, so the provider counts must include that
  // use: a tuple provided once and read by two matrix-product lookups needs multiplicity 3, and an
  // otherwise unread one needs 1.
  for (std::size_t i = 0; i < 8; ++i) b.register_lookup("noised_packed", noised_slot_tuple(x, i), byte_lanes, consuming);
}

void register_cv_routing_lookup(air::SymbolicAirBuilder& b, platform::ProverProfile profile) {
  const Row x = row(b);
  // No flag gates the provider, so a row whose output nobody reads must carry multiplicity 0.
  b.register_lookup("cv_routing", cv_tuple(x, col::row_index, col::cv_out), -x[col::cv_routing_mult], providing);
  // On CvRouted rows the blake3_param cell is read as the row_index of the row whose cv_out must
  // equal this cv_in.
  b.register_lookup("cv_routing", cv_tuple(x, col::blake3_param, col::cv_in), flag(x, Flag::CvRouted), consuming);
  if (profile == platform::ProverProfile::Hardened) {
    // The two halves of the message, words 0 to 7 and 8 to 15, are each matched to the output of
    // another row. Its index sits in the second or third a_ids cell, which matrix-product rows use
    // as a noised_packed id. Every such read adds 1 to the provider's cv_routing_mult.
    b.register_lookup("cv_routing", cv_tuple(x, col::a_ids + 1, col::message), flag(x, Flag::LeftChildCv),
                      consuming);
    b.register_lookup("cv_routing", cv_tuple(x, col::a_ids + 2, col::message + 8), flag(x, Flag::RightChildCv),
                      consuming);
  }
}

void register_composite_lookups(air::SymbolicAirBuilder& b, platform::ProverProfile profile) {
  // Registers 357 lookups, or 359 under Hardened, so multiplicities must be filled for the same
  // profile as is passed here.
  register_urange8_lookup(b);
  register_urange13_lookup(b);
  register_irange7p1_lookup(b);
  register_irange8_lookup(b);
  register_i8u8_lookup(b);
  register_noised_packed_lookup(b);
  register_cv_routing_lookup(b, profile);
}

}  // namespace gq::aipow_zk
