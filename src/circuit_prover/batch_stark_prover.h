#pragma once
// prove_all_tables: proves every table of one circuit run as one batch STARK.
//
// A run leaves one trace per table: constant, public, ALU and one per non-primitive op type. The
// prover turns them into table AIRs, matrices and public values (instances in the order CONST,
// PUBLIC, ALU, then the non-primitive tables in table-prover order), proves them with the
// circuit's set-up data and returns the proof with the metadata a verifier needs to rebuild the
// same AIRs. One generic body serves both circuit-table configurations: Tip5 Merkle trees (the
// middle layer) and BLAKE3 Merkle trees (the final layer).
//
// Shared mutable state: the ALU cache of a `CircuitProverData`, one entry (schedule and
// preprocessed matrix for one key of lanes, packed steps and minimum height) behind a one-byte
// busy-wait lock held only while the entry is read or replaced, never while computing.

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "air/lookup.h"
#include "circuit/runner.h"
#include "circuit_air/alu_schedule.h"
#include "circuit_prover/npo_table_prover.h"
#include "circuit_prover/recompose_table.h"
#include "circuit_prover/table_setup.h"
#include "circuit_prover/tip5_table.h"
#include "field/goldilocks.h"
#include "field/row_major_matrix.h"
#include "proof_codec/air_variant.h"
#include "proof_codec/batch_prover_error.h"
#include "proof_codec/proof_metadata.h"
#include "proof_codec/table_packing.h"
#include "stark/batch_stark_configs.h"

namespace gq::circuit_prover {

// The configuration of one layer's circuit batch prover.
template <class Config>
struct BatchStarkProver {
  Config config;
  proof_codec::TablePacking table_packing;
  // In table order: the order of the non-primitive instances in the batch and its transcript.
  std::vector<std::shared_ptr<const NpoTableProver>> table_provers;
  proof_codec::AirVariant alu_variant = proof_codec::AirVariant::Optimized;
  // Compare all lookup multiplicities across the tables before proving (aborts on a mismatch).
  bool check_lookups = false;

  // The prover with `packing` in place of its packing.
  BatchStarkProver with_table_packing(proof_codec::TablePacking packing) && {
    table_packing = std::move(packing);
    return std::move(*this);
  }
};

// The Tip5 table prover, then the "recompose" and "recompose/coeff" provers with one lane each:
// the table provers of both recursion layers.
std::vector<std::shared_ptr<const NpoTableProver>> circuit_table_provers();

// Appends the "recompose" table prover (and the "recompose/coeff" one when `with_coeff`), one
// lane each.
template <class Config>
void register_recompose_table_provers(BatchStarkProver<Config>& prover, bool with_coeff) {
  for (auto& p : recompose_table_provers(1, with_coeff)) prover.table_provers.push_back(std::move(p));
}
// Appends a Tip5 permutation table prover for `config`.
template <class Config>
void register_tip5_table_prover(BatchStarkProver<Config>& prover, const circuit::Tip5Config& config) {
  prover.table_provers.push_back(std::make_shared<const Tip5TableProver>(config));
}

// The one-entry cache of the ALU schedule and preprocessed matrix.
class AluCache {
 public:
  struct Key {
    std::uint64_t lanes = 0;
    std::uint64_t horner_packed_steps = 0;
    std::uint64_t min_trace_height = 0;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct Entry {
    Key key;
    std::optional<circuit_air::AluSchedule> schedule;
    std::optional<field::RowMajorMatrix<field::Goldilocks>> preprocessed;
  };

  AluCache() = default;
  AluCache(const AluCache&) = delete;
  AluCache& operator=(const AluCache&) = delete;

  // A copy of the entry when its key is `key`.
  std::optional<Entry> find(const Key& key) const;
  // Replaces the entry.
  void store(Entry entry);
  // Stores the matrix only while the entry still has `key`.
  void store_matrix(const Key& key, field::RowMajorMatrix<field::Goldilocks> matrix);

