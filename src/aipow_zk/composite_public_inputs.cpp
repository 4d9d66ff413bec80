/*
 * Moves the proof's statement between three forms: trace cells, 32-bit integers and the flat list
 * of public values. Reading takes the sums and jackpot words from the last row and finds each
 * digest by scanning for its flag; packing then fixes the order in which the AIR sees them. Signed
 * sums use the upper half of the field for negatives, in both directions.
 */
#include "aipow_zk/composite_public_inputs.h"

#include <algorithm>

#include "aipow_zk/composite_layout.h"
#include "aipow_zk/control_flags.h"
#include "platform/check.h"

namespace gq::aipow_zk {

namespace {

// The Goldilocks prime, 2^64 - 2^32 + 1.
constexpr std::uint64_t p = 0xFFFFFFFF00000001ULL;

// Each word is below 2^32 and so below p: no reduction occurs and distinct words stay distinct.
void push_words(std::vector<field::Goldilocks>& out, std::span<const std::uint32_t> words) {
  for (std::uint32_t w : words) out.emplace_back(std::uint64_t{w});
}

}  // namespace

std::int64_t field_to_signed(field::Goldilocks v) {
  const std::uint64_t c = v.as_canonical_u64();
  // Subtracting before the cast keeps the magnitude at most (p - 1) / 2, which fits an int64: c =
  // p - 1 gives -1.
  return c > (p - 1) / 2 ? -static_cast<std::int64_t>(p - c) : static_cast<std::int64_t>(c);
}

std::vector<field::Goldilocks> CompositePublicInputs::to_public_values() const {
  std::vector<field::Goldilocks> out;
  out.reserve(public_values_count);
  // The sums go first although they are the struct's last member; -1 becomes p - 1, which
  // field_to_signed turns back.
  for (std::int32_t s : cumsum) out.push_back(field::Goldilocks::from_i64(s));
  push_words(out, jackpot);
  push_words(out, hash_a);
  push_words(out, hash_b);
  push_words(out, job_key);
  push_words(out, commitment_hash);
  push_words(out, hash_jackpot);
  return out;
}

Digest8 find_flagged_row_digest(const field::RowMajorMatrix<field::Goldilocks>& trace, std::size_t flag_col,
                                std::size_t digest_col) {
  // Stays zero if no row matches, so a caller cannot tell a missing row from a digest of zeros.
  Digest8 out{};
  for (std::size_t r = 0; r < trace.height(); ++r) {
    const std::span<const field::Goldilocks> row = trace.row_slice(r);
    if (row[flag_col] != field::Goldilocks::one()) continue;
    GQ_CHECK(digest_col + out.size() <= row.size(), "digest columns run past the trace row");
    for (std::size_t i = 0; i < out.size(); ++i)
      out[i] = static_cast<std::uint32_t>(row[digest_col + i].as_canonical_u64());
    break;
  }
  return out;
}

CompositePublicInputs read_public_inputs_from_trace(const field::RowMajorMatrix<field::Goldilocks>& trace) {
  // An empty trace would make height() - 1 wrap around below.
  GQ_CHECK(trace.width() == composite_width && trace.height() > 0,
           "public inputs are read from a composite trace of at least one row");
  const std::span<const field::Goldilocks> last = trace.row_slice(trace.height() - 1);
  CompositePublicInputs out;
  // Narrowing keeps the low 32 bits, so -5 passes through 0xFFFFFFFB and returns as -5; a sum
  // outside the int32 range would wrap.
  for (std::size_t k = 0; k < out.cumsum.size(); ++k)
    out.cumsum[k] = static_cast<std::int32_t>(static_cast<std::uint32_t>(field_to_signed(last[col::cumsum + k])));
  for (std::size_t k = 0; k < out.jackpot.size(); ++k)
    out.jackpot[k] = static_cast<std::uint32_t>(last[col::jackpot_words + k].as_canonical_u64());
  out.hash_a = find_flagged_row_digest(trace, flag_column(Flag::HashAOut), col::cv_out);
  out.hash_b = find_flagged_row_digest(trace, flag_column(Flag::HashBOut), col::cv_out);
  const std::size_t jackpot_flag = flag_column(Flag::JackpotOut);
  out.hash_jackpot = find_flagged_row_digest(trace, jackpot_flag, col::cv_out);
  out.job_key = find_flagged_row_digest(trace, flag_column(Flag::JobKeyPin), col::cv_in);
  out.commitment_hash =
      find_flagged_row_digest(trace, flag_column(Flag::CommitmentPin), col::cv_in);
  // Without a usable pin row, the input chaining value of the first jackpot row stands in.
  if (std::ranges::all_of(out.commitment_hash, [](std::uint32_t w) { return w == 0; }))
    out.commitment_hash = find_flagged_row_digest(trace, jackpot_flag, col::cv_in);
  return out;
}

}  // namespace gq::aipow_zk
