/*
 * Turns a ProveRequest into JSON text, indented or on one line. Both public writers build the same
 * document through to_json and differ only in their dump settings, so a field added there shows up
 * in both forms. The JSON type keeps keys in insertion order, which makes the order of the
 * assignments the order of the output.
 */
#include "cli/prove_request.h"

#include <nlohmann/json.hpp>

namespace gq::cli {
namespace {

using ordered = nlohmann::ordered_json;

ordered optional_text(const std::optional<std::string>& v) { return v ? ordered(*v) : ordered(nullptr); }

ordered to_json(const ProveRequest& r) {
  ordered seeds = ordered::object();
  seeds["a"] = r.matrix_seeds.a;
  seeds["b"] = r.matrix_seeds.b;
  seeds["hi"] = r.matrix_seeds.hi;

  ordered inclusion = ordered::object();
  inclusion["coinbase_tx"] = r.merge.aux_inclusion.coinbase_tx;
  // Created before the loop so that an empty branch is written as [] instead of leaving the key
  // out.
  inclusion["merkle_branch"] = ordered::array();
  for (const auto& s : r.merge.aux_inclusion.merkle_branch) inclusion["merkle_branch"].push_back(s);

  const MergeJob& m = r.merge;
  ordered merge = ordered::object();
  merge["chain"] = m.chain;
  merge["aux_commitment"] = m.aux_commitment;
  merge["quor_block_commitment"] = m.quor_block_commitment;
  merge["aux_target"] = m.aux_target;
  merge["aux_target_domain"] = target_domain_name(m.aux_target_domain);
  merge["consensus_target"] = optional_text(m.consensus_target);
  merge["pow_len"] = m.pow_len;
  merge["candidate_id"] = m.candidate_id;
  merge["aux_bytes"] = m.aux_bytes;
  merge["aux_inclusion"] = std::move(inclusion);
  // Presence alone is tested, so a ttl of 0 is written as 0 and not as null. Both arms are wrapped
  // to give the conditional a single type.
  merge["ttl_ms"] = m.ttl_ms ? ordered(*m.ttl_ms) : ordered(nullptr);
  merge["verifier_key_digest"] = optional_text(m.verifier_key_digest);
  merge["lazy_cert"] = m.lazy_cert;

  ordered out = ordered::object();
  out["schema"] = r.schema;
  out["prover_revision"] = r.prover_revision;
  out["job_id"] = r.job_id;
  out["header_hex"] = r.header_hex;
  out["config_hex"] = r.config_hex;
  out["m"] = r.m;
  out["n"] = r.n;
  out["k"] = r.k;
  out["rank"] = r.rank;
  out["a_offset"] = r.a_offset;
  out["b_offset"] = r.b_offset;
  out["jackpot_hash"] = r.jackpot_hash;
  out["matrix_seeds"] = std::move(seeds);
  out["merge"] = std::move(merge);
  return out;
}

}  // namespace

const char* target_domain_name(TargetDomain d) { return d == TargetDomain::Jackpot ? "jackpot" : "consensus"; }

// Texts come from a parsed request (valid UTF-8) or from this program; replace keeps a stray
// invalid byte from throwing.
std::string request_to_json_pretty(const ProveRequest& request) {
  return to_json(request).dump(2, ' ', false, ordered::error_handler_t::replace);
}

// An indent of -1 selects the form without line breaks or padding.
std::string request_to_json(const ProveRequest& request) {
  return to_json(request).dump(-1, ' ', false, ordered::error_handler_t::replace);
}

}  // namespace gq::cli
