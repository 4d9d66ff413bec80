#pragma once
// ProofNode: a small tagged tree of proof values carried inside a certificate noun. In this
// system the certificate's proof element is always a Bytes node holding the compact certificate.
//
// Noun forms (a tag is the atom whose little-endian bytes are its text):
//   Unit   ["n" 0]              Bool  ["b" 0|1]          U64  ["u" value]
//   I64    ["i" the value's 64-bit two's complement]     Ext2 ["ext2" c0 + c1 * 2^64]
//   Ext2s  ["ext2s" [count atom]], 16 bytes per element: c0 then c1, little-endian
//   Bytes  ["bytes" [length atom]], the bytes little-endian
//   U64s / I64s  ["u64s" / "i64s" [count atom]], 8 little-endian bytes per element
//   List   ["seq" [e0 [e1 [... 0]]]]                     Map  ["map" [[k0 v0] [[k1 v1] [... 0]]]]
//   None   ["none" 0]           Some  ["some" child]
// A vector's atom holds exactly count * element-size bytes, so its trailing zero bytes vanish
// from the atom and the declared count restores them. Extension limbs are canonical (below p).
//
// Decoding (`ProofNode::from_noun`) is strict and bounded: every declared length is checked
// against the limits before anything is allocated, the depth and the number of nodes are
// capped, and the total payload bytes copied are charged to a running budget. Every failure is a
// CertificateError, never a stop of the process.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "certificate/certificate_error.h"
#include "field/binomial_extension.h"
#include "noun/cue_limits.h"
#include "noun/noun.h"
#include "noun/noun_slab.h"

namespace gq::certificate {

namespace detail {
template <class V, class Variant>
struct is_alternative : std::false_type {};
template <class V, class... Ts>
struct is_alternative<V, std::variant<Ts...>> : std::bool_constant<(std::is_same_v<V, Ts> || ...)> {};
}  // namespace detail

// The limits a decode runs under and what it has used of them so far. A failed decode leaves the
// counters where they stopped.
struct ProofNodeBudget {
  noun::CueLimits limits;
  std::uint64_t nodes = 0;          // proof nodes decoded
  std::uint64_t payload_bytes = 0;  // vector payload bytes copied
};

class ProofNode {
 public:
  struct Unit {
    friend bool operator==(const Unit&, const Unit&) = default;
  };
  struct Bool {
    bool value = false;
    friend bool operator==(const Bool&, const Bool&) = default;
  };
  struct U64 {
    std::uint64_t value = 0;
    friend bool operator==(const U64&, const U64&) = default;
  };
  struct I64 {
    std::int64_t value = 0;
    friend bool operator==(const I64&, const I64&) = default;
  };
  struct Ext2 {
    field::BinomialExtension value;
    friend bool operator==(const Ext2&, const Ext2&) = default;
  };
  struct Ext2s {
    std::vector<field::BinomialExtension> values;
    friend bool operator==(const Ext2s&, const Ext2s&) = default;
  };
  struct Bytes {
    std::vector<std::uint8_t> bytes;
    friend bool operator==(const Bytes&, const Bytes&) = default;
  };
  struct U64s {
    std::vector<std::uint64_t> values;
    friend bool operator==(const U64s&, const U64s&) = default;
  };
  struct I64s {
    std::vector<std::int64_t> values;
    friend bool operator==(const I64s&, const I64s&) = default;
  };
  struct List {
    std::vector<ProofNode> items;
    friend bool operator==(const List&, const List&) = default;
  };
  // Compared out of line, where ProofNode is complete (a pair of an incomplete type cannot be).
  struct Map {
    std::vector<std::pair<ProofNode, ProofNode>> entries;
    friend bool operator==(const Map& a, const Map& b);
  };
  struct None {
    friend bool operator==(const None&, const None&) = default;
  };
  // One boxed child; copies are deep. (Some(some) copies a Some; Some(ProofNode(some)) nests one.)
  struct Some {
    std::unique_ptr<ProofNode> child;
    Some() = default;
    explicit Some(ProofNode node);
    Some(const Some& other);
    Some(Some&&) noexcept = default;
    Some& operator=(const Some& other);
    Some& operator=(Some&&) noexcept = default;
    ~Some();
    friend bool operator==(const Some& a, const Some& b);
  };

  using Variant = std::variant<Unit, Bool, U64, I64, Ext2, Ext2s, Bytes, U64s, I64s, List, Map, None, Some>;

  ProofNode() = default;
  template <class V>
  requires detail::is_alternative<std::remove_cvref_t<V>, Variant>::value ProofNode(V v)
      : value(std::move(v)) {}  // NOLINT: every variant converts implicitly

  Variant value;

  // Builds the node's noun bottom-up in `slab`.
  noun::Noun to_noun(noun::NounSlab& slab) const;
  // Decodes the proof node `noun` found at `depth` (the root is at 0).
  [[nodiscard]] static std::expected<ProofNode, CertificateError> from_noun(noun::Noun noun,
                                                                            const noun::NounSpace& space,
                                                                            ProofNodeBudget& budget,
                                                                            std::uint64_t depth = 0);

  friend bool operator==(const ProofNode&, const ProofNode&) = default;
};

// Cues untrusted jammed bytes under `limits` and decodes the root as a proof node with a fresh
// budget: the whole road from outside bytes, for fuzzing and tests.
[[nodiscard]] std::expected<ProofNode, CertificateError> proof_node_from_jam(
    std::span<const std::uint8_t> bytes, const noun::CueLimits& limits = {});

// The typed atom readers that the proof-node and certificate decoders share.
//
// Exactly n bytes: the atom's value little-endian, zero-padded above its significant bytes.
// LimitExceeded("atom bytes") when `max_atom_bytes` < n, Shape("expected atom bytes") for a cell,
// PackedLengthMismatch{label, n, significant bytes} when the atom needs more than n.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, CertificateError> expect_atom_bytes(
    noun::Noun noun, const noun::NounSpace& space, std::uint64_t n, std::string_view label,
    std::uint64_t max_atom_bytes);
// expect_atom_bytes with n = 32.
[[nodiscard]] std::expected<std::array<std::uint8_t, 32>, CertificateError> read_atom_bytes32(
    noun::Noun noun, const noun::NounSpace& space, std::string_view label, std::uint64_t max_atom_bytes);
// expect_atom_bytes with n = 8, read as one little-endian word.
[[nodiscard]] std::expected<std::uint64_t, CertificateError> read_atom_u64_le(noun::Noun noun,
                                                                              const noun::NounSpace& space,
                                                                              std::string_view label,
                                                                              std::uint64_t max_atom_bytes);
// Adds `count` payload bytes to the budget: LimitExceeded("cumulative atom bytes") past
// max_cumulative_atom_bytes (or on overflow).
[[nodiscard]] std::expected<void, CertificateError> charge_atom_bytes(ProofNodeBudget& budget,
                                                                      std::uint64_t count);

}  // namespace gq::certificate
