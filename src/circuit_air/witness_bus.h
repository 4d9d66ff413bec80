#pragma once
// The witness bus shared by all tables of a circuit run: every lookup on it is global, named
// "WitnessChecks", with the tuple (bus index, limb 0, ..., limb D-1) and kind 1. The bus index of
// a witness is its index times D (2 in both recursion layers). A table that creates a witness
// sends it with its read count R, every table that reads it sends it with -1, so the bus sums to
// zero exactly when every read value equals the created one.

#include <cstdint>
#include <string_view>

namespace gq::circuit_air {

inline constexpr std::string_view witness_bus_name = "WitnessChecks";
// The kind (height-bound weight) of every witness-bus interaction.
inline constexpr std::uint32_t witness_bus_kind = 1;

}  // namespace gq::circuit_air
