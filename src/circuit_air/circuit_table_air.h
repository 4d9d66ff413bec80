#pragma once
// CircuitTableAir: the AIR of one circuit table, as the batch STARK proves and verifies it. Four
// kinds, in this order: the constant table, the public table, the ALU table, and a non-primitive
// table (Tip5 permutation, recompose) held behind the boxed AIR interface. A circuit proof holds
// its tables in the order CONST, PUBLIC, ALU, then the non-primitive tables.
//
// Every query and `eval` dispatch on the kind; each kind emits one fixed list of constraints, in
// one fixed order, to every builder, and registers its lookups with the symbolic builder only.
// Copies of a non-primitive table clone its box.

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "air/air.h"
#include "circuit_air/alu_air.h"
#include "circuit_air/const_air.h"
#include "circuit_air/public_air.h"
#include "field/goldilocks.h"
#include "field/row_major_matrix.h"

namespace gq::circuit_air {

// The interface of a boxed non-primitive table AIR: widths, preprocessed trace, next-row columns,
// clone and the three evaluations.
using NonPrimitiveTableAir = air::BoxedAir;

class CircuitTableAir {
 public:
  enum class Kind : std::uint8_t { Const, Public, Alu, NonPrimitive };

  CircuitTableAir(ConstAir air) : air_(std::move(air)) {}
  CircuitTableAir(WitnessSendAir air) : air_(std::move(air)) {}
  CircuitTableAir(AluAir air) : air_(std::move(air)) {}
  CircuitTableAir(std::unique_ptr<NonPrimitiveTableAir> air);

  CircuitTableAir(const CircuitTableAir& other);
  CircuitTableAir& operator=(const CircuitTableAir& other);
  CircuitTableAir(CircuitTableAir&&) noexcept = default;
  CircuitTableAir& operator=(CircuitTableAir&&) noexcept = default;

  Kind kind() const { return static_cast<Kind>(air_.index()); }
  const ConstAir* as_const() const { return std::get_if<ConstAir>(&air_); }
  const WitnessSendAir* as_public() const { return std::get_if<WitnessSendAir>(&air_); }
  const AluAir* as_alu() const { return std::get_if<AluAir>(&air_); }
  const NonPrimitiveTableAir* as_non_primitive() const;

  std::size_t width() const;
  std::size_t preprocessed_width() const;
  std::size_t num_public_values() const;
  std::size_t num_periodic_columns() const;
  std::vector<std::vector<field::Goldilocks>> periodic_columns() const;
  std::vector<std::size_t> main_next_row_columns() const;
  std::optional<field::RowMajorMatrix<field::Goldilocks>> preprocessed_trace() const;

  // Dispatches on the index rather than through std::visit, whose throwing path (a variant
  // without a value) the quotient's kernel files would otherwise compile as well.
  template <class AB>
  void eval(AB& builder) const {
    switch (kind()) {
      case Kind::Const:
        std::get_if<ConstAir>(&air_)->eval(builder);
        return;
      case Kind::Public:
        std::get_if<WitnessSendAir>(&air_)->eval(builder);
        return;
      case Kind::Alu:
        std::get_if<AluAir>(&air_)->eval(builder);
        return;
      case Kind::NonPrimitive:
        (*std::get_if<std::unique_ptr<NonPrimitiveTableAir>>(&air_))->eval(builder);
        return;
    }
  }

 private:
  std::variant<ConstAir, WitnessSendAir, AluAir, std::unique_ptr<NonPrimitiveTableAir>> air_;
};

static_assert(air::Air<CircuitTableAir>);

}  // namespace gq::circuit_air
