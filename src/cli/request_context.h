#pragma once
// Reading a request and deriving its validated context: everything the later steps need that
// must agree between the request's fields, the decoded header and mining config, the merge data
// and the proof shape. All checks are cheap; no matrix is generated here.

#include <cstdint>
#include <expected>
#include <string>

#include "aipow/aux_inclusion.h"
#include "aipow/glisk_header.h"
#include "aipow/matmul_params.h"
#include "aipow/mining_config.h"
#include "aipow/quorvanta_aux.h"
#include "cli/prove_request.h"
#include "platform/error.h"

namespace gq::cli {

inline constexpr std::size_t max_request_bytes = 65'536;
inline constexpr std::uint64_t pattern_limit = 64;

struct RequestContext {
  aipow::GliskHeader header;
  aipow::MiningConfig config;  // always dense
  aipow::QuorvantaAux aux;
  aipow::Bytes32 quorvanta_target{};
  aipow::AuxInclusion inclusion;  // the coinbase as bytes, an empty branch
  aipow::MatmulParams matmul_params;
  std::uint64_t trace_height = 0;
};

// Reads at most 65,536 bytes, whatever the file is (regular file, FIFO, device), parses and
// validates the request.
[[nodiscard]] std::expected<ProveRequest, platform::Error> read_request(const std::string& path);

[[nodiscard]] std::expected<RequestContext, platform::Error> validate_request_context(const ProveRequest& request);

// The preflight summary, one line of compact JSON without its newline:
// {"matrix_bytes":…,"prover_revision":"…","trace_height":…}.
std::string preflight_report(const ProveRequest& request, const RequestContext& context);

}  // namespace gq::cli
