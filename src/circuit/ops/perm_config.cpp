/*
 * Derives the names and sizes of the permutation configurations. The size accessors all read one
 * visitor's result, so width, rate and digest of a configuration stay consistent with each other.
 * Names come from fixed lists and abort for a combination that is not listed, whereas the sizes
 * are computed for unlisted shapes too and reject only a zero d.
 */
#include "circuit/ops/perm_config.h"

#include <fmt/format.h>

#include "platform/check.h"

namespace gq::circuit {

namespace {

std::size_t checked_d(std::size_t d) {
  GQ_CHECK(d != 0, "attempt to divide by zero");
  return d;
}

// Poseidon2 is "wide" at width 16 over Goldilocks and 32 over the 31-bit fields.
bool is_wide(const Poseidon2PermConfig& c) {
  return c.field == PermField::Goldilocks ? c.width == 16 : c.width == 32;
}

// The results below fill this by position, so the field order must not change on its own.
struct Sizes {
  std::size_t width_ext, rate_ext, rate_base, digest_ext;
};

Sizes sizes_of(const PermOpConfig& config) {
  return std::visit(
      [](const auto& c) -> Sizes {
        using T = std::decay_t<decltype(c)>;
        const std::size_t d = checked_d(c.d);
        if constexpr (std::is_same_v<T, Tip5Config>) {
          // Tip5 has a digest of its own, smaller than the rate: the default shape gives width 16,
          // rate 10 and digest 5. The Poseidon shapes below use the whole rate as digest.
          return {c.rate / d + c.capacity / d, c.rate / d, c.rate, c.digest / d};
        } else {
          bool wide = false;
          if constexpr (std::is_same_v<T, Poseidon2PermConfig>) wide = is_wide(c);
          if (wide) {
            // A wide state reserves a quarter of its elements as capacity. For d 4 and width 32, w
            // is 8 and r is 6, so the base rate is 24.
            const std::size_t w = c.width / d;
            const std::size_t r = w - w / 4;
            return {w, r, d * r, r};
          }
          // Over the base field half the state is rate. An odd width is rounded down so that the
          // width stays twice the rate: 17 gives 16 and 8.
          if (d == 1) return {c.width - c.width % 2, c.width / 2, c.width / 2, c.width / 2};
          // The capacity is two extension elements here. For d 4 and width 24, w is 6, the rate 4
          // and the base rate 16. The subtraction is unsigned, so w must be at least 2.
          const std::size_t w = c.width / d;
          return {w, w - 2, d * (w - 2), w - 2};
        }
      },
      config);
}

}  // namespace

// Other fields are not examined, so a configuration with d 2 still gets this name;
// enabled_tip5_key checks d separately.
std::string_view tip5_config_name(const Tip5Config& config) {
  GQ_CHECK(config.width == 16 && config.num_rounds == 5, "unknown Goldilocks Tip5 config");
  return "goldilocks_w16_r5";
}

std::string tip5_op_type(const Tip5Config& config) {
  return fmt::format("tip5_perm/{}", tip5_config_name(config));
}

std::string debug_string(const Tip5Config& c) {
  return fmt::format(
      "Tip5Config {{ field_id: Goldilocks, d: {}, width: {}, rate: {}, capacity: {}, digest: {}, num_rounds: "
      "{}, "
      "num_split: {} }}",
      c.d, c.width, c.rate, c.capacity, c.digest, c.num_rounds, c.num_split);
}

std::size_t width_ext(const PermOpConfig& config) { return sizes_of(config).width_ext; }
std::size_t rate_ext(const PermOpConfig& config) { return sizes_of(config).rate_ext; }
std::size_t rate_base(const PermOpConfig& config) { return sizes_of(config).rate_base; }
std::size_t digest_ext(const PermOpConfig& config) { return sizes_of(config).digest_ext; }
// Holds for the wide Poseidon2 shapes, where a width of 8 equals 4 * (8 - 6). It fails for Tip5,
// where 4 * (16 - 10) is 24, not 16.
bool supports_four_to_one_mmcs(const PermOpConfig& config) {
  const Sizes s = sizes_of(config);
  return s.width_ext == 4 * (s.width_ext - s.rate_ext);
}

// The names carry no hash family, and several are shared with Poseidon2; the op type prefix added
// by the caller keeps the two apart. The failure calls do not return, so no case runs into the
// next.
std::string_view poseidon1_config_by_name(const Poseidon1PermConfig& c) {
  switch (c.field) {
    case PermField::BabyBear:
      if (c.d == 1 && c.width == 16) return "baby_bear_d1_w16";
      if (c.d == 4 && c.width == 16) return "baby_bear_d4_w16";
      if (c.d == 4 && c.width == 24) return "baby_bear_d4_w24";
      platform::invariant_failed("unknown BabyBear Poseidon1 config");
    case PermField::KoalaBear:
      if (c.d == 1 && c.width == 16) return "koala_bear_d1_w16";
      if (c.d == 4 && c.width == 16) return "koala_bear_d4_w16";
      if (c.d == 4 && c.width == 24) return "koala_bear_d4_w24";
      platform::invariant_failed("unknown KoalaBear Poseidon1 config");
    case PermField::Goldilocks:
      if (c.d == 2 && c.width == 8) return "goldilocks_d2_w8";
      platform::invariant_failed("unknown Goldilocks Poseidon1 config");
  }
  platform::invariant_failed("unknown Poseidon1 config");
}

// Unlike Poseidon1, this list includes the wide shapes, so a width added to is_wide also needs a
// name here.
std::string_view poseidon2_config_by_name(const Poseidon2PermConfig& c) {
  switch (c.field) {
    case PermField::BabyBear:
      if (c.d == 1 && c.width == 16) return "baby_bear_d1_w16";
      if (c.d == 4 && c.width == 16) return "baby_bear_d4_w16";
      if (c.d == 4 && c.width == 24) return "baby_bear_d4_w24";
      if (c.d == 4 && c.width == 32) return "baby_bear_d4_w32";
      platform::invariant_failed("unknown BabyBear Poseidon2 config");
    case PermField::KoalaBear:
      if (c.d == 1 && c.width == 16) return "koala_bear_d1_w16";
      if (c.d == 1 && c.width == 32) return "koala_bear_d1_w32";
      if (c.d == 4 && c.width == 16) return "koala_bear_d4_w16";
      if (c.d == 4 && c.width == 24) return "koala_bear_d4_w24";
      if (c.d == 4 && c.width == 32) return "koala_bear_d4_w32";
      platform::invariant_failed("unknown KoalaBear Poseidon2 config");
    case PermField::Goldilocks:
      if (c.d == 2 && c.width == 8) return "goldilocks_d2_w8";
      if (c.d == 2 && c.width == 16) return "goldilocks_d2_w16";
      platform::invariant_failed("unknown Goldilocks Poseidon2 config");
  }
  platform::invariant_failed("unknown Poseidon2 config");
}

}  // namespace gq::circuit
