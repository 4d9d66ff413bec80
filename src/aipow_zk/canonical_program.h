#pragma once
// The canonical program: the 22 program (preprocessed) columns of a job's composite trace,
// computed from public data alone.
//
// The composite AIR pins 22 main columns (control word, packed noise, BLAKE3 parameter word or CV
// source row, packed pair id, the eight noised_packed ids, row index, the two packed chip
// selectors) to the program on every row. The prover's trace writers follow the row schedule of
// canonical_layout.h and so write exactly these values; the verifier rebuilds the program from the
// job parameters, the two strip schedules and the noise keys, and checks the proof against it.
//
// Signed values (the packed noise) are stored as their field images. Every value not named for a
// row's class is 0; column 19 is the row index on every row.
//
// Under the hardened profile the first row of every parent compression also names, in main
// columns 266 and 267 (program columns 12 and 13) with flags 12 and 14, the output rows of its left
// and right child where that child is computed in the trace: the lookup "cv_routing" then ties the
// parent's message words to its children's outputs, so the opened chunk bytes are bound to the
// committed root.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "aipow/glisk_header.h"
#include "aipow/matmul_params.h"
#include "aipow_zk/canonical_layout.h"
#include "aipow_zk/composite_layout.h"
#include "aipow_zk/control_flags.h"
#include "aipow_zk/trace_ids.h"
#include "field/goldilocks.h"
#include "field/row_major_matrix.h"
#include "platform/profile.h"

namespace gq::aipow_zk {

// The keys the program reads: the noise of A is keyed with the commitment hash, that of B with
// b_noise_key. The job key keys the BLAKE3 trees, which the program does not hash.
struct ProgramKeys {
  aipow::Bytes32 job_key{};
  aipow::Bytes32 commitment_hash{};
  aipow::Bytes32 b_noise_key{};
};

using ProgramRow = std::array<field::Goldilocks, program_width>;

// The first matrix row covered by a strip's first opened chunk (its lane base), or
// ChunkByteOffsetOverflow / ChunkBaseNotRowAligned.
[[nodiscard]] std::expected<std::uint64_t, StatementError> strip_row_base(const char* name,
                                                                          std::uint64_t first_chunk,
                                                                          std::uint64_t k);

// The schedule's last index minus the lane base, plus 1: the strip's lane count, or the row base's
// error, or RowOriginAboveLastIndex.
[[nodiscard]] std::expected<std::uint64_t, StatementError> strip_lane_span(
    const char* name, std::span<const std::uint32_t> schedule, std::uint64_t first_chunk, std::uint64_t k);

// Where one strip's rows stand and what their ids are.
struct StripPlacement {
  StripOpeningPlan plan;
  std::uint64_t first_chunk = 0;
  std::uint64_t lane_base = 0;
  std::vector<std::uint64_t> lanes;  // schedule entry minus lane_base, per tile row (column)
  std::uint64_t id_base = 0;
  std::uint64_t base_row = 0;  // the first row of the opening
  Flag tag = Flag::HashAOut;
  std::vector<std::int8_t> noise;  // the noise of every byte of the opened chunks, 1024 per chunk
};

struct ProgramPlan {
  aipow::ZkParams params;
  CanonicalLayout layout;
  StripPlacement a;
  StripPlacement b;
  std::uint64_t w_tile = 0;
  platform::ProverProfile profile = platform::ProverProfile::Specified;
};

// The program values of one row.
ProgramRow canonical_program_row(std::uint64_t row, RowClass cls, const ProgramPlan& plan);

// The program matrix (width 22, trace_len rows), or the first failing check: the parameter check
// (Params), NoiseRankNotMultipleOf16, TraceLenNotPowerOfTwo, the schedules (Params), the layout,
// the strip alignment and span, and the id budget.
[[nodiscard]] std::expected<field::RowMajorMatrix<field::Goldilocks>, StatementError> canonical_program(
    const aipow::ZkParams& params, const aipow::StripSchedules& schedules, const ProgramKeys& keys,
    std::uint64_t trace_len, platform::ProverProfile profile);

}  // namespace gq::aipow_zk
