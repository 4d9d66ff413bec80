#pragma once
// The value type and the identifiers of recursion circuits.
//
// `ExtField` is the circuit's value: an element c0 + c1 X of the quadratic extension of Goldilocks
// (X^2 = 7). Limbs may be held unreduced; equality, hashing and every comparison use canonical
// limbs, so two values whose limbs differ by p are the same value everywhere. A base value is
// (v, 0).
//
// `ExprId`, `WitnessId` and `NonPrimitiveOpId` are 32-bit indices wrapped in their own types so
// that one kind of index is never passed for another:
//   ExprId            position of an expression in a builder's expression list
//   WitnessId         index of a witness slot of a built circuit
//   NonPrimitiveOpId  position of a non-primitive operation in a builder's pending list
// Each has a debug form, the type name with the number in parentheses (ExprId(17)), and a short
// display form used inside run-time messages (e17, w42, id3). `fmt` prints the debug form.
//
// `NpoTypeId` names a non-primitive operation type ("recompose", "recompose/coeff",
// "tip5_perm/goldilocks_w16_r5", "unconstrained"); it keys every per-type map.

#include <fmt/format.h>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "field/binomial_extension.h"

namespace gq::circuit {

using ExtField = field::BinomialExtension;
using NpoTypeId = std::string;

template <class Tag>
struct StrongId {
  std::uint32_t value = 0;

  constexpr StrongId() = default;
  constexpr explicit StrongId(std::uint32_t v) : value(v) {}

  friend constexpr bool operator==(StrongId, StrongId) = default;
  friend constexpr std::strong_ordering operator<=>(StrongId, StrongId) = default;
};

struct ExprIdTag {
  static constexpr std::string_view name = "ExprId";
  static constexpr std::string_view short_prefix = "e";
};
struct WitnessIdTag {
  static constexpr std::string_view name = "WitnessId";
  static constexpr std::string_view short_prefix = "w";
};
struct NonPrimitiveOpIdTag {
  static constexpr std::string_view name = "NonPrimitiveOpId";
  static constexpr std::string_view short_prefix = "id";
};

using ExprId = StrongId<ExprIdTag>;
using WitnessId = StrongId<WitnessIdTag>;
using NonPrimitiveOpId = StrongId<NonPrimitiveOpIdTag>;

// ExprId(17), WitnessId(42), NonPrimitiveOpId(3).
template <class Tag>
std::string debug_form(StrongId<Tag> id) {
  return fmt::format("{}({})", Tag::name, id.value);
}
// e17, w42, id3.
template <class Tag>
std::string display_form(StrongId<Tag> id) {
  return fmt::format("{}{}", Tag::short_prefix, id.value);
}

// The structural rendering of a value: ExtField { value: [c0, c1], _phantom: PhantomData<...> }
// with canonical decimal limbs.
std::string ext_field_debug(const ExtField& value);

// The value with both limbs canonical.
inline ExtField canonical(const ExtField& value) { return {value.c0.canonical(), value.c1.canonical()}; }

// (v, 0).
inline ExtField base_value(std::uint64_t v) { return ExtField(field::Goldilocks(v)); }

}  // namespace gq::circuit

template <class Tag>
struct std::hash<gq::circuit::StrongId<Tag>> {
  std::size_t operator()(gq::circuit::StrongId<Tag> id) const noexcept {
    return std::hash<std::uint32_t>{}(id.value);
  }
};

template <class Tag>
struct fmt::formatter<gq::circuit::StrongId<Tag>> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(gq::circuit::StrongId<Tag> id, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(gq::circuit::debug_form(id), ctx);
  }
};
