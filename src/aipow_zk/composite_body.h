#pragma once
// The constraint body of the composite AIR, written once over the builder.
//
// In evaluation order: the inline groups (row index 2, range tables 12, byte pair table 8, control
// word 25, id and selector packing 5, input 24, matmul 6), the six chips (BLAKE3 1208, jackpot 99,
// fold 183, stripe XOR 526, tile accumulation 580, tile reduction 268), and the 117 bindings that
// tie the chips to each other, to the operand and byte lanes and to the public values (tile
// products 4, tile read-out 4, operand packing 16, digest bindings 48, message slots 9, message
// packing 16, last-row bindings 20).
//
// The order and the shape of every expression are part of the proof format: the prover and the
// verifier weight each constraint with the alpha power of its position, and the recursive verifier
// compiles the recorded expressions themselves. So every sum is accumulated from 0 in the order
// written, constants are subtracted as field elements, and a filter is the outer left factor.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "aipow_zk/chips/blake3_chip.h"
#include "aipow_zk/chips/control_chip.h"
#include "aipow_zk/chips/fold_chip.h"
#include "aipow_zk/chips/i8u8_chip.h"
#include "aipow_zk/chips/input_chip.h"
#include "aipow_zk/chips/jackpot_chip.h"
#include "aipow_zk/chips/matmul_chip.h"
#include "aipow_zk/chips/range_table_chip.h"
#include "aipow_zk/chips/row_access.h"
#include "aipow_zk/chips/stark_row_chip.h"
#include "aipow_zk/chips/stripe_xor_chip.h"
#include "aipow_zk/chips/tile_accum_chip.h"
#include "aipow_zk/chips/tile_reduce_chip.h"
#include "aipow_zk/composite_layout.h"
#include "aipow_zk/control_flags.h"
#include "aipow_zk/tile_selector.h"
#include "platform/check.h"

