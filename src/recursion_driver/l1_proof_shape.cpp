/*
 * Predicts the layout of an L1 proof from the circuit's operation counts and the L1 preparation.
 * It counts the operations per table, forms the metadata from those counts, rebuilds the AIRs from
 * that metadata, and turns each AIR with its preprocessed entry into an InstanceShape for
 * batch_proof_template. Index i means the same table in the AIRs, the lookups and the preprocessed
 * metadata, so the order of the tables must hold from start to end.
 */
#include "recursion_driver/l1_proof_shape.h"

#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "air/lookup_verification.h"
#include "circuit/non_primitive_executor.h"
#include "recursion_driver/compact_verifier.h"
#include "recursion_driver/proof_template.h"
#include "stark/batch_stark_common_impl.h"
#include "stark/next_row_openings.h"

namespace gq::recursion_driver {

using proof_codec::NonPrimitiveTableEntry;

std::optional<L1BatchProof> l1_proof_template(const circuit::Circuit& l1_circuit, const L1Prep& prep) {
  const auto& prover = prep.prover;
  const auto& common = prep.data->common;
  const proof_codec::TablePacking& packing = prover.table_packing;

  std::uint64_t constants = 0, publics = 0, alu_ops = 0;
  std::map<std::string, std::uint64_t, std::less<>> npo_rows;
  for (const circuit::Op& op : l1_circuit.ops) {
    if (std::holds_alternative<circuit::ConstOp>(op)) {
      ++constants;
    } else if (std::holds_alternative<circuit::PublicOp>(op)) {
      ++publics;
    } else if (std::holds_alternative<circuit::AluOp>(op)) {
      ++alu_ops;
    } else if (const auto* npo = std::get_if<circuit::NonPrimitiveOp>(&op)) {
      // Rows are counted under the executor's operation type, the same key by which the table
      // provers are looked up below.
      ++npo_rows[npo->executor->op_type()];
    }
  }
  // A table with fewer than two entries is proved with one lane: other common data than the
  // preparation's.
  if ((alu_ops < 2 && packing.alu_lanes >= 2) || (publics < 2 && packing.public_lanes >= 2))
    return std::nullopt;

  // The entries follow the order of the prover's tables, not the map's sorted order, because the
  // AIRs built from them are later matched by index with the common data. A table without rows
  // gets no entry.
  std::vector<NonPrimitiveTableEntry> non_primitives;
  for (const auto& table : prover.table_provers) {
    const auto rows = npo_rows.find(table->op_type());
    if (rows == npo_rows.end() || rows->second == 0) continue;
    non_primitives.push_back(
        NonPrimitiveTableEntry{table->op_type(),
                               rows->second,
                               packing.npo_lanes_for(table->op_type()).value_or(table->lanes()),
                               {},
                               proof_codec::AirVariant::Baseline});
  }
  L1BatchProof out;
  // An empty primitive table still counts as one row: counts of 0 constants, 7 public values and
  // 40 ALU operations are passed on as 1, 7 and 40.
  out.metadata = circuit_prover::circuit_proof_metadata(
      prover, packing.public_lanes, packing.alu_lanes,
      {std::max<std::uint64_t>(constants, 1), std::max<std::uint64_t>(publics, 1), std::max<std::uint64_t>(alu_ops, 1)},
      std::move(non_primitives), common);
  const L1ProofMetadata& m = out.metadata;
  out.lookups = common.lookups;

  // The AIRs as a verifier of the proof rebuilds them from its metadata: their widths, next-row
  // reads and constraint degrees are the prover's.
  std::vector<circuit_air::CircuitTableAir> airs =
      primitive_table_airs(m.table_packing, m.primitive_rows, m.public_binding_lanes);
  for (const NonPrimitiveTableEntry& entry : m.non_primitives) {
    auto air = non_primitive_table_air(entry, m.table_packing, prover.table_provers, m.ext_degree);
    if (!air) return std::nullopt;
    airs.push_back(std::move(*air));
  }
  // The loop below indexes the common data by AIR, so a differing count would pair an AIR with
  // another table's lookups or run past their end.
  if (airs.size() != common.lookups.size() || !common.preprocessed) return std::nullopt;

  std::vector<InstanceShape> shapes;
  for (std::size_t i = 0; i < airs.size(); ++i) {
    const stark::PreprocessedInstanceMeta* meta = common.preprocessed_meta(i);
    if (meta == nullptr) return std::nullopt;
    InstanceShape& s = shapes.emplace_back();
    s.degree_bits = meta->degree_bits;
    s.width = airs[i].width();
    s.reads_next = stark::main_reads_next(airs[i]);
    s.preprocessed_width = meta->width;
    s.preprocessed_reads_next = stark::preprocessed_reads_next(airs[i]);
    // The inferred value is a logarithm, so a result of 2 gives 4 quotient chunks.
    s.quotient_chunks = std::size_t{1} << stark::infer_log_of_constraint_degree(i, airs[i], common);
    s.permutation_width = air::permutation_opening_width(common.lookups[i].size());
  }
  auto proof =
      batch_proof_template(shapes, common.preprocessed->matrix_to_instance,
                           prover.config.pcs.fri_params.settings(), prover.config.pcs.mmcs.cap_height());
  if (!proof) return std::nullopt;
  out.proof = std::move(*proof);
  return out;
}

}  // namespace gq::recursion_driver
