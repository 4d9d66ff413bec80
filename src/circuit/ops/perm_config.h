#pragma once
// Permutation configurations of the circuit language.
//
// `Tip5Config` is the shape of the Tip5 permutation operation; the system has one, named
// "goldilocks_w16_r5" (d 1, width 16, rate 10, capacity 6, digest 5, 5 rounds, 4 split lanes),
// whose op type is "tip5_perm/goldilocks_w16_r5". Deriving the name from any other width or round
// count aborts with "unknown Goldilocks Tip5 config".
//
// `PermOpConfig` is what the generic permutation entry point and the Merkle and sponge circuits
// take. Besides Tip5 it names the Poseidon1 and Poseidon2 shapes, whose op types this system
// never enables: only their names, derived sizes and checks exist.

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

namespace gq::circuit {

enum class PermField : unsigned char { BabyBear, KoalaBear, Goldilocks };

struct Tip5Config {
  // The field marker: always Goldilocks.
  PermField field_id = PermField::Goldilocks;
  std::size_t d = 1;
  std::size_t width = 16;
  std::size_t rate = 10;
  std::size_t capacity = 6;
  std::size_t digest = 5;
  std::size_t num_rounds = 5;
  std::size_t num_split = 4;

  static constexpr Tip5Config goldilocks_w16_r5() { return {}; }

  // rate/d + capacity/d, and digest/d.
  constexpr std::size_t width_ext() const { return rate / d + capacity / d; }
  constexpr std::size_t digest_ext() const { return digest / d; }

  friend bool operator==(const Tip5Config&, const Tip5Config&) = default;
};

// "goldilocks_w16_r5"; aborts unless width is 16 and num_rounds 5.
std::string_view tip5_config_name(const Tip5Config& config);
// "tip5_perm/" followed by the configuration name.
std::string tip5_op_type(const Tip5Config& config);
// Tip5Config { field_id: Goldilocks, d: 1, width: 16, rate: 10, capacity: 6, digest: 5, num_rounds: 5,
// num_split: 4 }
std::string debug_string(const Tip5Config& config);

struct Poseidon1PermConfig {
  std::size_t d = 1;
  std::size_t width = 16;
  PermField field = PermField::BabyBear;
};
struct Poseidon2PermConfig {
  std::size_t d = 1;
  std::size_t width = 16;
  PermField field = PermField::BabyBear;
};

using PermOpConfig = std::variant<Poseidon1PermConfig, Poseidon2PermConfig, Tip5Config>;

// The derived sizes; `..._ext` count extension elements, `rate_base` base elements. A zero d
// aborts.
std::size_t width_ext(const PermOpConfig& config);
std::size_t rate_ext(const PermOpConfig& config);
std::size_t rate_base(const PermOpConfig& config);
std::size_t digest_ext(const PermOpConfig& config);
// Four capacity-sized digests fill the state: width_ext = 4 (width_ext - rate_ext).
bool supports_four_to_one_mmcs(const PermOpConfig& config);

// Configuration names (the op type suffix); an unnamed combination aborts with
// "unknown <Field> Poseidon1 config" / "unknown <Field> Poseidon2 config".
std::string_view poseidon1_config_by_name(const Poseidon1PermConfig& config);
std::string_view poseidon2_config_by_name(const Poseidon2PermConfig& config);

}  // namespace gq::circuit
