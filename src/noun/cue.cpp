#include "noun/cue.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "noun/atom.h"
#include "noun/detail/bit_reader.h"
#include "noun/jam.h"
#include "platform/log.h"

namespace gq::noun {
namespace {

using detail::BitReader;

// A decoding failure: a CueError, or a length code whose zero run is longer than 64 bits (its
// length does not fit 64 bits), which only the guarded decoder reports as a value.
struct Failure {
  bool overlong;  // otherwise `error` holds
  CueError error;
};

std::unexpected<Failure> fail(CueError e) { return std::unexpected(Failure{false, e}); }

// Why a length prefix could not be read: it runs past the end of the stream, or its zero run is
// longer than 64 bits (the announced length would not fit 64 bits).
enum class PrefixFault { Truncated, Overlong };

// Reads the length prefix at `cursor` within the first `total` bits of `in`: the bit count b of
// the value that follows (0 for the atom 0, whose code is the single bit 1). Moves the cursor to
// the first value bit on success and leaves it alone on failure.
std::expected<std::uint64_t, PrefixFault> decode_length_prefix(const BitReader& in, std::uint64_t total,
                                                               std::uint64_t& cursor) {
  if (cursor >= total) return std::unexpected(PrefixFault::Truncated);
  const BitReader::ZeroRun run = in.zero_run(cursor);
  if (!run.ended_by_one || run.length >= total - cursor) return std::unexpected(PrefixFault::Truncated);
  const std::uint64_t c = run.length;
  if (c == 0) {
    cursor += 1;
    return 0;
  }
  if (c > 64) return std::unexpected(PrefixFault::Overlong);
  if (2 * c > total - cursor) return std::unexpected(PrefixFault::Truncated);
  const std::uint64_t low = in.read(cursor + c + 1, static_cast<unsigned>(c - 1));
  cursor += 2 * c;
  return (std::uint64_t{1} << (c - 1)) | low;
}

// The same over the whole stream, failing as the decoder reports it.
std::expected<std::uint64_t, Failure> read_length_prefix(const BitReader& in, std::uint64_t& cursor) {
  auto b = decode_length_prefix(in, in.total_bits(), cursor);
  if (!b) return std::unexpected(Failure{b.error() == PrefixFault::Overlong, CueError::TruncatedBuffer});
  return *b;
}

// Decoder state: an explicit work stack and, in stream order, every atom and cell decoded with
// its start position. A cell becomes a back-reference target only when both halves are done.
class Decoder {
 public:
  // Every item takes at least two bits; reserving for one item per 16 bits saves most regrowth
  // copies of a typical stream without committing memory the input cannot use.
  Decoder(NounSlab& slab, std::span<const std::uint8_t> bytes) : slab_(slab), in_(bytes) {
    decoded_.reserve(bytes.size() / 2);
  }

  std::expected<Noun, Failure> run() {
    std::uint64_t root = 0;
    stack_.push_back({&root, 0});
    std::uint32_t steps = 0;
    while (!stack_.empty()) {
      const Work w = stack_.back();
      stack_.pop_back();
      ++steps;
      if (w.slot == nullptr) {
        decoded_[w.index].word &= ~unfinished;
        continue;
      }
      if (auto r = decode_one(w.slot); !r) return std::unexpected(r.error());
    }
    GQ_EVENT(Trace, "quorkit::noun::slab", "cue_into: noun_counter {}", steps);
    slab_.set_root(Noun(root));
    return Noun(root);
  }

 private:
  struct Work {
    std::uint64_t* slot;  // decode the next item into *slot; null: finish the cell decoded_[index]
    std::uint64_t index;
  };
  // An atom or cell in stream order. A cell's word carries `unfinished` (bit 61, making the top
  // bits 1, 1, 1, which no noun word has) until both its halves are decoded.
  struct Decoded {
    std::uint64_t position;
    std::uint64_t word;
  };
  static constexpr std::uint64_t unfinished = std::uint64_t{1} << 61;

