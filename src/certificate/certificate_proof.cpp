// The proof element's limit walk and the digest bytes.
#include "certificate/certificate_proof.h"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "platform/overloaded.h"

namespace gq::certificate {

using noun::CueLimits;

namespace {

using E = CertificateError;
using field::Goldilocks;

using namespace certificate_failures;

// Tests the stored word itself, since a node built in memory has not been through the limb check
// that from_noun makes on nouns.
bool canonical(Goldilocks x) { return x.word() < Goldilocks::order; }

// Every node of the tree against the limits, depth first from the root (depth 0).
std::expected<void, CertificateError> walk_limits(const ProofNode& root, const CueLimits& limits) {
  // An explicit stack replaces recursion, so a deep tree cannot exhaust the call stack before the
  // depth limit is tested. The entries point into the caller's tree, which must stay unchanged
  // during the walk.
  std::vector<std::pair<const ProofNode*, std::uint64_t>> stack{{&root, 0}};
  std::uint64_t visited = 0;
  const auto vector_limits = [&](std::uint64_t count, std::uint64_t element_bytes,
                                 std::string_view length_label) -> std::expected<void, CertificateError> {
    if (count > limits.max_vector_length) return fail(E::LimitExceeded{length_label});
    // Dividing the limit instead of multiplying the count avoids overflow. With max_atom_bytes 100
    // and 16-byte elements the quotient is 6, so 6 values (96 bytes) pass and 7 (112 bytes) fail.
    if (count > limits.max_atom_bytes / element_bytes) return fail(E::LimitExceeded{"atom bytes"});
    return {};
  };
  while (!stack.empty()) {
    // The pair is copied out because the pop destroys it and the pushes below may move the stack's
    // storage.
    const auto [node, depth] = stack.back();
    stack.pop_back();
    if (depth > limits.max_noun_depth) return fail(E::LimitExceeded{"proof-node depth"});
    // Counting before comparing lets exactly max_noun_count nodes through, the same bound that
    // from_noun keeps.
    if (++visited > limits.max_noun_count) return fail(E::LimitExceeded{"proof-node count"});
    auto checked = std::visit(
        platform::Overloaded{
            [&](const ProofNode::Ext2& v) -> std::expected<void, CertificateError> {
              if (!canonical(v.value.c0)) return fail(E::NonCanonicalField{"ext2.c0"});
              if (!canonical(v.value.c1)) return fail(E::NonCanonicalField{"ext2.c1"});
              return {};
            },
            [&](const ProofNode::Ext2s& v) -> std::expected<void, CertificateError> {
              if (auto r = vector_limits(v.values.size(), 16, "ext2s length"); !r) return r;
              for (const auto& x : v.values) {
                if (!canonical(x.c0)) return fail(E::NonCanonicalField{"ext2s.c0"});
                if (!canonical(x.c1)) return fail(E::NonCanonicalField{"ext2s.c1"});
              }
              return {};
            },
            [&](const ProofNode::Bytes& v) { return vector_limits(v.bytes.size(), 1, "bytes length"); },
            [&](const ProofNode::U64s& v) { return vector_limits(v.values.size(), 8, "u64s length"); },
            [&](const ProofNode::I64s& v) { return vector_limits(v.values.size(), 8, "i64s length"); },
            [&](const ProofNode::List& v) -> std::expected<void, CertificateError> {
              if (v.items.size() > limits.max_list_length) return fail(E::LimitExceeded{"proof-node list length"});
              // The length check comes first, so an overlong list adds nothing to the stack.
              // Children come off in reverse, so when two siblings fail, the later one's error is
              // returned.
              for (const ProofNode& item : v.items) stack.emplace_back(&item, depth + 1);
              return {};
            },
            [&](const ProofNode::Map& v) -> std::expected<void, CertificateError> {
              if (v.entries.size() > limits.max_list_length) return fail(E::LimitExceeded{"proof-node map length"});
              for (const auto& [key, value] : v.entries) {
                stack.emplace_back(&key, depth + 1);
                stack.emplace_back(&value, depth + 1);
              }
              return {};
            },
            [&](const ProofNode::Some& v) -> std::expected<void, CertificateError> {
              // A Some without a child passes this walk as a leaf, whereas to_noun treats it as a
              // fatal error.
              if (v.child) stack.emplace_back(v.child.get(), depth + 1);
              return {};
            },
            [](const auto&) -> std::expected<void, CertificateError> { return {}; },
        },
        node->value);
    if (!checked) return checked;
  }
  return {};
}

}  // namespace

std::expected<proof_codec::CompactCertificate, CertificateError> compact_certificate_from_proof_node(
    const ProofNode& node, const CueLimits& limits) {
  // The walk covers the whole tree before the root's kind is looked at, so a list root that breaks
  // a limit reports that limit and not the Shape error.
  if (auto walked = walk_limits(node, limits); !walked) return std::unexpected(walked.error());
  const auto* bytes = std::get_if<ProofNode::Bytes>(&node.value);
  if (bytes == nullptr) return fail(E::Shape{"compact recursive certificate must be bytes"});
  // This fixed cap holds even when the caller's limits would allow a longer byte string.
  if (bytes->bytes.size() > proof_codec::max_compact_certificate_bytes)
    return fail(E::LimitExceeded{"compact recursive certificate bytes"});
  auto certificate = proof_codec::decode_compact_certificate(bytes->bytes);
  if (!certificate) return fail(E::Deserialize{std::string(proof_codec::error_message(certificate.error()))});
  return std::move(*certificate);
}

std::expected<DigestLimbs, CertificateError> parse_verifier_key_digest(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != verifier_key_digest_bytes)
    return fail(E::CompactVerifierKeyDigestEncoding{fmt::format(
        "compact batch verifier-key digest has {} bytes, expected {}", bytes.size(), verifier_key_digest_bytes)});
  // The limbs must start at zero because the bytes are ORed into them.
  DigestLimbs limbs{};
  for (std::size_t i = 0; i < limbs.size(); ++i) {
    for (std::size_t b = 0; b < 8; ++b) limbs[i] |= std::uint64_t{bytes[8 * i + b]} << (8 * b);
    // The order is 2^64 - 2^32 + 1, so eight 0xff bytes are refused. Refusing instead of reducing
    // leaves one encoding for each digest.
    if (limbs[i] >= Goldilocks::order)
      return fail(E::CompactVerifierKeyDigestEncoding{
          fmt::format("compact batch verifier-key digest limb {} is not canonical Goldilocks: {}", i, limbs[i])});
  }
  return limbs;
}

}  // namespace gq::certificate
