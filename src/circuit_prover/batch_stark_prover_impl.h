/*
 * Carries one circuit run from its traces to a batch proof. Set-up commits the preprocessed traces
 * once and keeps them with the prepared table values; each proof assembles its instances from
 * those, rebuilds the common data only when lanes were reduced, optionally compares the lookups,
 * proves, and then fills in the metadata. AIRs, traces, public values and lookups are parallel
 * lists, so one index selects the same table in all of them.
 */
#pragma once
// The configuration-generic steps of the circuit batch prover (batch_stark_prover.h): common
// data, the optional lookup check, the batch proof and its metadata.

#include <span>
#include <utility>

#include "air/lookup_debug.h"
#include "circuit_air/circuit_table_batch.h"
#include "circuit_prover/batch_stark_prover.h"
#include "field/log2.h"
#include "platform/log.h"
#include "stark/batch_stark_common.h"
#include "stark/prover.h"

namespace gq::circuit_prover {

template <class Config>
std::unique_ptr<CircuitProverData<Config>> make_circuit_prover_data(const Config& config, TableSetup setup) {
  // Built in place on the heap, because the ALU cache inside can be neither copied nor moved. The
  // cache starts empty.
  auto data = std::make_unique<CircuitProverData<Config>>();
  data->common = stark::build_common_data(config, std::span<const circuit_air::CircuitTableAir>(setup.airs),
                                          std::span<const std::size_t>(setup.log_heights));
  data->tables.primitive_values = std::move(setup.primitive_values);
  data->tables.npo_values = std::move(setup.npo_values);
  return data;
}

namespace detail {

// Aborts with the first unbalanced tuple of any lookup of the batch.
template <class Common>
void check_table_lookups(const TableInstances& inst, const Common& common) {
  // Filled completely before any view is taken, so that no later push_back moves a matrix that a
  // view refers to.
  std::vector<std::optional<field::RowMajorMatrix<field::Goldilocks>>> preprocessed;
  for (const auto& air : inst.airs) preprocessed.push_back(air.preprocessed_trace());
  std::vector<air::LookupDebugInstance> debug;
  for (std::size_t i = 0; i < inst.airs.size(); ++i) {
    std::optional<field::MatrixView<field::Goldilocks>> view;
    // A matrix of width zero is passed on as no preprocessed trace.
    if (preprocessed[i] && preprocessed[i]->width() != 0) view = preprocessed[i]->as_view();
    debug.push_back({inst.traces[i], view, inst.public_values[i], common.lookups[i]});
  }
  air::check_lookup_multiplicities_debug(debug);
}

}  // namespace detail

template <class Config>
std::expected<CircuitBatchProof<Config>, proof_codec::BatchProverError> prove_all_tables(
    const BatchStarkProver<Config>& prover, const circuit::Traces& traces,
    const CircuitProverData<Config>& data) {
  GQ_SPAN(Info, "qn_circuit_prover::batch_stark_prover", "prove_all_tables");
  auto assembled = assemble_table_instances(prover.table_packing, prover.table_provers, traces, data.tables);
  if (!assembled) return std::unexpected(assembled.error());
  TableInstances& inst = *assembled;

  std::optional<typename Config::Common> rebuilt;
  if (inst.lanes_reduced) {
    // With fewer lanes a table needs more rows, so the heights are read from the traces
    // themselves: a height of 1024 gives 10.
    std::vector<std::size_t> log_heights;
    for (const auto& t : inst.traces) log_heights.push_back(field::log2_strict(t.height()));
    rebuilt = stark::build_common_data(prover.config, std::span<const circuit_air::CircuitTableAir>(inst.airs),
                                       std::span<const std::size_t>(log_heights));
  }
  const typename Config::Common& common = rebuilt ? *rebuilt : data.common;
  if (prover.check_lookups) detail::check_table_lookups(inst, common);

  // The instances point into inst, whose lists must stay unchanged until prove_batch returns.
  std::vector<stark::ProverInstance<circuit_air::CircuitTableAir>> instances;
  instances.reserve(inst.airs.size());
  for (std::size_t i = 0; i < inst.airs.size(); ++i)
    instances.push_back({&inst.airs[i], &inst.traces[i], inst.public_values[i]});
  CircuitBatchProof<Config> out;
  out.proof = stark::prove_batch(
      prover.config, std::span<const stark::ProverInstance<circuit_air::CircuitTableAir>>(instances), common);

  // The metadata must carry the preprocessed part of the common data the proof was made with,
  // rebuilt or not.
  out.metadata = circuit_proof_metadata(prover, inst.public_lanes, inst.alu_lanes, inst.primitive_rows,
                                        std::move(inst.non_primitives), common);
  out.lookups = common.lookups;
  return out;
}

}  // namespace gq::circuit_prover
