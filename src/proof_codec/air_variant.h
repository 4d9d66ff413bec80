#pragma once
// AirVariant: which form of a table's AIR a proof was made with. Written as its index (one byte,
// 00 or 01, in both metadata forms); displayed and debugged by name. Non-primitive tables must
// use Baseline; the ALU table of both recursion layers uses Optimized.

#include <cstdint>
#include <string_view>

namespace gq::proof_codec {

enum class AirVariant : std::uint8_t { Baseline = 0, Optimized = 1 };

constexpr std::string_view name_of(AirVariant v) {
  return v == AirVariant::Baseline ? "Baseline" : "Optimized";
}

}  // namespace gq::proof_codec
