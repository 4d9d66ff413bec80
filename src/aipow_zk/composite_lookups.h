#pragma once
// The seven lookups of the composite AIR, registered on the symbolic builder after its
// constraints, in this order (raw registrations in parentheses):
//   "urange8"       (65)  byte lanes c97..c160 are bytes on byte-lane rows (f10)
//   "urange13"      (7)   the 13-bit limbs c258, c259, c261..c264 on every row
//   "irange7p1"     (129) noise lanes c169..c232, then input lanes c33..c96 in -64..64
//   "irange8"       (65)  operand lanes c282..c313, c322..c353 are signed bytes
//   "i8u8"          (65)  on f10 rows each (c(33+j), c(97+j)) is (s, s mod 256)
//   "noised_packed" (24)  8 providers per block row, 4 A and 4 B consumers per matmul row, 8 self
//                         consumers per block row
//   "cv_routing"    (2)   provider (c273, c1523..c1530) x -c1579; consumer (c434, c435..c442) x f7
// 357 in all. Under the hardened profile "cv_routing" has two more consumers, (c266, c443..c450)
// x f12 and (c267, c451..c458) x f14, which route a parent compression's children's outputs into
// its message words: 359.
//
// A providing registration carries its multiplicity negated and weight 0, a consuming one weight 1.

#include <cstddef>

#include "air/symbolic_air_builder.h"
#include "platform/profile.h"

namespace gq::aipow_zk {

inline constexpr std::size_t composite_lookup_registrations_specified = 357;
inline constexpr std::size_t composite_lookup_registrations_hardened = 359;

// The builder must have the composite AIR's main width.
void register_urange8_lookup(air::SymbolicAirBuilder& b);
void register_urange13_lookup(air::SymbolicAirBuilder& b);
void register_irange7p1_lookup(air::SymbolicAirBuilder& b);
void register_irange8_lookup(air::SymbolicAirBuilder& b);
void register_i8u8_lookup(air::SymbolicAirBuilder& b);
void register_noised_packed_lookup(air::SymbolicAirBuilder& b);
void register_cv_routing_lookup(air::SymbolicAirBuilder& b, platform::ProverProfile profile);

// All seven, in order.
void register_composite_lookups(air::SymbolicAirBuilder& b, platform::ProverProfile profile);

}  // namespace gq::aipow_zk