namespace gq::aipow_zk {

namespace body {

using chips::constant;
using chips::RowAccess;

// The public values as expressions; the body reads all 60 before its digest bindings.
template <class AB>
std::array<typename AB::Expr, public_values_count> read_public_values(const AB& b) {
  const auto values = b.public_values();
  GQ_CHECK(values.size() >= public_values_count, "the composite AIR binds 60 public values");
  std::array<typename AB::Expr, public_values_count> out;
  for (std::size_t i = 0; i < public_values_count; ++i) out[i] = typename AB::Expr(values[i]);
  return out;
}

// Id and selector packing: the A and B ids of the packed pair id, and the two packed chip selector
// columns, each from its parts (the ids from their limbs, not from columns 265 and 269).
template <class AB>
void eval_program_packing(AB& b) {
  const RowAccess<AB> x(b, composite_width);
  const auto a_id = [&] { return chips::id_from_limbs(x, col::a_id_lo, col::a_id_hi); };
  const auto b_id = [&] { return chips::id_from_limbs(x, col::b_id_lo, col::b_id_hi); };
  b.assert_zero(x[col::a_ids] - a_id());
  b.assert_zero(x[col::b_ids] - b_id());
  b.assert_zero(x[col::pack_ab_id] - (a_id() + b_id() * constant<AB>(std::uint64_t{1} << 26)));
  b.assert_zero(x[col::stripe_selector] -
                (x[col::stripe_active] + chips::one_hot_index(x, col::stripe_sel, 64) * constant<AB>(2)));
  namespace w = tile_selector_weight;
  static_assert(w::accum_active == 1, "the active bit stands unweighted");
  b.assert_zero(x[col::tile_selector] -
                ((((x[col::accum_active] + x[col::accum_first] * constant<AB>(w::accum_first)) +
                   chips::one_hot_index(x, col::group_sel, tile_groups) * constant<AB>(w::group)) +
                  x[col::reduce_active] * constant<AB>(w::reduce_active)) +
                 x[col::reduce_start] * constant<AB>(w::reduce_start)));
}

// Tile products: on accumulation rows the four product cells are the row's 2 x 2 dot products.
// Tile read-out: on a transition out of a reduction row, the four words are the accumulator group
// that the row's tile slot selects, as it stands on the next row.
template <class AB>
void eval_tile_bindings(AB& b) {
  using Expr = typename AB::Expr;
  const RowAccess<AB> x(b, col::reduce_word + 4);
  for (std::size_t h = 0; h < 2; ++h) {
    for (std::size_t w = 0; w < 2; ++w)
      b.when(x[col::accum_active]).assert_zero(x[col::accum_prod + 2 * h + w] - chips::tile_dot(x, h, w));
  }
  for (std::size_t q = 0; q < 4; ++q) {
    Expr read = constant<AB>(0);
    for (std::size_t g = 0; g < 64; ++g)
      read = std::move(read) + x[col::group_sel + g] * x.next(col::tile_acc + 4 * g + q);
    b.when_transition().assert_zero(x[col::reduce_active] * (x[col::reduce_word + q] - read));
  }
}

// On matmul rows the packed A and B words are the base-256 packings of their operand lanes.
template <class AB>
void eval_operand_packing(AB& b) {
  using Expr = typename AB::Expr;
  const RowAccess<AB> x(b, col::b_lanes + 32);
  const Expr matmul = x[flag_column(Flag::MatmulStart)] + x[flag_column(Flag::MatmulAccumulate)];
  for (std::size_t k = 0; k < 8; ++k)
    b.when(matmul).assert_zero(x[col::a_packed + k] - chips::pack_bytes_le(x, col::a_lanes + 4 * k));
  for (std::size_t k = 0; k < 8; ++k)
    b.when(matmul).assert_zero(x[col::b_packed + k] - chips::pack_bytes_le(x, col::b_lanes + 4 * k));
}

// Flagged rows tie their chaining values to the public digests.
template <class AB>
void eval_digest_bindings(AB& b, const std::array<typename AB::Expr, public_values_count>& pv) {
  const RowAccess<AB> x(b, col::cv_out + 8);
  const auto flag = [&](Flag f) { return x[flag_column(f)]; };
  for (std::size_t i = 0; i < 8; ++i) {
    b.when(flag(Flag::HashAOut)).assert_zero(x[col::cv_out + i] - pv[pv::hash_a + i]);
    b.when(flag(Flag::HashBOut)).assert_zero(x[col::cv_out + i] - pv[pv::hash_b + i]);
    b.when(flag(Flag::JackpotOut)).assert_zero(x[col::cv_out + i] - pv[pv::hash_jackpot + i]);
  }
  for (std::size_t i = 0; i < 8; ++i) {
    b.when(flag(Flag::JobKeyPin)).assert_zero(x[col::cv_in + i] - pv[pv::job_key + i]);
    b.when(flag(Flag::CommitmentPin)).assert_zero(x[col::cv_in + i] - pv[pv::commitment_hash + i]);
    b.when(flag(Flag::JackpotOut)).assert_zero(x[col::cv_in + i] - pv[pv::commitment_hash + i]);
  }
}

// A byte-message row: the first row of a compression (flag 8) that carries input bytes (flag 10).
template <class AB>
typename AB::Expr byte_message_row(const AB& b) {
  const RowAccess<AB> x(b, col::flags + flag_count);
  return x[flag_column(Flag::ByteLanes)] * x[flag_column(Flag::CompressionStart)];
}

// The message slot flags are boolean and one of them is set exactly on byte-message rows.
template <class AB>
void eval_msg_slot(AB& b, const typename AB::Expr& message_row) {
  using Expr = typename AB::Expr;
  const RowAccess<AB> x(b, col::msg_slot + 8);
  for (std::size_t j = 0; j < 8; ++j) b.assert_bool(x[col::msg_slot + j]);
  Expr sum = x[col::msg_slot];
  for (std::size_t j = 1; j < 8; ++j) sum = std::move(sum) + x[col::msg_slot + j];
  b.assert_zero(std::move(sum) - message_row);
}

// On byte-message rows the 16 message words are the little-endian packing of the 64 byte lanes.
template <class AB>
void eval_message_packing(AB& b, const typename AB::Expr& message_row) {
  const RowAccess<AB> x(b, col::message + 16);
  for (std::size_t k = 0; k < 16; ++k)
    b.when(message_row).assert_zero(x[col::message + k] - chips::pack_bytes_le(x, col::u8_lanes + 4 * k));
}

// The last row carries the final dot sums and the jackpot words of the statement.
template <class AB>
void eval_last_row_bindings(AB& b, const std::array<typename AB::Expr, public_values_count>& pv) {
  const RowAccess<AB> x(b, col::jackpot_words + 16);
  for (std::size_t i = 0; i < 4; ++i) b.when_last_row().assert_zero(x[col::cumsum + i] - pv[pv::cumsum + i]);
  for (std::size_t j = 0; j < 16; ++j)
    b.when_last_row().assert_zero(x[col::jackpot_words + j] - pv[pv::jackpot + j]);
}

}  // namespace body

// Runs the body group by group: `visit(name, run)` is called once per group in evaluation order,
// and `run()` appends that group's constraints to the builder. A plain evaluation calls every
// `run`; the constraint checker and the shape tests also count what each group appends.
template <class AB, class Visit>
void visit_composite_body(AB& b, Visit&& visit) {
  visit(std::string_view("StarkRowChip"), [&] { chips::StarkRowChip::eval(b, 1); });
  visit(std::string_view("RangeTableChip"), [&] { chips::RangeTableChip::eval(b); });
  visit(std::string_view("I8U8Chip"), [&] { chips::I8U8Chip::eval(b); });
  visit(std::string_view("ControlChip"), [&] { chips::ControlChip::eval(b); });
  visit(std::string_view("program packing"), [&] { body::eval_program_packing(b); });
  visit(std::string_view("InputChip"), [&] { chips::InputChip::eval(b); });
  visit(std::string_view("MatmulChip"), [&] { chips::MatmulChip::eval(b); });
  visit(std::string_view("Blake3Chip"), [&] { chips::Blake3Chip::eval(b); });
  visit(std::string_view("JackpotChip"), [&] { chips::JackpotChip::eval(b); });
  visit(std::string_view("FoldChip"), [&] { chips::FoldChip::eval(b); });
  visit(std::string_view("StripeXorChip"), [&] { chips::StripeXorChip::eval(b); });
  visit(std::string_view("TileAccumChip"), [&] { chips::TileAccumChip::eval(b); });
  visit(std::string_view("TileReduceChip"), [&] { chips::TileReduceChip::eval(b); });
  visit(std::string_view("tile bindings"), [&] { body::eval_tile_bindings(b); });
  visit(std::string_view("operand packing"), [&] { body::eval_operand_packing(b); });
  const auto pv = body::read_public_values(b);
  visit(std::string_view("digest bindings"), [&] { body::eval_digest_bindings(b, pv); });
  const typename AB::Expr message_row = body::byte_message_row(b);
  visit(std::string_view("message slots"), [&] { body::eval_msg_slot(b, message_row); });
  visit(std::string_view("message packing"), [&] { body::eval_message_packing(b, message_row); });
  visit(std::string_view("last-row bindings"), [&] { body::eval_last_row_bindings(b, pv); });
}

}  // namespace gq::aipow_zk