  std::expected<void, Failure> decode_one(std::uint64_t* slot) {
    const std::uint64_t start = cursor_;
    if (cursor_ >= in_.total_bits()) return fail(CueError::TruncatedBuffer);
    if (in_.read(cursor_++, 1) == 0) {
      auto atom = decode_atom();
      if (!atom) return std::unexpected(atom.error());
      decoded_.push_back({start, atom->raw()});
      *slot = atom->raw();
      return {};
    }
    if (cursor_ >= in_.total_bits()) return fail(CueError::TruncatedBuffer);
    if (in_.read(cursor_++, 1) == 0) {
      std::uint64_t* memory = slab_.take_words(3);
      memory[0] = memory[1] = memory[2] = 0;
      const Noun cell = cell_noun(memory);
      *slot = cell.raw();
      stack_.push_back({nullptr, decoded_.size()});
      decoded_.push_back({start, cell.raw() | unfinished});
      stack_.push_back({&memory[2], 0});
      stack_.push_back({&memory[1], 0});
      return {};
    }
    auto bits = read_length_prefix(in_, cursor_);
    if (!bits) return std::unexpected(bits.error());
    if (*bits > 64) return fail(CueError::BackrefTooBig);
    if (*bits > in_.total_bits() - cursor_) return fail(CueError::TruncatedBuffer);
    const std::uint64_t target = in_.read(cursor_, static_cast<unsigned>(*bits));
    cursor_ += *bits;
    const auto it = std::lower_bound(decoded_.begin(), decoded_.end(), target,
                                     [](const Decoded& d, std::uint64_t p) { return d.position < p; });
    if (it == decoded_.end() || it->position != target || (it->word >> 61) == 7)
      return fail(CueError::BadBackref);
    *slot = it->word;
    return {};
  }

  std::expected<Noun, Failure> decode_atom() {
    auto bits = read_length_prefix(in_, cursor_);
    if (!bits) return std::unexpected(bits.error());
    const std::uint64_t b = *bits;
    if (b > in_.total_bits() - cursor_) return fail(CueError::TruncatedBuffer);
    if (b < 64) {
      const std::uint64_t value = in_.read(cursor_, static_cast<unsigned>(b));
      cursor_ += b;
      return Noun(value);
    }
    const std::uint64_t words = (b + 63) / 64;
    std::uint64_t* memory = slab_.take_words(words + 2);
    memory[0] = 0;
    memory[1] = words;
    for (std::uint64_t i = 0; i < words; ++i) {
      const std::uint64_t n = std::min<std::uint64_t>(64, b - 64 * i);
      memory[2 + i] = in_.read(cursor_ + 64 * i, static_cast<unsigned>(n));
    }
    cursor_ += b;
    return normalize_atom(memory);
  }

