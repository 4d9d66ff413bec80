/*
 * Adds the wrapper constraints that tie the chips' columns to the program matrix, the public
 * values and the fold state, then joins them to the body. Each group is a function over the
 * builder, and a visitor decides what happens around its run: plain evaluation just runs it, while
 * the group listing also counts. Body, wrapper and, on the symbolic builder, lookups follow in
 * that order. Prover and verifier must use the same fold_mode, because it changes the constraint
 * list.
 */
#pragma once
// Template definitions of composite_air.h: the wrapper and the evaluation of the whole AIR. Included
// by composite_air.cpp, which instantiates the four builders, and by code that needs another one.

#include <string_view>
#include <type_traits>

#include "aipow_zk/composite_air.h"
#include "aipow_zk/composite_body.h"
#include "aipow_zk/composite_lookups.h"

namespace gq::aipow_zk {

namespace wrapper {

using chips::constant;
using chips::RowAccess;

// No row filter is applied, so the main copies must match the program on every row, the last
// included.
template <class AB>
void eval_program_binding(AB& b) {
  const RowAccess<AB> x(b, composite_width);
  const auto program = b.preprocessed();
  GQ_CHECK(program.local().size() >= program_width, "the composite AIR reads 22 program columns");
  for (std::size_t l = 0; l < program_width; ++l)
    b.assert_zero(x[program_columns[l]] - typename AB::Expr(program.local()[l]));
}

template <class AB>
void eval_job_key_pins(AB& b) {
  const RowAccess<AB> x(b, col::cv_in + 8);
  const auto pv = b.public_values();
  // Checked before the loop, which indexes the public values directly.
  GQ_CHECK(pv.size() >= public_values_count, "the composite AIR binds 60 public values");
  for (std::size_t k = 0; k < 8; ++k) {
    b.when(x[flag_column(Flag::KeyedByJobKey)])
        .assert_zero(x[col::cv_in + k] - typename AB::Expr(pv[pv::job_key + k]));
  }
}

// The body binds the same jackpot words to the public values on the last row, so together they
// make the final fold state public.
template <class AB>
void eval_jackpot_words(AB& b) {
  const RowAccess<AB> x(b, col::fold_state + 16);
  for (std::size_t i = 0; i < 16; ++i)
    b.when_last_row().assert_zero(x[col::jackpot_words + i] - x[col::fold_state + i]);
}

// The product is 1 only when the message comes from the fold state and no compression starts, so
// that combination is rejected; the other three give 0.
template <class AB>
void eval_jackpot_block_start(AB& b) {
  const RowAccess<AB> x(b, col::flags + flag_count);
  b.assert_zero((constant<AB>(1) - x[flag_column(Flag::CompressionStart)]) * x[flag_column(Flag::MessageFromFold)]);
}

template <class AB>
void eval_message_from_fold(AB& b) {
  const RowAccess<AB> x(b, col::fold_state + 16);
  for (std::size_t i = 0; i < 16; ++i)
    b.when(x[flag_column(Flag::MessageFromFold)]).assert_zero(x[col::message + i] - x[col::fold_state + i]);
}

// With one lane selector set, only its term survives and the fold word must equal that
// accumulator; with none set the sum is 0 and nothing is required. One sum can stand for 64
// separate checks only while at most one selector is set, which is a precondition here.
template <class AB>
void eval_fold_input(AB& b) {
  const RowAccess<AB> x(b, col::fold_lane_sel + 64);
  typename AB::Expr sum = constant<AB>(0);
  for (std::size_t j = 0; j < 64; ++j)
    sum = std::move(sum) + x[col::fold_lane_sel + j] * (x[col::fold_word] - x[col::stripe_acc + j]);
  b.assert_zero(std::move(sum));
}

// Binds only when this row reduces and the next one folds; any other pair makes the left factor 0.
// The transition filter keeps the last row, which has no successor, out of it.
template <class AB>
void eval_tile_to_fold(AB& b) {
  const RowAccess<AB> x(b, col::xor_out + 1);
  b.when_transition().assert_zero((x[col::reduce_active] * x.next(col::fold_row_flag)) *
                                  (x.next(col::fold_word) - x[col::xor_out]));
}

}  // namespace wrapper

// Runs the wrapper group by group, as `visit_composite_body` runs the body.
template <class AB, class Visit>
void visit_composite_wrapper(AB& b, bool fold_mode, Visit&& visit) {
  visit(std::string_view("W1 program binding"), [&] { wrapper::eval_program_binding(b); });
  visit(std::string_view("W2 job-key pins"), [&] { wrapper::eval_job_key_pins(b); });
  visit(std::string_view("W3 jackpot words"), [&] { wrapper::eval_jackpot_words(b); });
  visit(std::string_view("W4 jackpot block start"), [&] { wrapper::eval_jackpot_block_start(b); });
  visit(std::string_view("W5 message from fold"), [&] { wrapper::eval_message_from_fold(b); });
  // Leaving W6 out moves W7 up one position, from index 3127 to 3126, and so changes its alpha
  // power.
  if (fold_mode) visit(std::string_view("W6 fold input"), [&] { wrapper::eval_fold_input(b); });
  visit(std::string_view("W7 tile-reduce to fold"), [&] { wrapper::eval_tile_to_fold(b); });
}

template <class AB, class Visit>
void visit_composite_constraints(AB& b, bool fold_mode, Visit&& visit) {
  // The visitor is passed on as an lvalue both times, so one object with its state sees the body
  // and then the wrapper.
  visit_composite_body(b, visit);
  visit_composite_wrapper(b, fold_mode, visit);
}

template <class AB>
void CompositeFullAir::eval(AB& b) const {
  visit_composite_constraints(b, fold_mode_, [](std::string_view, auto&& run) { run(); });
  // Folding builders only evaluate constraints here; the lookups are registered on the symbolic
  // builder alone, after the constraints.
  if constexpr (std::is_same_v<AB, air::SymbolicAirBuilder>) register_composite_lookups(b, profile_);
}

}  // namespace gq::aipow_zk
