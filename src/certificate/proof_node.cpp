// ProofNode: the noun writer, the bounded reader and the typed atom readers.
#include "certificate/proof_node.h"

#include <bit>
#include <cstring>
#include <limits>

#include "noun/atom.h"
#include "noun/cue.h"
#include "platform/overloaded.h"

namespace gq::certificate {

using noun::AtomBytes;
using noun::CueLimits;
using noun::Noun;
using noun::NounSlab;
using noun::NounSpace;
using noun::atom_block_count;
using noun::atom_from_le_bytes;
using noun::atom_from_u64;
using noun::cell_head;
using noun::cell_tail;
using noun::create_tuple;
using noun::cue_with_limits;
using noun::direct_atom;
using noun::make_cell;
using noun::one_word;

namespace {

using field::BinomialExtension;
using field::Goldilocks;
using E = CertificateError;

// The atom value of a text tag: its bytes little-endian.
constexpr std::uint64_t tag_of(std::string_view text) {
  std::uint64_t v = 0;
  // The first character lands in the lowest byte, so "map" gives 0x70616d. A text over 8
  // characters would shift too far, and the constants below would then fail to compile.
  for (std::size_t i = 0; i < text.size(); ++i)
    v |= std::uint64_t{static_cast<std::uint8_t>(text[i])} << (8 * i);
  return v;
}

// These values are the wire format and also the case labels of from_noun, where two equal tags
// would not compile. The longest text has 5 characters, so each tag is below 2^40 and fits a
// direct atom.
constexpr std::uint64_t tag_unit = tag_of("n");
constexpr std::uint64_t tag_bool = tag_of("b");
constexpr std::uint64_t tag_u64 = tag_of("u");
constexpr std::uint64_t tag_i64 = tag_of("i");
constexpr std::uint64_t tag_ext2 = tag_of("ext2");
constexpr std::uint64_t tag_ext2s = tag_of("ext2s");
constexpr std::uint64_t tag_bytes = tag_of("bytes");
constexpr std::uint64_t tag_u64s = tag_of("u64s");
constexpr std::uint64_t tag_i64s = tag_of("i64s");
constexpr std::uint64_t tag_seq = tag_of("seq");
constexpr std::uint64_t tag_map = tag_of("map");
constexpr std::uint64_t tag_none = tag_of("none");
constexpr std::uint64_t tag_some = tag_of("some");
// Pins the byte order at compile time: "some" is 73 6f 6d 65 in memory order and reads as
// 0x656D6F73.
static_assert(tag_ext2s == 0x7332747865 && tag_bytes == 0x7365747962 && tag_some == 0x656D6F73);

// Writes all eight bytes, leading zeros included, so elements keep a fixed width and the reader
// can find element i at 8 * i.
void put_le(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (unsigned k = 0; k < 8; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}
std::uint64_t get_le(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (unsigned k = 0; k < 8; ++k) v |= std::uint64_t{p[k]} << (8 * k);
  return v;
}

// Writes the canonical form of both limbs, 16 bytes with c0 first, the order in which from_noun
// reads them back. A non-canonical value would be refused there.
void put_ext(std::vector<std::uint8_t>& out, const BinomialExtension& x) {
  put_le(out, x.c0.as_canonical_u64());
  put_le(out, x.c1.as_canonical_u64());
}

Noun tagged(NounSlab& slab, std::uint64_t tag, Noun tail) { return make_cell(slab, direct_atom(tag), tail); }

// [tag [count atom]] over the payload bytes.
Noun tagged_vector(NounSlab& slab, std::uint64_t tag, std::uint64_t count,
                   std::span<const std::uint8_t> payload) {
  // An atom cannot hold trailing zero bytes, so the count must travel beside it. The bytes 05 00
  // 00 become count 3 and atom 5, and the reader pads back to three bytes. The count is in
  // elements, not bytes.
  const Noun atom = atom_from_le_bytes(slab, payload);
  return create_tuple(slab, {direct_atom(tag), atom_from_u64(slab, count), atom});
}

// An empty optional compares unequal to 0, so a noun for which one_word gives no value counts as
// not zero.
bool is_zero_atom(Noun noun, const NounSpace& space) { return one_word(noun, space) == std::uint64_t{0}; }

// A checked Goldilocks limb from 8 little-endian bytes.
std::expected<Goldilocks, CertificateError> canonical_limb(const std::uint8_t* p, std::string_view label) {
  const std::uint64_t v = get_le(p);
  // Values at or above the order are refused rather than reduced, so two different payloads cannot
  // decode to the same element.
  if (v >= Goldilocks::order) return std::unexpected(E{E::NonCanonicalField{label}});
  return Goldilocks(v);
}

// What sets one packed vector kind apart from another: the element width and the error labels. It
// lets vector_payload serve four tags with one order of checks.
struct VectorKind {
  // Must not be zero, since vector_payload divides by it.
  std::uint64_t element_bytes;
  std::string_view shape_label;   // the tail is not [count atom]
  std::string_view length_label;  // the count is not a one-word atom, or above the limit
  std::string_view bytes_label;   // count * element size overflows
  std::string_view atom_label;    // the reader's label for the payload atom
};
constexpr VectorKind bytes_kind{1, "bytes proof-node", "bytes length", "bytes length", "bytes"};
constexpr VectorKind u64s_kind{8, "u64s proof-node", "u64s length", "u64s bytes", "u64s"};
constexpr VectorKind i64s_kind{8, "i64s proof-node", "i64s length", "i64s bytes", "i64s"};
constexpr VectorKind ext2s_kind{16, "ext2s proof-node", "ext2s length", "ext2s bytes", "ext2s"};

// The payload bytes of a vector node's tail [count atom], charged to the budget.
std::expected<std::vector<std::uint8_t>, CertificateError> vector_payload(Noun tail, const NounSpace& space,
                                                                          ProofNodeBudget& budget,
                                                                          const VectorKind& kind) {
  if (!tail.is_cell()) return std::unexpected(E{E::Shape{kind.shape_label}});
  // The count is the declared number of elements. It decides the size of the result, whatever the
  // length of the atom beside it.
  const auto count = one_word(cell_head(tail, space), space);
  if (!count) return std::unexpected(E{E::IntegerOutOfRange{kind.length_label}});
  if (*count > budget.limits.max_vector_length)
    return std::unexpected(E{E::LimitExceeded{kind.length_label}});
  // Keeps the multiplication below from wrapping. For 16-byte elements the largest count let
  // through is 2^60 - 1. A wrapped size would make a huge count look small.
  if (*count > std::numeric_limits<std::uint64_t>::max() / kind.element_bytes)
    return std::unexpected(E{E::LimitExceeded{kind.bytes_label}});
  const std::uint64_t size = *count * kind.element_bytes;
  auto payload =
      expect_atom_bytes(cell_tail(tail, space), space, size, kind.atom_label, budget.limits.max_atom_bytes);
  if (!payload) return payload;
  // The charge is the declared size, not the atom's own length, because the declared size is what
  // was allocated. A count of 1,000 bytes with the zero atom as payload still costs 1,000.
  if (auto charged = charge_atom_bytes(budget, size); !charged) return std::unexpected(charged.error());
  return payload;
}

// Walks a null-terminated list, handing each element to `each`.
template <class Each>
std::expected<void, CertificateError> walk_list(Noun list, const NounSpace& space, const CueLimits& limits,
                                                std::string_view length_label,
                                                std::string_view improper_label, Each&& each) {
  std::uint64_t entries = 0;
  for (Noun at = list;; at = cell_tail(at, space)) {
    // The end is tested before the limit, so a list of exactly max_list_length elements is
    // accepted. With a limit of 2, the terminator after two elements ends the walk, while a third
    // cell is an error.
    if (is_zero_atom(at, space)) return {};
    // Comes before the cell check, so a list that has used up its limit and then ends in a nonzero
    // atom reports the length and not the improper shape.
    if (entries >= limits.max_list_length) return std::unexpected(E{E::LimitExceeded{length_label}});
    if (!at.is_cell()) return std::unexpected(E{E::Shape{improper_label}});
    // The first failing element ends the walk, and its error is handed on unchanged.
    if (auto ok = each(cell_head(at, space)); !ok) return ok;
    ++entries;
  }
}

}  // namespace

ProofNode::Some::Some(ProofNode node) : child(std::make_unique<ProofNode>(std::move(node))) {}
// Copies the whole subtree, so the two nodes share nothing. An empty Some stays empty.
ProofNode::Some::Some(const Some& other)
    : child(other.child ? std::make_unique<ProofNode>(*other.child) : nullptr) {}
ProofNode::Some& ProofNode::Some::operator=(const Some& other) {
  // The new child is complete before the old one is released, so assigning from a Some inside this
  // node's own subtree still reads live memory.
  if (this != &other) child = other.child ? std::make_unique<ProofNode>(*other.child) : nullptr;
  return *this;
}
// Defined outside the class because destroying the unique_ptr needs a complete ProofNode, which it
// is not yet inside its own body.
ProofNode::Some::~Some() = default;
// Entries are compared in sequence, so two maps with the same pairs in a different order are not
// equal.
bool operator==(const ProofNode::Map& a, const ProofNode::Map& b) { return a.entries == b.entries; }
bool operator==(const ProofNode::Some& a, const ProofNode::Some& b) {
  // If either child is missing, the pointers are equal only when both are null. Past this line
  // both can be dereferenced.
  if (!a.child || !b.child) return a.child == b.child;
  return *a.child == *b.child;
}

// Writes the node as [tag tail], with children first, since a cell needs its finished head and
// tail. The nouns live in the given slab, which must outlive the returned root. from_noun reads
// this form back.
Noun ProofNode::to_noun(NounSlab& slab) const {
  return std::visit(
      platform::Overloaded{
          [&](const Unit&) { return tagged(slab, tag_unit, Noun(0)); },
          [&](const Bool& v) { return tagged(slab, tag_bool, Noun(v.value ? 1 : 0)); },
          [&](const U64& v) { return tagged(slab, tag_u64, atom_from_u64(slab, v.value)); },
          [&](const I64& v) {
            // The bits are kept as they are, so -1 becomes the atom 2^64 - 1. The reader reverses
            // this with the same cast.
            return tagged(slab, tag_i64, atom_from_u64(slab, std::bit_cast<std::uint64_t>(v.value)));
          },
          [&](const Ext2& v) {
            std::vector<std::uint8_t> payload;
            put_ext(payload, v.value);
            // No count is written because the width is fixed at 16 bytes. The reader pads the atom
            // back to that length.
            return tagged(slab, tag_ext2, atom_from_le_bytes(slab, payload));
          },
          [&](const Ext2s& v) {
            std::vector<std::uint8_t> payload;
            payload.reserve(16 * v.values.size());
            for (const BinomialExtension& x : v.values) put_ext(payload, x);
            return tagged_vector(slab, tag_ext2s, v.values.size(), payload);
          },
          [&](const Bytes& v) { return tagged_vector(slab, tag_bytes, v.bytes.size(), v.bytes); },
          [&](const U64s& v) {
            std::vector<std::uint8_t> payload;
            payload.reserve(8 * v.values.size());
            for (std::uint64_t x : v.values) put_le(payload, x);
            return tagged_vector(slab, tag_u64s, v.values.size(), payload);
          },
          [&](const I64s& v) {
            std::vector<std::uint8_t> payload;
            payload.reserve(8 * v.values.size());
            for (std::int64_t x : v.values) put_le(payload, std::bit_cast<std::uint64_t>(x));
            return tagged_vector(slab, tag_i64s, v.values.size(), payload);
          },
          [&](const List& v) {
            Noun list(0);
            // Going from the last item to the first builds the list from its terminator outwards.
            // Items a, b, c give [a [b [c 0]]] with no reversal at the end.
            for (auto it = v.items.rbegin(); it != v.items.rend(); ++it)
              list = make_cell(slab, it->to_noun(slab), list);
            return tagged(slab, tag_seq, list);
          },
          [&](const Map& v) {
            Noun list(0);
            for (auto it = v.entries.rbegin(); it != v.entries.rend(); ++it) {
              // An entry is the bare cell [key value] without a tag of its own. The pairs stay in
              // their stored order, and duplicate keys are written as they stand.
              const Noun entry = make_cell(slab, it->first.to_noun(slab), it->second.to_noun(slab));
              list = make_cell(slab, entry, list);
            }
            return tagged(slab, tag_map, list);
          },
          [&](const None&) { return tagged(slab, tag_none, Noun(0)); },
          [&](const Some& v) {
            GQ_CHECK(v.child != nullptr, "a Some proof node holds a child");
            return tagged(slab, tag_some, v.child->to_noun(slab));
          },
      },
      value);
}

std::expected<ProofNode, CertificateError> ProofNode::from_noun(Noun x, const NounSpace& space,
                                                                ProofNodeBudget& budget,
                                                                std::uint64_t depth) {
  const CueLimits& limits = budget.limits;
  // The root has depth 0 in proof_node_from_jam and each level of nesting adds 1. This check
  // bounds the recursion and must come before any child is read.
  if (depth > limits.max_noun_depth) return std::unexpected(E{E::LimitExceeded{"proof-node depth"}});
  // Refuses when the count is already at the limit, so exactly max_noun_count nodes can be read.
  // The comparison with the largest value keeps the increment from wrapping.
  if (budget.nodes == std::numeric_limits<std::uint64_t>::max() || budget.nodes >= limits.max_noun_count)
    return std::unexpected(E{E::LimitExceeded{"proof-node count"}});
  // The budget is shared by reference through the recursion, so this counts nodes of the whole
  // tree, not of one branch. A node is charged before its shape is known.
  ++budget.nodes;
  if (!x.is_cell()) return std::unexpected(E{E::Shape{"proof node must be a tagged cell"}});
  const auto tag = one_word(cell_head(x, space), space);
  // A tag that is a cell or wider than one word ends here. InvalidTag is left for one-word tags
  // that match no case.
  if (!tag) return std::unexpected(E{E::IntegerOutOfRange{"proof-node tag"}});
  const Noun t = cell_tail(x, space);

  switch (*tag) {
    case tag_unit:
      // The tail must be the zero atom that to_noun writes, so a unit node has just one accepted
      // form.
      if (!is_zero_atom(t, space)) return std::unexpected(E{E::Shape{"unit proof-node tail"}});
      return ProofNode(Unit{});
    case tag_bool: {
      const auto v = one_word(t, space);
      if (!v) return std::unexpected(E{E::IntegerOutOfRange{"bool proof-node value"}});
      if (*v > 1) return std::unexpected(E{E::Shape{"bool proof-node value must be 0 or 1"}});
      return ProofNode(Bool{*v == 1});
    }
    case tag_u64: {
      const auto v = one_word(t, space);
      if (!v) return std::unexpected(E{E::IntegerOutOfRange{"u64 proof-node value"}});
      return ProofNode(U64{*v});
    }
    case tag_i64: {
      // Reads the value as up to 8 bytes and not through one_word, so the atom limit applies: a
      // max_atom_bytes below 8 refuses even a small number.
      const auto v = read_atom_u64_le(t, space, "i64 proof-node value", limits.max_atom_bytes);
      if (!v) return std::unexpected(v.error());
      return ProofNode(I64{std::bit_cast<std::int64_t>(*v)});
    }
    case tag_ext2: {
      const auto bytes = expect_atom_bytes(t, space, 16, "ext2", limits.max_atom_bytes);
      if (!bytes) return std::unexpected(bytes.error());
      const auto c0 = canonical_limb(bytes->data(), "ext2.c0");
      if (!c0) return std::unexpected(c0.error());
      const auto c1 = canonical_limb(bytes->data() + 8, "ext2.c1");
      if (!c1) return std::unexpected(c1.error());
      return ProofNode(Ext2{{*c0, *c1}});
    }
    case tag_bytes: {
      auto payload = vector_payload(t, space, budget, bytes_kind);
      if (!payload) return std::unexpected(payload.error());
      return ProofNode(Bytes{std::move(*payload)});
    }
    case tag_u64s:
    case tag_i64s: {
      const bool is_signed = *tag == tag_i64s;
      const auto payload = vector_payload(t, space, budget, is_signed ? i64s_kind : u64s_kind);
      if (!payload) return std::unexpected(payload.error());
      // The payload is exactly 8 bytes per declared element, zero padding included, so the
      // division leaves no remainder. A count of 3 with the atom 1 gives the words 1, 0, 0.
      std::vector<std::uint64_t> words(payload->size() / 8);
      for (std::size_t i = 0; i < words.size(); ++i) words[i] = get_le(payload->data() + 8 * i);
      if (!is_signed) return ProofNode(U64s{std::move(words)});
      std::vector<std::int64_t> values(words.size());
      for (std::size_t i = 0; i < words.size(); ++i) values[i] = std::bit_cast<std::int64_t>(words[i]);
      return ProofNode(I64s{std::move(values)});
    }
    case tag_ext2s: {
      const auto payload = vector_payload(t, space, budget, ext2s_kind);
      if (!payload) return std::unexpected(payload.error());
      std::vector<BinomialExtension> values(payload->size() / 16);
      for (std::size_t i = 0; i < values.size(); ++i) {
        // Element i starts at byte 16 * i, with c1 eight bytes further. Element 2 therefore has
        // its limbs at bytes 32 and 40.
        const auto c0 = canonical_limb(payload->data() + 16 * i, "ext2s.c0");
        if (!c0) return std::unexpected(c0.error());
        const auto c1 = canonical_limb(payload->data() + 16 * i + 8, "ext2s.c1");
        if (!c1) return std::unexpected(c1.error());
        values[i] = {*c0, *c1};
      }
      return ProofNode(Ext2s{std::move(values)});
    }
    case tag_seq: {
      List list;
      auto walked = walk_list(t, space, limits, "proof-node list length", "improper proof-node list",
                              [&](Noun item) -> std::expected<void, CertificateError> {
                                // List cells are not counted as nodes, only the items are. Each
                                // item is one level deeper than the list, however far along it
                                // stands.
                                auto node = from_noun(item, space, budget, depth + 1);
                                if (!node) return std::unexpected(node.error());
                                list.items.push_back(std::move(*node));
                                return {};
                              });
      if (!walked) return std::unexpected(walked.error());
      return ProofNode(std::move(list));
    }
    case tag_map: {
      Map map;
      auto walked = walk_list(t, space, limits, "proof-node map length", "improper proof-node map",
                              [&](Noun entry) -> std::expected<void, CertificateError> {
                                if (!entry.is_cell())
                                  return std::unexpected(E{E::Shape{"proof-node map entry"}});
                                // The key is read before the value, so a bad key hides a bad
                                // value, and both draw on the same budget. Order and duplicates
                                // are kept, with no search for an equal key.
                                auto key = from_noun(cell_head(entry, space), space, budget, depth + 1);
                                if (!key) return std::unexpected(key.error());
                                auto val = from_noun(cell_tail(entry, space), space, budget, depth + 1);
                                if (!val) return std::unexpected(val.error());
                                map.entries.emplace_back(std::move(*key), std::move(*val));
                                return {};
                              });
      if (!walked) return std::unexpected(walked.error());
      return ProofNode(std::move(map));
    }
    case tag_none:
      // Like unit, but under its own tag, so a missing value and a unit value stay distinct.
      if (!is_zero_atom(t, space)) return std::unexpected(E{E::Shape{"none proof-node tail"}});
      return ProofNode(None{});
    case tag_some: {
      // The child is the tail itself, with no list or count around it. It costs one more level and
      // one more node.
      auto child = from_noun(t, space, budget, depth + 1);
      if (!child) return std::unexpected(child.error());
      return ProofNode(Some(std::move(*child)));
    }
    default:
      return std::unexpected(E{E::InvalidTag{*tag}});
  }
}

std::expected<ProofNode, CertificateError> proof_node_from_jam(std::span<const std::uint8_t> bytes,
                                                               const CueLimits& limits) {
  auto slab = cue_with_limits(bytes, limits);
  if (!slab) return std::unexpected(cue_refused(slab.error()));
  // A new budget for each call, so the node count and the payload total start afresh. The same
  // limits bound first the cue and then the tree built from it.
  ProofNodeBudget budget{limits};
  // The slab is freed on return, after from_noun has copied the payloads into the node's own
  // vectors.
  return ProofNode::from_noun(slab->root(), NounSpace{}, budget);
}

std::expected<std::vector<std::uint8_t>, CertificateError> expect_atom_bytes(Noun noun,
                                                                             const NounSpace& space,
                                                                             std::uint64_t n,
                                                                             std::string_view label,
                                                                             std::uint64_t max_atom_bytes) {
  // The requested size is checked before the allocation below, so the limit also bounds the memory
  // used. It fails even if the atom itself is short.
  if (max_atom_bytes < n) return std::unexpected(E{E::LimitExceeded{"atom bytes"}});
  if (noun.is_cell()) return std::unexpected(E{E::Shape{"expected atom bytes"}});
  const std::uint64_t m = atom_block_count(3, noun, space);
  // A shorter atom is normal, since it has lost its high zero bytes, but a longer one has no place
  // for the surplus. For n = 8 the atom 256 has m = 2 and gives 00 01 followed by six zeros.
  if (m > n) return std::unexpected(E{E::PackedLengthMismatch{label, n, m}});
  std::vector<std::uint8_t> out(static_cast<std::size_t>(n), 0);
  const AtomBytes bytes(noun, space);
  if (m > 0) std::memcpy(out.data(), bytes.span().data(), static_cast<std::size_t>(m));
  return out;
}

std::expected<std::array<std::uint8_t, 32>, CertificateError> read_atom_bytes32(
    Noun noun, const NounSpace& space, std::string_view label, std::uint64_t max_atom_bytes) {
  const auto bytes = expect_atom_bytes(noun, space, 32, label, max_atom_bytes);
  if (!bytes) return std::unexpected(bytes.error());
  std::array<std::uint8_t, 32> out{};
  std::memcpy(out.data(), bytes->data(), out.size());
  return out;
}

std::expected<std::uint64_t, CertificateError> read_atom_u64_le(Noun noun, const NounSpace& space,
                                                                std::string_view label,
                                                                std::uint64_t max_atom_bytes) {
  const auto bytes = expect_atom_bytes(noun, space, 8, label, max_atom_bytes);
  if (!bytes) return std::unexpected(bytes.error());
  // expect_atom_bytes has returned exactly 8 bytes, padded if the atom was shorter, which is what
  // get_le reads.
  return get_le(bytes->data());
}

std::expected<void, CertificateError> charge_atom_bytes(ProofNodeBudget& budget, std::uint64_t count) {
  std::uint64_t total = 0;
  // The overflow test comes first, because a wrapped total could slip under the limit. With a
  // limit of 100 and 90 bytes already charged, 10 more pass and 11 fail.
  if (__builtin_add_overflow(budget.payload_bytes, count, &total) ||
      total > budget.limits.max_cumulative_atom_bytes)
    return std::unexpected(E{E::LimitExceeded{"cumulative atom bytes"}});
  // Stored only after both tests, so a refused charge leaves the budget as it was.
  budget.payload_bytes = total;
  return {};
}

}  // namespace gq::certificate
