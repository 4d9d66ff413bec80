#pragma once
// CompositeFullAir: the AIR of the whole AI-PoW statement of proof layer L0.
//
// One trace of 2478 main columns (composite_layout.h), 22 program (preprocessed) columns and 60
// public values. Its constraints are the body (composite_body.h) followed by the wrapper:
//   W1  program binding, 22: main[program_columns[l]] - program[l]
//   W2  job-key pins, 8: c25 * (c[435 + k] - PV[36 + k])
//   W3  jackpot words = fold state on the last row, 16: IL * (c[362 + i] - c[1630 + i])
//   W4  the jackpot block starts a compression, 1: (1 - c20) * c23
//   W5  message words = fold state, 16: c23 * (c[443 + i] - c[1630 + i])
//   W6  (fold_mode only) the fold input word is the selected stripe value, 1:
//       sum_j c[1845 + j] * (c1597 - c[1748 + j])
//   W7  a tile-reduce row hands its output word to a following fold row, 1:
//       IT * ((c2244 * next(c1580)) * (next(c1597) - c2411))
// On the symbolic builder the evaluation then registers the seven lookups (composite_lookups.h);
// under the hardened profile "cv_routing" has two more consumers.
//
// The program matrix is shared and never copied by the evaluations (they read it as the builder's
// preprocessed window); `preprocessed_trace` hands the batch set-up a copy to commit.

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "aipow_zk/composite_layout.h"
#include "aipow_zk/composite_proof_error.h"
#include "air/lane_types.h"
#include "air/prover_folder.h"
#include "air/symbolic_air_builder.h"
#include "air/verifier_folder.h"
#include "field/goldilocks.h"
#include "field/row_major_matrix.h"
#include "platform/profile.h"

namespace gq::aipow_zk {

using ProgramMatrix = field::RowMajorMatrix<field::Goldilocks>;

class CompositeFullAir {
 public:
  // `program` must be 22 columns wide and a non-zero power of two high (`check_program_shape`).
  CompositeFullAir(std::shared_ptr<const ProgramMatrix> program, bool fold_mode,
                   platform::ProverProfile profile);

  std::size_t width() const { return composite_width; }
  std::size_t preprocessed_width() const { return program_width; }
  std::optional<ProgramMatrix> preprocessed_trace() const { return *program_; }
  std::size_t num_public_values() const { return public_values_count; }
  std::size_t num_periodic_columns() const { return 0; }
  std::vector<std::vector<field::Goldilocks>> periodic_columns() const { return {}; }
  // Every main column is read on the next row too.
  std::vector<std::size_t> main_next_row_columns() const;

  const std::shared_ptr<const ProgramMatrix>& program() const { return program_; }
  bool fold_mode() const { return fold_mode_; }
  platform::ProverProfile profile() const { return profile_; }

  template <class AB>
  void eval(AB& b) const;

 private:
  std::shared_ptr<const ProgramMatrix> program_;
  bool fold_mode_;
  platform::ProverProfile profile_;
};

// The evaluations compiled in composite_air.cpp, and the wide ones in the quotient's kernel files
// (composite_quotient_avx2.cpp, composite_quotient_avx512.cpp).
extern template void CompositeFullAir::eval(air::SymbolicAirBuilder&) const;
extern template void CompositeFullAir::eval(air::ProverFolder<field::Goldilocks>&) const;
extern template void CompositeFullAir::eval(air::ProverFolder<field::PackedGoldilocksPortable>&) const;
extern template void CompositeFullAir::eval(air::ProverFolder<field::PackedGoldilocksAvx2>&) const;
extern template void CompositeFullAir::eval(air::ProverFolder<field::PackedGoldilocksAvx512>&) const;
extern template void CompositeFullAir::eval(air::VerifierFolder&) const;

// A program matrix must be 22 columns wide and a non-zero power of two high.
[[nodiscard]] std::expected<void, ProgramShapeError> check_program_shape(const ProgramMatrix& program);

// The AIR over a program whose shape the caller has validated; a wrong shape stops the process with
// "canonical program shape already validated" and the error's rendering. The matrix is moved, not
// copied.
CompositeFullAir program_matrix_handle(ProgramMatrix program, bool fold_mode,
                                       platform::ProverProfile profile);

// The 22 program columns of every row of a finished trace (taken to be 2478 wide), as a new matrix.
ProgramMatrix extract_program_columns(const field::RowMajorMatrix<field::Goldilocks>& trace);

// Whether the AIR registers lookup interactions when a verifier builder sees it with
// `preprocessed_width` program columns: always, since its seven lookups read main columns only.
bool composite_has_interactions(std::size_t preprocessed_width, platform::ProverProfile profile);

// One named group of constraints and its place in the AIR's constraint list.
struct ConstraintGroup {
  std::string_view name;
  std::size_t first = 0;
  std::size_t count = 0;
};

// The groups of the body and the wrapper, in evaluation order (W6 only with `fold_mode`).
std::vector<ConstraintGroup> composite_constraint_groups(bool fold_mode);

// The number of constraints of the AIR: 3128 with `fold_mode`, 3127 without.
std::size_t composite_constraint_count(bool fold_mode);

}  // namespace gq::aipow_zk
