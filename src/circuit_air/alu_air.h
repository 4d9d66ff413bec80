#pragma once
// AluAir: the ALU table of a circuit run. Every primitive arithmetic operation (Add, Mul,
// BoolCheck, MulAdd, HornerAcc over circuit values in the quadratic extension) sits in one lane
// of one row, L lanes per row; chains of HornerAcc steps sharing one alpha are packed up to s
// steps into lane 0 of one row (column layout: alu_columns.h, schedule: alu_schedule.h).
//
// Each lane checks the operation its preprocessed selectors name (Mul has no selector: it is the
// real operation with none of the four) and exchanges a, b, c and out with the witness bus
// "WitnessChecks": a tuple (bus index, c0, c1) per operand, multiplicity neg_real * factor for a
// and c, mult_b and mult_out for b and out; every reader contributes -1 and the creator of a
// witness +R, its read count. A HornerAcc step computes out = acc * b + c - a with acc the out of
// the same lane one row up, so chains start from a padding lane (out zero) and never travel on
// the bus. The constraint and lookup lists and their order are part of the proof format: 96
// constraints of degree at most 3 and 40 lookups for L = 8, s = 5.
//
// The AIR is immutable once built and shared read-only by provers and verifiers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "air/lane_types.h"
#include "air/prover_folder.h"
#include "air/symbolic_air_builder.h"
#include "air/verifier_folder.h"
#include "circuit_air/alu_columns.h"
#include "circuit_air/alu_schedule.h"
#include "field/binomial_extension.h"
#include "field/goldilocks.h"
#include "field/row_major_matrix.h"

namespace gq::circuit_air {

// How products of circuit values are reduced. Circuits over the quadratic extension use
// binomial with W = 7; the other settings exist in proof metadata but cannot evaluate two-limb
// products, and an AIR built with them aborts on its first product.
enum class AluReduction : std::uint8_t { None, Binomial, QuinticTrinomial };

// The four values of one ALU operation as a run records them: a, b, c, out.
using AluOpValues = std::array<field::BinomialExtension, 4>;

class AluAir {
 public:
  // The schedule of the operation records (13 values each, in op order) for L lanes and s packed
  // steps: none when fewer than 13 values are given or no record is a HornerAcc. L must be at
  // least 1 and s at least 2. Span "AluAir::compute_schedule".
  static std::optional<AluSchedule> compute_schedule(std::span<const field::Goldilocks> records, std::size_t lanes,
                                                     std::size_t horner_packed_steps);

  // An AIR over the operation records (13 values each, in op order) with L lanes, binomial
  // reduction W = 7 and s = 2. L = 0 aborts with "lane count must be non-zero".
  AluAir(std::vector<field::Goldilocks> records, std::size_t lanes, std::uint64_t min_trace_height);

  // Sets s; below 2 aborts with "horner_packed_steps must be at least 2".
  AluAir& with_horner_packed_steps(std::size_t steps);
  AluAir& with_schedule(std::optional<AluSchedule> schedule);
  // A matrix that `preprocessed_trace` then returns unchanged (the prover's cache).
  AluAir& with_preprocessed_matrix(std::optional<field::RowMajorMatrix<field::Goldilocks>> matrix);
  AluAir& with_reduction(AluReduction reduction, field::Goldilocks w);

  AluLayout layout() const { return AluLayout(lanes_, horner_packed_steps_); }
  std::size_t lanes() const { return lanes_; }
  std::size_t horner_packed_steps() const { return horner_packed_steps_; }
  std::uint64_t min_trace_height() const { return min_trace_height_; }
  std::size_t op_count() const { return op_count_; }
  std::span<const field::Goldilocks> records() const { return records_; }
  const std::optional<AluSchedule>& schedule() const { return schedule_; }
  const std::optional<field::RowMajorMatrix<field::Goldilocks>>& ready_preprocessed_matrix() const {
    return preprocessed_matrix_;
  }
  // The number of row slots: the schedule's length, else the op count.
  std::size_t row_slot_count() const { return schedule_ ? schedule_->size() : op_count_; }

  // The AIR interface.
  std::size_t width() const { return layout().main_width(); }
  std::size_t preprocessed_width() const { return layout().preprocessed_width(); }
  std::size_t num_public_values() const { return 0; }
  std::size_t num_periodic_columns() const { return 0; }
  std::vector<std::vector<field::Goldilocks>> periodic_columns() const { return {}; }
  // Every main column: the Horner constraints read the next row.
  std::vector<std::size_t> main_next_row_columns() const;
  // The ready matrix when there is one; else built from the schedule, or without one from the
  // records L per row; height max(1, next power of two of the rows and of min_trace_height).
  std::optional<field::RowMajorMatrix<field::Goldilocks>> preprocessed_trace() const;

  // The main trace of the run's operation values (same ops, same order as the records; an empty
  // list stands for one all-zero operation). Span "AluAir::trace_to_matrix".
  field::RowMajorMatrix<field::Goldilocks> trace_to_matrix(std::span<const AluOpValues> values,
                                                           std::uint64_t min_trace_height) const;

  template <class AB>
  void eval(AB& builder) const;

 private:
  AluReduction reduction_ = AluReduction::Binomial;
  field::Goldilocks w_ = field::Goldilocks(7);
  std::vector<field::Goldilocks> records_;
  std::optional<AluSchedule> schedule_;
  std::optional<field::RowMajorMatrix<field::Goldilocks>> preprocessed_matrix_;
  std::size_t op_count_ = 0;
  std::size_t lanes_ = 1;
  std::uint64_t min_trace_height_ = 1;
  std::size_t horner_packed_steps_ = 2;
};

extern template void AluAir::eval(air::SymbolicAirBuilder&) const;
extern template void AluAir::eval(air::ProverFolder<field::Goldilocks>&) const;
extern template void AluAir::eval(air::ProverFolder<field::PackedGoldilocksPortable>&) const;
// The wide evaluations compile in alu_air_avx2.cpp and alu_air_avx512.cpp.
extern template void AluAir::eval(air::ProverFolder<field::PackedGoldilocksAvx2>&) const;
extern template void AluAir::eval(air::ProverFolder<field::PackedGoldilocksAvx512>&) const;
extern template void AluAir::eval(air::VerifierFolder&) const;

}  // namespace gq::circuit_air