 private:
  class Guard;
  mutable std::atomic<std::uint8_t> busy_{0};
  std::optional<Entry> entry_;
};

// The config-independent part of a circuit's set-up: the prepared entries of every table.
struct CircuitTableData {
  // Constant, public and ALU entries (table_setup.h).
  std::array<std::vector<field::Goldilocks>, 3> primitive_values;
  NpoValueMap npo_values;
  mutable AluCache alu_cache;
};

// The set-up of one circuit, shared read-only between runs (but for its ALU cache).
template <class Config>
struct CircuitProverData {
  typename Config::Common common;
  CircuitTableData tables;
};

// The set-up data of `setup` under `config`: commits the preprocessed traces of its AIRs.
template <class Config>
std::unique_ptr<CircuitProverData<Config>> make_circuit_prover_data(const Config& config, TableSetup setup);

// The instances of one batch before proving, in instance order.
struct TableInstances {
  std::vector<circuit_air::CircuitTableAir> airs;
  std::vector<field::RowMajorMatrix<field::Goldilocks>> traces;
  std::vector<std::vector<field::Goldilocks>> public_values;
  std::vector<proof_codec::NonPrimitiveTableEntry> non_primitives;
  std::uint64_t public_lanes = 1;
  std::uint64_t alu_lanes = 1;
  // Constant values, public values and ALU operations of the run, each at least 1.
  std::array<std::uint64_t, 3> primitive_rows{};
  // A table is proved with fewer lanes than the packing gives it: the set-up's common data no
  // longer fits the shapes.
  bool lanes_reduced = false;
};

// Steps before proving: lanes, traces, AIRs (the non-primitive ones over the set-up's
// preprocessed values), public values and metadata entries; logs the "AIR shape" events.
[[nodiscard]] std::expected<TableInstances, proof_codec::BatchProverError> assemble_table_instances(
    const proof_codec::TablePacking& packing,
    std::span<const std::shared_ptr<const NpoTableProver>> table_provers, const circuit::Traces& traces,
    const CircuitTableData& data);

template <class Config>
struct CircuitBatchProof {
  typename Config::Proof proof;
  proof_codec::CircuitProofMetadata<typename Config::Commitment> metadata;
  // The per-instance lookups of the common data used (in memory only).
  std::vector<std::vector<air::Lookup>> lookups;
};

// Proves the run's tables. Fails, before proving, with `Verify` when the packing binds more
// public lanes than the run has public values, and with `MissingTableProver` for a non-primitive
// trace with rows that no table prover owns. Span "prove_all_tables".
template <class Config>
[[nodiscard]] std::expected<CircuitBatchProof<Config>, proof_codec::BatchProverError> prove_all_tables(
    const BatchStarkProver<Config>& prover, const circuit::Traces& traces, const CircuitProverData<Config>& data);

// The metadata a proof by `prover` carries: its packing with the lanes the run's public and ALU
// tables were proved with, their row counts, the non-primitive tables, and the preprocessed part
// of `common`. Also what a caller that lays out a proof before it exists fills in.
template <class Config>
proof_codec::CircuitProofMetadata<typename Config::Commitment> circuit_proof_metadata(
    const BatchStarkProver<Config>& prover, std::uint64_t public_lanes, std::uint64_t alu_lanes,
    const std::array<std::uint64_t, 3>& primitive_rows, std::vector<proof_codec::NonPrimitiveTableEntry> non_primitives,
    const typename Config::Common& common) {
  proof_codec::CircuitProofMetadata<typename Config::Commitment> m;
  m.table_packing = prover.table_packing;
  m.table_packing.public_lanes = public_lanes;
  m.table_packing.alu_lanes = alu_lanes;
  m.public_binding_lanes = prover.table_packing.public_binding_lanes;
  m.primitive_rows = primitive_rows;
  m.alu_variant = prover.alu_variant;
  m.ext_degree = 2;
  m.binomial_w = field::Goldilocks(7);
  m.alu_quintic_trinomial = false;
  m.non_primitives = std::move(non_primitives);
  m.preprocessed_common = common.preprocessed;
  return m;
}

extern template std::unique_ptr<CircuitProverData<stark::Tip5TablesConfig>> make_circuit_prover_data(
    const stark::Tip5TablesConfig&, TableSetup);
extern template std::unique_ptr<CircuitProverData<stark::Blake3TablesConfig>> make_circuit_prover_data(
    const stark::Blake3TablesConfig&, TableSetup);
extern template std::expected<CircuitBatchProof<stark::Tip5TablesConfig>, proof_codec::BatchProverError>
prove_all_tables(const BatchStarkProver<stark::Tip5TablesConfig>&, const circuit::Traces&,
                 const CircuitProverData<stark::Tip5TablesConfig>&);
extern template std::expected<CircuitBatchProof<stark::Blake3TablesConfig>, proof_codec::BatchProverError>
prove_all_tables(const BatchStarkProver<stark::Blake3TablesConfig>&, const circuit::Traces&,
                 const CircuitProverData<stark::Blake3TablesConfig>&);

}  // namespace gq::circuit_prover
