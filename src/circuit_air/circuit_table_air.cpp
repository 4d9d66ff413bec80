/*
 * Forwards each query of a circuit table to whichever AIR the variant holds, through one visitor
 * that unwraps the boxed kind so the lambda sees a plain AIR reference in both cases. Construction
 * rejects a null box, because the visitor dereferences it without a test. Copying clones the box
 * rather than sharing it.
 */
#include "circuit_air/circuit_table_air.h"

#include "platform/check.h"

namespace gq::circuit_air {

namespace {

using Boxed = std::unique_ptr<NonPrimitiveTableAir>;

// Calls f on the table's AIR: the value for the primitive kinds, the boxed object otherwise.
template <class Variant, class F>
decltype(auto) with_air(const Variant& v, F&& f) {
  return std::visit(
      [&](const auto& air) -> decltype(auto) {
        if constexpr (std::is_same_v<std::decay_t<decltype(air)>, Boxed>) {
          return f(*air);
        } else {
          return f(air);
        }
      },
      v);
}

}  // namespace

CircuitTableAir::CircuitTableAir(std::unique_ptr<NonPrimitiveTableAir> air) : air_(std::move(air)) {
  // Tests the member because the parameter is already moved from and null here.
  GQ_CHECK(std::get<Boxed>(air_) != nullptr, "a non-primitive table needs its AIR");
}

// A unique_ptr cannot be copied, so the variant has no copy of its own; the explicit return type
// lets both branches convert to the same variant.
CircuitTableAir::CircuitTableAir(const CircuitTableAir& other)
    : air_(std::visit(
          [](const auto& air) -> decltype(air_) {
            if constexpr (std::is_same_v<std::decay_t<decltype(air)>, Boxed>) {
              return air->boxed_clone();
            } else {
              return air;
            }
          },
          other.air_)) {}

CircuitTableAir& CircuitTableAir::operator=(const CircuitTableAir& other) {
  // The temporary selects the move assignment, so this does not recurse, and a clone that throws
  // leaves the target untouched.
  if (this != &other) *this = CircuitTableAir(other);
  return *this;
}

const NonPrimitiveTableAir* CircuitTableAir::as_non_primitive() const {
  const Boxed* boxed = std::get_if<Boxed>(&air_);
  // The box stays owned by this table, so the pointer must not outlive it or a later assignment to
  // it.
  return boxed == nullptr ? nullptr : boxed->get();
}

std::size_t CircuitTableAir::width() const {
  return with_air(air_, [](const auto& air) { return air.width(); });
}
std::size_t CircuitTableAir::preprocessed_width() const {
  return with_air(air_, [](const auto& air) { return air.preprocessed_width(); });
}
std::size_t CircuitTableAir::num_public_values() const {
  return with_air(air_, [](const auto& air) { return air.num_public_values(); });
}
std::size_t CircuitTableAir::num_periodic_columns() const {
  return with_air(air_, [](const auto& air) { return air.num_periodic_columns(); });
}
std::vector<std::vector<field::Goldilocks>> CircuitTableAir::periodic_columns() const {
  return with_air(air_, [](const auto& air) { return air.periodic_columns(); });
}
std::vector<std::size_t> CircuitTableAir::main_next_row_columns() const {
  return with_air(air_, [](const auto& air) { return air.main_next_row_columns(); });
}
std::optional<field::RowMajorMatrix<field::Goldilocks>> CircuitTableAir::preprocessed_trace() const {
  return with_air(air_, [](const auto& air) { return air.preprocessed_trace(); });
}

}  // namespace gq::circuit_air