  NounSlab& slab_;
  BitReader in_;
  std::uint64_t cursor_ = 0;
  std::vector<Work> stack_;
  std::vector<Decoded> decoded_;
};

std::expected<Noun, Failure> cue_checked(NounSlab& slab, std::span<const std::uint8_t> bytes) {
  GQ_CHECK(bytes.size() < (std::uint64_t{1} << 61), "cue: input too long for 64-bit bit positions");
  return Decoder(slab, bytes).run();
}

GuardedCueError limit_exceeded(std::string_view label) { return {GuardedCueError::LimitExceeded{label}}; }
GuardedCueError cue_failed(CueError e) { return {GuardedCueError::Cue{e}}; }

// Walks the stream's items in cue's order against the limits, building nothing.
std::expected<void, GuardedCueError> prescan(std::span<const std::uint8_t> bytes, const CueLimits& limits) {
  const BitReader in(bytes);
  const std::uint64_t total = in.total_bits();
  std::vector<std::uint64_t> depths{1};
  std::uint64_t count = 0;
  std::uint64_t cursor = 0;
  while (!depths.empty()) {
    const std::uint64_t depth = depths.back();
    depths.pop_back();
    if (depth > limits.max_noun_depth) return std::unexpected(limit_exceeded("jam noun depth"));
    if (++count > limits.max_noun_count) return std::unexpected(limit_exceeded("jam noun count"));
    if (cursor >= total) return std::unexpected(cue_failed(CueError::TruncatedBuffer));
    if (in.read(cursor++, 1) == 0) {
      auto b = read_jam_length(cursor, bytes, total, "jam atom size");
      if (!b) return std::unexpected(b.error());
      if (*b / 8 + (*b % 8 != 0) > limits.max_atom_bytes)
        return std::unexpected(limit_exceeded("jam atom bytes"));
      if (*b > ~cursor) return std::unexpected(limit_exceeded("jam atom size"));
      if (cursor + *b > total) return std::unexpected(cue_failed(CueError::TruncatedBuffer));
      cursor += *b;
      continue;
    }
    if (cursor >= total) return std::unexpected(cue_failed(CueError::TruncatedBuffer));
    if (in.read(cursor++, 1) == 0) {
      if (depth == ~std::uint64_t{0}) return std::unexpected(limit_exceeded("jam noun depth"));
      depths.push_back(depth + 1);
      depths.push_back(depth + 1);
      continue;
    }
    auto b = read_jam_length(cursor, bytes, total, "jam backref");
    if (!b) return std::unexpected(b.error());
    if (*b > total - cursor) return std::unexpected(cue_failed(CueError::TruncatedBuffer));
    // A position wider than 64 bits is never smaller than the cursor.
    if (*b > 64 || in.read(cursor, static_cast<unsigned>(*b)) >= cursor)
      return std::unexpected(cue_failed(CueError::BadBackref));
    cursor += *b;
  }
  return {};
}

}  // namespace

std::expected<Noun, CueError> cue(NounSlab& slab, std::span<const std::uint8_t> bytes) {
  auto r = cue_checked(slab, bytes);
  if (r) return *r;
  GQ_CHECK(!r.error().overlong, "cue: length code longer than 64 bits");
  return std::unexpected(r.error().error);
}

std::expected<std::uint64_t, GuardedCueError> read_jam_length(std::uint64_t& cursor,
                                                               std::span<const std::uint8_t> bytes,
                                                               std::uint64_t total_bits,
                                                               std::string_view label) {
  const BitReader in(bytes.first(std::min<std::uint64_t>(bytes.size(), (total_bits + 7) / 8)));
  auto b = decode_length_prefix(in, total_bits, cursor);
  if (!b) {
    if (b.error() == PrefixFault::Overlong) return std::unexpected(limit_exceeded(label));
    return std::unexpected(cue_failed(CueError::TruncatedBuffer));
  }
  return *b;
}

std::expected<NounSlab, GuardedCueError> cue_with_limits(std::span<const std::uint8_t> bytes,
                                                          const CueLimits& limits) {
  const std::uint64_t n = bytes.size();
  if (n == 0) return std::unexpected(cue_failed(CueError::TruncatedBuffer));
  if (n > limits.max_jammed_bytes)
    return std::unexpected(
        GuardedCueError{GuardedCueError::JammedLengthExceeded{limits.max_jammed_bytes, n}});
  if (n >= (std::uint64_t{1} << 61)) return std::unexpected(limit_exceeded("jam bytes"));
  if (auto scanned = prescan(bytes, limits); !scanned) return std::unexpected(scanned.error());

  NounSlab slab;
  try {
    auto root = cue_checked(slab, bytes);
    if (!root) {
      if (root.error().overlong) return std::unexpected(GuardedCueError{GuardedCueError::CuePanic{}});
      return std::unexpected(cue_failed(root.error().error));
    }
    const std::vector<std::uint8_t> again = slab.jam();
    if (again.size() != n || std::memcmp(again.data(), bytes.data(), n) != 0)
      return std::unexpected(GuardedCueError{GuardedCueError::NonCanonicalJam{}});
  } catch (...) {
    return std::unexpected(GuardedCueError{GuardedCueError::CuePanic{}});
  }
  return slab;
}

}  // namespace gq::noun
