#pragma once
// SymbolicAirBuilder: the builder that records an AIR's constraints and lookups as expressions.
//
// It holds, as variables, the preprocessed and main columns of the current and next row (two
// row-major rows each: row 0 at offset 0, row 1 at offset 1), the public values, the periodic
// columns, and in the extension field the permutation columns of both rows, the permutation
// challenges and the permutation values. Each assertion appends its expression to `constraints`
// (base field) or `ext_constraints` (extension field) and one kind byte (0 or 1) to
// `constraint_kinds`, so the i-th byte says where the i-th constraint of the global order lives.
// Interactions registered by the AIR go to `lookup_interactions`, unnamed lookups to
// `local_lookups`. A builder serves one symbolic run and is then consumed; it never fails except
// for its window check ("WindowAccess for RowMajorMatrix requires exactly 2 rows, got {}").

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "air/air_builder.h"
#include "air/lookup.h"
#include "air/row_window.h"
#include "air/symbolic_expression.h"
#include "air/symbolic_expression_ext.h"
#include "air/symbolic_variable.h"

namespace gq::air {

// The seven sizes from which a symbolic builder allocates its variables.
struct SymbolicBuilderSizes {
  std::size_t preprocessed_width = 0;
  std::size_t main_width = 0;
  std::size_t num_public_values = 0;
  std::size_t permutation_width = 0;
  std::size_t num_permutation_challenges = 0;
  std::size_t num_permutation_values = 0;
  std::size_t num_periodic_columns = 0;

  friend bool operator==(const SymbolicBuilderSizes&, const SymbolicBuilderSizes&) = default;
};

// The lookup fields for n lookups: permutation width n + 1, 2n challenges and one permutation
// value, or all zero without lookups; the other fields are kept.
SymbolicBuilderSizes with_lookup_sizes(SymbolicBuilderSizes sizes, std::size_t num_lookups);

class SymbolicAirBuilder : public AirBuilderBase<SymbolicAirBuilder, SymbolicExpression, SymbolicExpressionExt> {
 public:
  using F = field::Goldilocks;
  using Var = SymbolicVariable;
  using Expr = SymbolicExpression;
  using PublicVar = SymbolicVariable;
  using VarExt = SymbolicVariableExt;
  using ExprExt = SymbolicExpressionExt;

  explicit SymbolicAirBuilder(const SymbolicBuilderSizes& sizes);
  SymbolicAirBuilder(std::size_t preprocessed_width, std::size_t main_width, std::size_t num_public_values,
                     std::size_t permutation_width, std::size_t num_permutation_challenges,
                     std::size_t num_permutation_values, std::size_t num_periodic_columns)
      : SymbolicAirBuilder(SymbolicBuilderSizes{preprocessed_width, main_width, num_public_values, permutation_width,
                                                num_permutation_challenges, num_permutation_values,
                                                num_periodic_columns}) {}

  // Readers used by AIR code.
  RowWindow<SymbolicVariable> main() const { return RowWindow<SymbolicVariable>::from_two_rows(main_, main_width_); }
  RowWindow<SymbolicVariable> preprocessed() const {
    return RowWindow<SymbolicVariable>::from_two_rows(preprocessed_, preprocessed_width_);
  }
  std::span<const SymbolicVariable> public_values() const { return public_values_; }
  std::span<const SymbolicVariable> periodic_values() const { return periodic_values_; }
  SymbolicExpression is_first_row() const { return SymbolicExpression::is_first_row(); }
  SymbolicExpression is_last_row() const { return SymbolicExpression::is_last_row(); }
  SymbolicExpression is_transition() const { return SymbolicExpression::is_transition(); }
  RowWindow<SymbolicVariableExt> permutation() const {
    return RowWindow<SymbolicVariableExt>::from_two_rows(permutation_, permutation_width_);
  }
  std::span<const SymbolicVariableExt> permutation_challenges() const { return permutation_challenges_; }
  std::span<const SymbolicVariableExt> permutation_values() const { return permutation_values_; }

