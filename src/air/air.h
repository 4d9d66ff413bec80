#pragma once
// The AIR interface.
//
// An AIR describes one table: its main width, its optional preprocessed trace, its public value
// count, its periodic columns, the main columns its constraints read on the next row, and its
// constraints. The constraints are one member template, `eval(builder)`, run with every builder
// kind: `SymbolicAirBuilder` (recording), `ProverFolder<Goldilocks>` and
// `ProverFolder<PackedGoldilocks>` (values at quotient-domain points, one or several lanes at a
// time; also `ProverFolder<PackedGoldilocksAvx512>` in builds that target AVX-512) and
// `VerifierFolder` (values at zeta). Generic code takes AIRs as template parameters
// (`Air`); tables chosen at run time are held as `BoxedAir`, a small abstract class that
// `make_boxed_air` implements for any `Air`.

#include <concepts>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "air/prover_folder.h"
#include "air/symbolic_air_builder.h"
#include "air/verifier_folder.h"
#include "field/goldilocks.h"
#include "field/packed_goldilocks.h"
#include "field/row_major_matrix.h"

namespace gq::air {

template <class A>
concept AirOfEveryBuild = requires(const A& air, SymbolicAirBuilder& symbolic, ProverFolder<field::Goldilocks>& scalar,
                       ProverFolder<field::PackedGoldilocks>& packed, VerifierFolder& verifier) {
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
  air.eval(packed);
  air.eval(verifier);
};

// Builds that target AVX-512 also evaluate the quotient eight lanes at a time.
#if defined(GQ_FIELD_AVX512)
template <class A>
concept Air = AirOfEveryBuild<A> &&
              requires(const A& air, ProverFolder<field::PackedGoldilocksAvx512>& wide) { air.eval(wide); };
#else
template <class A>
concept Air = AirOfEveryBuild<A>;
#endif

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
  virtual void eval_prover(ProverFolder<field::PackedGoldilocks>& folder) const = 0;
#if defined(GQ_FIELD_AVX512)
  virtual void eval_prover(ProverFolder<field::PackedGoldilocksAvx512>& folder) const = 0;
#endif
  virtual void eval_verifier(VerifierFolder& folder) const = 0;

  void eval(SymbolicAirBuilder& builder) const { eval_symbolic(builder); }
  void eval(ProverFolder<field::Goldilocks>& folder) const { eval_prover(folder); }
  void eval(ProverFolder<field::PackedGoldilocks>& folder) const { eval_prover(folder); }
#if defined(GQ_FIELD_AVX512)
  void eval(ProverFolder<field::PackedGoldilocksAvx512>& folder) const { eval_prover(folder); }
#endif
  void eval(VerifierFolder& folder) const { eval_verifier(folder); }

 protected:
  BoxedAir() = default;
  BoxedAir(const BoxedAir&) = default;
  BoxedAir& operator=(const BoxedAir&) = default;
};

namespace detail {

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
  void eval_prover(ProverFolder<field::PackedGoldilocks>& folder) const override { air_.eval(folder); }
#if defined(GQ_FIELD_AVX512)
  void eval_prover(ProverFolder<field::PackedGoldilocksAvx512>& folder) const override { air_.eval(folder); }
#endif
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
