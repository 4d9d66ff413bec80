#pragma once
// The statement of a winning ticket and its proof of layer L0.
//
// prove_ticket_l0 takes the work part of a ticket that passed the entry checks (ticket_checks.h),
// the attempt's public proof params (its block context), the job parameters and the replayed
// matrices; it checks that they describe one job and that their trace fits the consensus cap,
// builds the composite trace of the statement, checks the statement it carries against the
// ticket, proves it, compares the proof's public inputs with the ticket and verifies the proof
// against the canonical program and the target. The recursion layers (recursive_run.h) take the
// result from there; prove_ticket runs both.

#include <cstdint>
#include <expected>
#include <span>

#include "aipow/matmul_params.h"
#include "aipow/public_proof_params.h"
#include "aipow/targets.h"
#include "aipow/tile_product.h"
#include "aipow/work_context.h"
#include "aipow_zk/canonical_program.h"
#include "aipow_zk/composite_proof.h"
#include "aipow_zk/composite_public_inputs.h"
#include "bridge_error/zk_prove_error.h"
#include "field/goldilocks.h"
#include "field/row_major_matrix.h"
#include "platform/profile.h"

namespace gq::bridge {

// The work part of a ticket: its pattern ticket, work context and work-scaled Quorvanta target.
struct WorkPart {
  const aipow::PatternTicket& ticket;
  const aipow::WorkContext& context;
  const aipow::U256& scaled_quorvanta_target;
};

// Where the ticket's tile sits: computed only when both patterns hold exactly `tile` indices, both
// offsets are multiples of it and it does not exceed n (else all zero).
struct TilePosition {
  std::uint32_t row_tile = 0;
  std::uint32_t col_tile = 0;
  std::uint32_t found_idx = 0;  // row_tile * (n / tile) + col_tile
  friend bool operator==(const TilePosition&, const TilePosition&) = default;
};
TilePosition tile_position(const aipow::PublicProofParams& context, std::uint32_t tile);

// What the canonical program is rebuilt from, besides the parameters.
struct ProgramInputs {
  aipow::StripSchedules schedules;
  aipow_zk::ProgramKeys keys;
  TilePosition tile;
};

// The composite proof with what a verifier of it needs besides the program.
struct L0Proof {
  aipow_zk::CompositeProof composite;
  aipow_zk::CompositePublicInputs public_inputs;
  std::uint64_t trace_height = 0;
  bool fold_mode = false;
};

struct L0Run {
  L0Proof l0;
  ProgramInputs program_inputs;
  aipow::ZkParams zk_params;
  aipow::Bytes32 h_a_chunk{};  // the matrix commitments the openings recomputed
  aipow::Bytes32 h_b_chunk{};
};

// A ticket's statement up to its proof: the run without its composite proof, and the finished
// composite trace that proves it.
struct L0Statement {
  L0Run run;
  field::RowMajorMatrix<field::Goldilocks> trace;
};

// The statement of a proof against the ticket, in order: PublicInputMismatch "HASH_A", "HASH_B",
// "JOB_KEY", "COMMITMENT_HASH", "JACKPOT_MSG", "HASH_JACKPOT".
[[nodiscard]] std::expected<void, bridge_error::ZkProveError> check_proof_against_ticket(
    const aipow_zk::CompositePublicInputs& public_inputs, const WorkPart& work);

// The ticket's statement proved as layer L0 and verified again. The error is the first failing
// check's (ParamsMismatch, ZkParamsInvalid, GliskMergeUnsupportedTileShape, CommitmentMismatch,
// PublicInputMismatch, Pow). A trace taller than the consensus cap is refused with ZkParamsInvalid
// "ai-pow trace height above consensus cap" before anything is allocated. A holds m*k bytes row by
// row, B n*k bytes column by column.
[[nodiscard]] std::expected<L0Run, bridge_error::ZkProveError> prove_ticket_l0(
    const WorkPart& work, const aipow::PublicProofParams& context, const aipow::MatmulParams& params,
    std::span<const std::int8_t> a, std::span<const std::int8_t> b, platform::ProverProfile profile);

// The two halves of prove_ticket_l0: every check and the trace, then the proof and its checks.
[[nodiscard]] std::expected<L0Statement, bridge_error::ZkProveError> build_l0_statement(
    const WorkPart& work, const aipow::PublicProofParams& context, const aipow::MatmulParams& params,
    std::span<const std::int8_t> a, std::span<const std::int8_t> b, platform::ProverProfile profile);
[[nodiscard]] std::expected<L0Run, bridge_error::ZkProveError> prove_l0_statement(
    L0Statement statement, const WorkPart& work, const aipow::MatmulParams& params,
    platform::ProverProfile profile);

}  // namespace gq::bridge
