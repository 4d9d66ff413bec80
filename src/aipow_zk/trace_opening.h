#pragma once
// The selective opening of one matrix strip as BLAKE3 rows.
//
// A strip's opened 1024-byte chunks are hashed in the trace (16 compressions each, the chaining
// value routed from block to block), and every parent on the way to the root is compressed there
// too, its message the two children's chaining values. A subtree in which no chunk is opened
// enters as a ready chaining value, an authentication sibling. Rows come in post-order (left
// subtree, right subtree, parent), the order of aipow::schedule_tree, so they stand where the
// canonical program expects them. The root compression's last row carries the strip's tag flag
// (hash_a_out or hash_b_out) and the root, the matrix commitment, in its chaining value out.
//
// With the noise of the opened bytes given, the first row of every chunk block also carries the
// block's 64 bytes as signed and unsigned lanes, their noise, the base-129 packed noise and the 16
// noised words, and (co-location) the noised_packed id of the block's first 8-byte group as its
// argument: the matrix-product rows then find their noised operands there.
//
// Under the hardened profile the first row of every parent also names its computed children's
// output rows (c266 with flag 12, c267 with flag 14), so that "cv_routing" ties the parent's
// message to them.

#include <cstdint>
#include <span>

#include "aipow_zk/chips/blake3_tree.h"
#include "aipow_zk/control_flags.h"
#include "aipow_zk/trace_alloc.h"
#include "platform/profile.h"

namespace gq::aipow_zk {

struct StripOpening {
  std::span<const std::uint8_t> strip_bytes;  // the opened chunks, 1024 bytes each, ascending
  std::span<const std::uint64_t> sel;         // the opened chunk indices, strictly ascending
  std::uint64_t total = 0;                    // chunks of the whole matrix
  std::span<const chips::AuthSibling> siblings;
  chips::Blake3Cv key{};
  Flag tag = Flag::HashAOut;
  std::span<const std::int8_t> noise;  // empty, or one noise byte per strip byte
  bool co_location = false;
  std::uint64_t id_base = 0;
  platform::ProverProfile profile = platform::ProverProfile::Specified;
};

struct OpeningRows {
  std::uint64_t next_row = 0;  // the first row after the opening
  chips::Blake3Cv root{};
};

// Writes the opening from `first_row`. Stops, before writing any row, with "selective opening
// requires >= 1 chunk", "sel must be sorted + distinct", "sel chunk out of range", the equality
// assertions "strip_bytes must be |sel|*1024" and "noise_strip must be parallel to strip_bytes",
// or "lone chunk: sel=[0], no siblings"; while writing with "auth sibling range ({},{}) != node
// ({},{})", "co-located MAT_ID must fit 26 bits" or (afterwards) "unconsumed authentication
// siblings".
OpeningRows write_selective_opening_rows(Trace& trace, std::uint64_t first_row, const StripOpening& opening);

}  // namespace gq::aipow_zk
