#pragma once
// ControlFlags: the 21 boolean flags of a composite row, and the control word that packs them.
//
// Flag i lives in main column 12 + i and in bit i of the control word (column 11, program column
// 0). The control word, least significant bit first:
//   bits 0..20   the 21 flags
//   bits 21..46  the control argument (the row id, 26 bits: limbs c258 + 8192 c259)
//   bit  47      fold active (c1580)
//   bits 48..51  fold slot 0..15 (index of the set column of 1581..1596)
//   bits 52..57  fold index 0..63 (index of the set column of 1845..1908)
//   bits 58..60  group index 0..7 (index of the set column of 1909..1916)
//   bit  61      stripe clear (c1917)
//   bits 62, 63  zero
// so every word is below 2^62 and thus a canonical field element.
//
// Flags 12 and 14 are used only by the hardened profile: they mark, on the first row of a parent
// compression, that the left (12) or right (14) child's output chaining value is routed into the
// parent's message words. No constraint reads flags 15..20; they stay zero.

#include <cstdint>
#include <initializer_list>
#include <span>

#include "aipow_zk/composite_layout.h"
#include "field/goldilocks.h"

namespace gq::aipow_zk {

enum class Flag : std::uint8_t {
  MatmulStart = 0,        // a matmul row that starts a new dot sum
  MatmulAccumulate = 1,   // a matmul row that adds to the running dot sum
  JobKeyPin = 2,          // key-pin row: chaining value in = job_key
  CommitmentPin = 3,      // key-pin row: chaining value in = commitment_hash
  HashAOut = 4,           // output row of the A root compression: chaining value out = hash_a
  HashBOut = 5,           // the same for B
  JackpotOut = 6,         // output row of the jackpot hash; selector of the jackpot chip
  CvRouted = 7,           // chaining value in comes from another row ("cv_routing" consumer)
  CompressionStart = 8,   // first row of a BLAKE3 compression
  CompressionEnd = 9,     // last (output) row of a BLAKE3 compression
  ByteLanes = 10,         // the row carries input bytes in its lanes
  MessageFromFold = 11,   // message words equal the fold state (first row of the jackpot block)
  LeftChildCv = 12,       // hardened: message words 0..7 = the left child's output (row in c266)
  KeyedByJobKey = 13,     // chaining value in = job_key
  RightChildCv = 14,      // hardened: message words 8..15 = the right child's output (row in c267)
};

// The main column of a flag.
constexpr std::size_t flag_column(Flag f) { return col::flag(static_cast<std::size_t>(f)); }

struct ControlFlags {
  // Bit i is flag i; bits 21 and above are always zero.
  std::uint32_t bits = 0;

  constexpr ControlFlags() = default;
  constexpr ControlFlags(std::initializer_list<Flag> set) {
    for (Flag f : set) bits |= std::uint32_t{1} << static_cast<unsigned>(f);
  }

  // Flags from their bit mask; bits 21 and above are dropped.
  static constexpr ControlFlags from_bits(std::uint32_t mask) {
    ControlFlags out;
    out.bits = mask & ((std::uint32_t{1} << 21) - 1);
    return out;
  }

  constexpr bool test(Flag f) const { return (bits >> static_cast<unsigned>(f)) & 1u; }
  constexpr bool test(unsigned i) const { return (bits >> i) & 1u; }
  constexpr ControlFlags& set(Flag f) {
    bits |= std::uint32_t{1} << static_cast<unsigned>(f);
    return *this;
  }
  constexpr ControlFlags with(Flag f) const {
    ControlFlags out = *this;
    return out.set(f);
  }

  friend constexpr bool operator==(const ControlFlags&, const ControlFlags&) = default;
};

// The control word. The argument is not reduced (callers keep it below 2^26); the fold slot, fold
// index and group index are taken mod 16, 64 and 8.
std::uint64_t pack_control_word(ControlFlags flags, std::uint32_t argument, bool fold_active, unsigned fold_slot,
                                unsigned fold_index, unsigned group_index, bool stripe_clear);

// Writes c11 (flags and argument only: a writer that needs the fields above bit 46 overwrites c11
// with `pack_control_word`), the 21 flag columns 12..32, and c257 = argument, c258 = its low and
// c259 its high 13-bit limb. Touches no other column. The row must hold at least 260 values.
void write_control_columns(ControlFlags flags, std::uint32_t argument, std::span<field::Goldilocks> row);

}  // namespace gq::aipow_zk
