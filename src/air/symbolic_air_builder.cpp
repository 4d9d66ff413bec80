/*
 * Allocates the variables an AIR reads, then collects what the AIR asserts about them. The
 * constructor fills the variable lists from the sizes, assertions append to a list per field plus
 * a shared kind list, and lookups are stored apart from both. The remaining functions read a
 * builder: two re-express an expression in its variables, one finds the highest constraint degree.
 */
#include "air/symbolic_air_builder.h"

#include <algorithm>
#include <string>

#include "air/expression_evaluation.h"

namespace gq::air {

SymbolicBuilderSizes with_lookup_sizes(SymbolicBuilderSizes sizes, std::size_t num_lookups) {
  // Three lookups give width 4, 6 challenges and 1 value.
  sizes.permutation_width = num_lookups == 0 ? 0 : num_lookups + 1;
  sizes.num_permutation_challenges = 2 * num_lookups;
  sizes.num_permutation_values = num_lookups == 0 ? 0 : 1;
  return sizes;
}

namespace {

// Row-major order, which RowWindow relies on when it cuts the list at width: with width 3, index 4
// is offset 1, column 1. Width 0 gives an empty list, which from_two_rows rejects as height 0.
std::vector<SymbolicVariable> two_rows(VariableKind kind, std::size_t width) {
  std::vector<SymbolicVariable> out;
  out.reserve(2 * width);
  for (std::size_t offset = 0; offset < 2; ++offset) {
    for (std::size_t j = 0; j < width; ++j) out.push_back({kind, offset, j});
  }
  return out;
}

}  // namespace

SymbolicAirBuilder::SymbolicAirBuilder(const SymbolicBuilderSizes& sizes)
    : preprocessed_width_(sizes.preprocessed_width),
      preprocessed_(two_rows(VariableKind::Preprocessed, sizes.preprocessed_width)),
      main_width_(sizes.main_width),
      main_(two_rows(VariableKind::Main, sizes.main_width)),
      permutation_width_(sizes.permutation_width) {
  public_values_.reserve(sizes.num_public_values);
  for (std::size_t i = 0; i < sizes.num_public_values; ++i) public_values_.push_back(SymbolicVariable::public_value(i));
  periodic_values_.reserve(sizes.num_periodic_columns);
  for (std::size_t i = 0; i < sizes.num_periodic_columns; ++i) periodic_values_.push_back(SymbolicVariable::periodic(i));
  permutation_.reserve(2 * sizes.permutation_width);
  // Same row-major layout as two_rows, with extension variables.
  for (std::size_t offset = 0; offset < 2; ++offset) {
    for (std::size_t j = 0; j < sizes.permutation_width; ++j) {
      permutation_.push_back(SymbolicVariableExt::permutation(offset, j));
    }
  }
  permutation_challenges_.reserve(sizes.num_permutation_challenges);
  for (std::size_t i = 0; i < sizes.num_permutation_challenges; ++i) {
    permutation_challenges_.push_back(SymbolicVariableExt::challenge(i));
  }
  permutation_values_.reserve(sizes.num_permutation_values);
  for (std::size_t i = 0; i < sizes.num_permutation_values; ++i) {
    permutation_values_.push_back(SymbolicVariableExt::permutation_value(i));
  }
}

void SymbolicAirBuilder::assert_zero(SymbolicExpression e) {
  // Both pushes belong together, since the kind bytes alone keep the order across the two lists:
  // base, extension, base records 0, 1, 0.
  constraints_.push_back(std::move(e));
  constraint_kinds_.push_back(0);
}

void SymbolicAirBuilder::assert_zero_ext(SymbolicExpressionExt e) {
  ext_constraints_.push_back(std::move(e));
  constraint_kinds_.push_back(1);
}

void SymbolicAirBuilder::register_lookup(std::string_view name, std::vector<SymbolicExpression> elements,
                                         SymbolicExpression multiplicity, std::uint32_t weight) {
  // The name is copied into a string, so the caller's view need not outlive the call.
  lookup_interactions_.push_back({std::move(multiplicity), std::string(name), std::move(elements), weight});
}

SymbolicExpression rebuild(const SymbolicExpression& e, const SymbolicAirBuilder& builder) {
  return evaluate(e, builder);
}

SymbolicExpressionExt rebuild_ext(const SymbolicExpressionExt& e, const SymbolicAirBuilder& builder) {
  return evaluate_ext(e, builder);
}

// Reads the lists in place, so call it before take_constraints or take_ext_constraints moves them
// out.
std::size_t max_constraint_degree(const SymbolicAirBuilder& builder) {
  std::size_t d = 0;
  for (const SymbolicExpression& c : builder.constraints()) d = std::max(d, c.degree_multiple());
  for (const SymbolicExpressionExt& c : builder.ext_constraints()) d = std::max(d, c.degree_multiple());
  return d;
}

}  // namespace gq::air
