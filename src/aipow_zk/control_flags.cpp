/*
 * Encodes a row's control flags and argument, packed into one word and spread over separate
 * columns. The word written to a row equals pack_control_word's result with the fold, group and
 * stripe fields at zero.
 */
#include "aipow_zk/control_flags.h"

#include "aipow_zk/composite_layout.h"
#include "platform/check.h"

namespace gq::aipow_zk {

std::uint64_t pack_control_word(ControlFlags flags, std::uint32_t argument, bool fold_active, unsigned fold_slot,
                                unsigned fold_index, unsigned group_index, bool stripe_clear) {
  // The fields are added, so they stay apart only while the argument is below 2^26 (bits 21 to
  // 46). Slot, fold index and group index wrap: slot 17 is stored as 1.
  return std::uint64_t{flags.bits} + (std::uint64_t{argument} << 21) + (std::uint64_t{fold_active} << 47) +
         (std::uint64_t{fold_slot % 16} << 48) + (std::uint64_t{fold_index % 64} << 52) +
         (std::uint64_t{group_index % 8} << 58) + (std::uint64_t{stripe_clear} << 61);
}

void write_control_columns(ControlFlags flags, std::uint32_t argument, std::span<field::Goldilocks> row) {
  GQ_CHECK(row.size() > col::arg_hi, "control columns need a row of at least 260 values");
  row[col::control_word] = field::Goldilocks(std::uint64_t{flags.bits} + (std::uint64_t{argument} << 21));
  for (unsigned i = 0; i < flag_count; ++i) row[col::flag(i)] = field::Goldilocks(std::uint64_t{flags.test(i)});
  // An argument of 8195 splits into low limb 3 and high limb 1.
  const std::uint32_t limb_mask = (1u << bits_per_limb) - 1;
  row[col::arg_lo] = field::Goldilocks(std::uint64_t{argument & limb_mask});
  row[col::arg_hi] = field::Goldilocks(std::uint64_t{(argument >> bits_per_limb) & limb_mask});
  row[col::control_arg] = field::Goldilocks(std::uint64_t{argument});
}

}  // namespace gq::aipow_zk
