/*
 * Reduces a circuit to four counts and one digest so that two circuits can be compared without
 * keeping either. `circuit_shape` walks the circuit in a fixed order and feeds words and names to
 * `ShapeHasher`, which batches them into BLAKE3. Lists and texts carry their length and operations
 * carry a tag, so different contents cannot run together into the same byte stream. Changing the
 * order, a tag or a prefix changes the digests, and shapes stored earlier no longer match.
 */
#include "recursion_driver/circuit_shape.h"

#include <blake3.h>

#include <algorithm>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/overloaded.h"

namespace gq::recursion_driver {

namespace {

using circuit::WitnessId;

// These numbers are part of the hashed encoding, so renumbering them changes the digest of
// circuits that contain the affected operations.
enum class OpTag : std::uint64_t { Const = 0, Public = 1, Alu = 2, Hint = 3, NonPrimitive = 4 };

// Streams 64-bit words and length-prefixed texts into one BLAKE3 hash.
class ShapeHasher {
 public:
  ShapeHasher() { blake3_hasher_init(&hasher_); }

  void word(std::uint64_t w) {
    if (buffer_.size() == buffer_words) flush();
    buffer_.push_back(w);
  }
  void witness(WitnessId w) { word(w.value); }
  // Takes two words in either case. Absent is 0, 0 and present witness 0 is 1, 0, so the two stay
  // distinct.
  void optional_witness(const std::optional<WitnessId>& w) {
    word(w.has_value() ? 1 : 0);
    word(w ? w->value : 0);
  }
  // The length marks where a list ends: [1, 2], [3] is hashed as 2, 1, 2, 1, 3, but [1], [2, 3] as
  // 1, 1, 2, 2, 3.
  void witnesses(std::span<const WitnessId> ids) {
    word(ids.size());
    for (const WitnessId w : ids) witness(w);
  }
  void groups(const circuit::WitnessGroups& groups) {
    word(groups.size());
    for (const auto& g : groups) witnesses(g);
  }
  // Text goes to the hasher directly, past the word buffer. The flush must come first, or words
  // queued earlier, including this length, would be hashed after the text.
  void text(std::string_view s) {
    word(s.size());
    flush();
    blake3_hasher_update(&hasher_, s.data(), s.size());
  }

  // The last words are usually still in the buffer, so without this flush the end of the encoding
  // would be missing from the digest.
  hash::Blake3Digest finish() {
    flush();
    hash::Blake3Digest d;
    blake3_hasher_finalize(&hasher_, d.data(), d.size());
    return d;
  }

 private:
  // 8192 words make 64 KiB per hasher update. The size affects speed only, since BLAKE3 gives the
  // same digest however its input is split.
  static constexpr std::size_t buffer_words = 8192;

  // Words are hashed as little-endian bytes; this system only runs on little-endian machines.
  void flush() {
    if (buffer_.empty()) return;
    blake3_hasher_update(&hasher_, buffer_.data(), buffer_.size() * sizeof(std::uint64_t));
    buffer_.clear();
  }

  blake3_hasher hasher_;
  std::vector<std::uint64_t> buffer_;
};

void hash_op(ShapeHasher& h, const circuit::Op& op) {
  std::visit(platform::Overloaded{
                 [&](const circuit::ConstOp& c) {
                   h.word(static_cast<std::uint64_t>(OpTag::Const));
                   h.witness(c.out);
                   // The canonical form makes equal field elements hash alike, whatever their
                   // internal representation.
                   h.word(c.value.c0.as_canonical_u64());
                   h.word(c.value.c1.as_canonical_u64());
                 },
                 [&](const circuit::PublicOp& p) {
                   h.word(static_cast<std::uint64_t>(OpTag::Public));
                   h.witness(p.out);
                   h.word(p.index);
                 },
                 [&](const circuit::AluOp& a) {
                   h.word(static_cast<std::uint64_t>(OpTag::Alu));
                   h.word(static_cast<std::uint64_t>(a.kind));
                   h.witness(a.a);
                   h.witness(a.b);
                   h.optional_witness(a.c);
                   h.witness(a.out);
                   h.optional_witness(a.intermediate_out);
                 },
                 [&](const circuit::UnconstrainedOp& u) {
                   h.word(static_cast<std::uint64_t>(OpTag::Hint));
                   h.witnesses(u.inputs);
                   h.witnesses(u.outputs);
                 },
                 [&](const circuit::NonPrimitiveOp& n) {
                   h.word(static_cast<std::uint64_t>(OpTag::NonPrimitive));
                   h.groups(n.inputs);
                   h.groups(n.outputs);
                   // The executor is reached through its pointer, so it must be set for each
                   // non-primitive operation.
                   h.text(n.executor->op_type());
                   h.word(n.op_id.value);
                 },
             },
             op);
}

}  // namespace

CircuitShape circuit_shape(const circuit::Circuit& c) {
  ShapeHasher h;
  h.word(c.witness_count);
  h.word(c.ops.size());
  for (const circuit::Op& op : c.ops) hash_op(h, op);
  h.witnesses(c.public_rows);
  h.word(c.public_input_count);
  h.witnesses(c.private_input_rows);
  h.word(c.private_input_count);

  // The ordered maps already list their entries by key; the aliases are sorted here.
  h.word(c.enabled_ops.size());
  for (const auto& [name, config] : c.enabled_ops) h.text(name);
  h.word(c.npo_trace_generators.size());
  for (const auto& [name, generator] : c.npo_trace_generators) h.text(name);
  h.word(c.tagged_witnesses.size());
  for (const auto& [name, w] : c.tagged_witnesses) {
    h.text(name);
    h.witness(w);
  }
  h.word(c.npo_table_extras.size());
  for (const auto& [name, v] : c.npo_table_extras) {
    h.text(name);
    h.word(v);
  }
  // The presence word separates no alias map, hashed as 0, from an empty one, hashed as 1, 0.
  h.word(c.witness_aliases.has_value() ? 1 : 0);
  if (c.witness_aliases) {
    std::vector<std::pair<WitnessId, WitnessId>> aliases(c.witness_aliases->begin(),
                                                         c.witness_aliases->end());
    std::sort(aliases.begin(), aliases.end());
    h.word(aliases.size());
    for (const auto& [from, to] : aliases) {
      h.witness(from);
      h.witness(to);
    }
  }
  // The counts are hashed as well, but plain copies let a reader of the shape see sizes that the
  // digest hides.
  return CircuitShape{c.witness_count, c.ops.size(), c.public_input_count, c.private_input_count, h.finish()};
}

}  // namespace gq::recursion_driver