  // The raw two-row variable lists (2 * width entries each).
  std::span<const SymbolicVariable> main_variables() const { return main_; }
  std::span<const SymbolicVariable> preprocessed_variables() const { return preprocessed_; }
  std::span<const SymbolicVariableExt> permutation_variables() const { return permutation_; }

  // Assertions.
  void assert_zero(SymbolicExpression e);
  void assert_zero_ext(SymbolicExpressionExt e);
  void assert_eq_var(SymbolicVariable v, SymbolicExpression y) {
    assert_zero(SymbolicExpression::sub(SymbolicExpression(v), std::move(y)));
  }

  // Appends one named interaction; nothing is checked. An empty name and an empty tuple are
  // accepted.
  void register_lookup(std::string_view name, std::vector<SymbolicExpression> elements,
                       SymbolicExpression multiplicity, std::uint32_t weight);
  // The one-element form.
  void register_lookup(std::string_view name, SymbolicExpression element, SymbolicExpression multiplicity,
                       std::uint32_t weight) {
    register_lookup(name, std::vector<SymbolicExpression>{std::move(element)}, std::move(multiplicity), weight);
  }
  // The tuple from any sequence of values convertible to expressions.
  template <class Range>
  void register_lookup_from_iter(std::string_view name, const Range& elements, SymbolicExpression multiplicity,
                            std::uint32_t weight) {
    std::vector<SymbolicExpression> tuple;
    for (const auto& e : elements) tuple.emplace_back(e);
    register_lookup(name, std::move(tuple), std::move(multiplicity), weight);
  }
  // Appends one unnamed lookup given as (tuple, multiplicity) pairs.
  void register_local_lookup(LocalLookup pairs) { local_lookups_.push_back(std::move(pairs)); }

  // Results.
  std::span<const SymbolicExpression> constraints() const { return constraints_; }
  std::span<const SymbolicExpressionExt> ext_constraints() const { return ext_constraints_; }
  std::span<const std::uint8_t> constraint_kinds() const { return constraint_kinds_; }
  std::span<const LookupInteraction> lookup_interactions() const { return lookup_interactions_; }
  std::span<const LocalLookup> local_lookups() const { return local_lookups_; }

  std::vector<SymbolicExpression> take_constraints() { return std::move(constraints_); }
  std::vector<SymbolicExpressionExt> take_ext_constraints() { return std::move(ext_constraints_); }
  std::vector<std::uint8_t> take_constraint_kinds() { return std::move(constraint_kinds_); }

 private:
  std::size_t preprocessed_width_;
  std::vector<SymbolicVariable> preprocessed_;
  std::size_t main_width_;
  std::vector<SymbolicVariable> main_;
  std::vector<SymbolicVariable> public_values_;
  std::vector<SymbolicVariable> periodic_values_;
  std::vector<SymbolicExpression> constraints_;
  std::size_t permutation_width_;
  std::vector<SymbolicVariableExt> permutation_;
  std::vector<SymbolicVariableExt> permutation_challenges_;
  std::vector<SymbolicVariableExt> permutation_values_;
  std::vector<SymbolicExpressionExt> ext_constraints_;
  std::vector<std::uint8_t> constraint_kinds_;
  std::vector<LookupInteraction> lookup_interactions_;
  std::vector<LocalLookup> local_lookups_;
};

// Re-expresses a recorded expression in the variables of `builder` with its folding
// arithmetic (the symbolic domain of `evaluate`).
SymbolicExpression rebuild(const SymbolicExpression& e, const SymbolicAirBuilder& builder);
SymbolicExpressionExt rebuild_ext(const SymbolicExpressionExt& e, const SymbolicAirBuilder& builder);

// The largest degree multiple over the recorded base and extension constraints; 0 without any.
std::size_t max_constraint_degree(const SymbolicAirBuilder& builder);

}  // namespace gq::air
