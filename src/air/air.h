#pragma once
// The AIR interface.
//
// An AIR describes one table: its main width, its optional preprocessed trace, its public value
// count, its periodic columns, the main columns its constraints read on the next row, and its
// constraints. The constraints are one member template, `eval(builder)`, run with every builder
// kind: `SymbolicAirBuilder` (recording), `ProverFolder<Val>` (values at quotient-domain points,
// one or several lanes at a time, for every lane type of air/lane_types.h) and `VerifierFolder`
// (values at zeta). Generic code takes AIRs as template parameters (`Air`); tables chosen at run
// time are held as `BoxedAir`, a small abstract class that `make_boxed_air` implements for any
// `Air`.
//
// The evaluation with a wide lane type is code of its instruction set: it is compiled only in the
// kernel files of the folder that owns the AIR (`*_avx2.cpp`, `*_avx512.cpp`), which instantiate
// it for the quotient's kernels (stark/quotient_kernels.h) and, for a boxed AIR, define the boxed
// overrides (air/boxed_air_impl.h). The interface is the same in every build.

#include <concepts>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "air/lane_types.h"
#include "air/prover_folder.h"
#include "air/symbolic_air_builder.h"
#include "air/verifier_folder.h"
#include "field/goldilocks.h"
#include "field/row_major_matrix.h"

namespace gq::air {

// What every AIR provides; the packed evaluations are templates the kernel files instantiate.
template <class A>
concept Air = requires(const A& air, SymbolicAirBuilder& symbolic, ProverFolder<field::Goldilocks>& scalar,
                       VerifierFolder& verifier) {
  { air.width() } -> std::convertible_to<std::size_t>;
  { air.preprocessed_width() } -> std::convertible_to<std::size_t>;
  { air.preprocessed_trace() } -> std::convertible_to<std::optional<field::RowMajorMatrix<field::Goldilocks>>>;
  { air.num_public_values() } -> std::convertible_to<std::size_t>;
  { air.num_periodic_columns() } -> std::convertible_to<std::size_t>;
  { air.periodic_columns() } -> std::convertible_to<std::vector<std::vector<field::Goldilocks>>>;
  // The main columns read on the next row; empty when the AIR never reads the next main row
  // (its main trace is then opened at zeta only).
  { air.main_next_row_columns() } -> std::convertible_to<std::vector<std::size_t>>;
  air.eval(symbolic);
  air.eval(scalar);
  air.eval(verifier);
};

// Defaults for AIRs without preprocessed trace, public values or periodic columns.
struct AirDefaults {
  std::size_t preprocessed_width() const { return 0; }
  std::optional<field::RowMajorMatrix<field::Goldilocks>> preprocessed_trace() const { return std::nullopt; }
  std::size_t num_public_values() const { return 0; }
  std::size_t num_periodic_columns() const { return 0; }
  std::vector<std::vector<field::Goldilocks>> periodic_columns() const { return {}; }
};

// A table AIR chosen at run time. The `eval` overloads make it usable wherever an AIR is.
class BoxedAir {
 public:
  virtual ~BoxedAir() = default;

  virtual std::size_t width() const = 0;
  virtual std::optional<field::RowMajorMatrix<field::Goldilocks>> preprocessed_trace() const = 0;
  virtual std::size_t preprocessed_width() const = 0;
  virtual std::size_t num_periodic_columns() const = 0;
  virtual std::vector<std::vector<field::Goldilocks>> periodic_columns() const = 0;
  virtual std::vector<std::size_t> main_next_row_columns() const = 0;
  virtual std::size_t num_public_values() const = 0;
  virtual std::unique_ptr<BoxedAir> boxed_clone() const = 0;
  virtual void eval_symbolic(SymbolicAirBuilder& builder) const = 0;
  virtual void eval_prover(ProverFolder<field::Goldilocks>& folder) const = 0;
  virtual void eval_prover(ProverFolder<field::PackedGoldilocksPortable>& folder) const = 0;
  virtual void eval_prover(ProverFolder<field::PackedGoldilocksAvx2>& folder) const = 0;
  virtual void eval_prover(ProverFolder<field::PackedGoldilocksAvx512>& folder) const = 0;
  virtual void eval_verifier(VerifierFolder& folder) const = 0;

  void eval(SymbolicAirBuilder& builder) const { eval_symbolic(builder); }
  // A template, so that only a file that evaluates with a lane type instantiates the call.
  template <class Val>
  void eval(ProverFolder<Val>& folder) const {
    eval_prover(folder);
  }
  void eval(VerifierFolder& folder) const { eval_verifier(folder); }

 protected:
  BoxedAir() = default;
  BoxedAir(const BoxedAir&) = default;
  BoxedAir& operator=(const BoxedAir&) = default;
};

namespace detail {

// The wide overrides are declared here and defined in the AIR's kernel files
// (GQ_BOXED_AIR_WIDE_EVAL, air/boxed_air_impl.h): a program that boxes an AIR whose folder lacks
// them does not link.
template <Air A>
class BoxedAirOf final : public BoxedAir {
 public:
  explicit BoxedAirOf(A air) : air_(std::move(air)) {}

  std::size_t width() const override { return air_.width(); }
  std::optional<field::RowMajorMatrix<field::Goldilocks>> preprocessed_trace() const override {
    return air_.preprocessed_trace();
  }
  std::size_t preprocessed_width() const override { return air_.preprocessed_width(); }
  std::size_t num_periodic_columns() const override { return air_.num_periodic_columns(); }
  std::vector<std::vector<field::Goldilocks>> periodic_columns() const override { return air_.periodic_columns(); }
  std::vector<std::size_t> main_next_row_columns() const override { return air_.main_next_row_columns(); }
  std::size_t num_public_values() const override { return air_.num_public_values(); }
  std::unique_ptr<BoxedAir> boxed_clone() const override { return std::make_unique<BoxedAirOf>(air_); }
  void eval_symbolic(SymbolicAirBuilder& builder) const override { air_.eval(builder); }
  void eval_prover(ProverFolder<field::Goldilocks>& folder) const override { air_.eval(folder); }
  void eval_prover(ProverFolder<field::PackedGoldilocksPortable>& folder) const override { air_.eval(folder); }
  void eval_prover(ProverFolder<field::PackedGoldilocksAvx2>& folder) const override;
  void eval_prover(ProverFolder<field::PackedGoldilocksAvx512>& folder) const override;
  void eval_verifier(VerifierFolder& folder) const override { air_.eval(folder); }

 private:
  A air_;
};

}  // namespace detail

template <Air A>
std::unique_ptr<BoxedAir> make_boxed_air(A air) {
  return std::make_unique<detail::BoxedAirOf<A>>(std::move(air));
}

// The sizes of an AIR's own symbolic run: its widths and counts, no lookup fields.
template <class A>
SymbolicBuilderSizes air_symbolic_sizes(const A& air) {
  return SymbolicBuilderSizes{air.preprocessed_width(), air.width(), air.num_public_values(), 0, 0, 0,
                              air.num_periodic_columns()};
}

}  // namespace gq::air
