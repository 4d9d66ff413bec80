/*
 * Turns the traces of one circuit run into matching lists of AIRs, trace matrices and public
 * values, where the same position in each list belongs to the same table. Input that cannot be
 * proved is refused first, then the tables are built concurrently into separate slots, and finally
 * they are moved into the lists serially so that the order is fixed. The ALU table's schedule and
 * preprocessed matrix are kept in a one-entry cache guarded by a spin lock, which spares later
 * runs with the same packing from computing them again.
 */
#include "circuit_prover/batch_stark_prover.h"

#include <fmt/format.h>

#include "circuit_air/alu_columns.h"
#include "circuit_air/table_height.h"
#include "circuit_prover/batch_stark_prover_impl.h"
#include "circuit_prover/recompose_table.h"
#include "circuit_prover/table_lanes.h"
#include "circuit_prover/tip5_table.h"
#include "platform/check.h"
#include "platform/pool.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace gq::circuit_prover {

using proof_codec::AirVariant;
using proof_codec::BatchProverError;
using proof_codec::NonPrimitiveTableEntry;
using proof_codec::TablePacking;

using field::Goldilocks;
using Matrix = field::RowMajorMatrix<Goldilocks>;

// Acquire: atomically change 0 to 1, spinning with a pause hint while it reads 1.
class AluCache::Guard {
 public:
  explicit Guard(std::atomic<std::uint8_t>& busy) : busy_(busy) {
    for (;;) {
      // A failed exchange overwrites `expected` with the value it saw, so it must be reset to 0
      // before each attempt.
      std::uint8_t expected = 0;
      // The weak form may fail even when the flag is 0; the outer loop simply tries again. Acquire
      // order pairs with the release in the destructor, so the new holder sees what the previous
      // one wrote to the entry.
      if (busy_.compare_exchange_weak(expected, 1, std::memory_order_acquire)) return;
      // Waits with plain loads, which leave the cache line shared between waiters. Relaxed order
      // is enough because the exchange that follows does the synchronising.
      while (busy_.load(std::memory_order_relaxed) != 0) {
#if defined(__x86_64__)
        _mm_pause();
#endif
      }
    }
  }
  ~Guard() { busy_.store(0, std::memory_order_release); }
  // A copy would clear the flag a second time, possibly while another thread holds it.
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  std::atomic<std::uint8_t>& busy_;
};

// Returns a copy made under the lock, so the caller may move parts out of the result without
// changing the cache. A hit therefore holds the lock for as long as copying the schedule and
// matrix takes.
std::optional<AluCache::Entry> AluCache::find(const Key& key) const {
  Guard guard(busy_);
  if (!entry_ || !(entry_->key == key)) return std::nullopt;
  return *entry_;
}

// Replaces whatever entry is there, so runs that alternate between two keys miss each time.
void AluCache::store(Entry entry) {
  Guard guard(busy_);
  entry_ = std::move(entry);
}

// Another thread may have stored a different key since the caller's own store; the matrix is then
// dropped rather than attached to the wrong schedule.
void AluCache::store_matrix(const Key& key, Matrix matrix) {
  Guard guard(busy_);
  if (entry_ && entry_->key == key) entry_->preprocessed = std::move(matrix);
}

// When this list is given to assemble_table_instances, its order becomes the order of the
// non-primitive tables, so rearranging it changes the instance order.
std::vector<std::shared_ptr<const NpoTableProver>> circuit_table_provers() {
  std::vector<std::shared_ptr<const NpoTableProver>> out;
  out.push_back(std::make_shared<const Tip5TableProver>(circuit::Tip5Config::goldilocks_w16_r5()));
  for (auto& p : recompose_table_provers(1, true)) out.push_back(std::move(p));
  return out;
}

namespace {

constexpr std::size_t circuit_ext_degree = 2;

// Pads a non-primitive trace with zero rows to the table height.
Matrix pad_to_table_height(Matrix trace, std::uint64_t min_trace_height) {
  // A trace without columns is returned as it is, whatever the minimum height.
  if (trace.width() == 0) return trace;
  const std::uint64_t height = circuit_air::table_height(trace.height(), min_trace_height);
  if (height == trace.height()) return trace;
  Matrix out = Matrix::zeros(height, trace.width());
  // Both matrices are row-major with the same width, so one flat copy keeps each row in its place
  // and leaves the added rows zero.
  std::copy(trace.values().begin(), trace.values().end(), out.values().begin());
  return out;
}

// The ALU AIR of the run, its schedule taken from (or stored in) the set-up's cache.
circuit_air::AluAir alu_air_with_cache(const CircuitTableData& data, std::uint64_t lanes, const TablePacking& packing) {
  const std::vector<Goldilocks>& records = data.primitive_values[2];
  // Holds the settings that can differ between runs over one `data`. The records are not part of
  // it because the cache lives in the same `data` as they do.
  const AluCache::Key key{lanes, packing.horner_packed_steps, packing.min_trace_height};
  std::optional<AluCache::Entry> cached = data.alu_cache.find(key);
  if (!cached) {
    AluCache::Entry fresh{key, circuit_air::AluAir::compute_schedule(records, lanes, packing.horner_packed_steps),
                          std::nullopt};
    // Stored by copy, and before the matrix exists, because store_matrix only completes an entry
    // that already has this key.
    data.alu_cache.store(fresh);
    cached = std::move(fresh);
  }
  circuit_air::AluAir alu(records, lanes, packing.min_trace_height);
  alu.with_horner_packed_steps(packing.horner_packed_steps);
  alu.with_schedule(std::move(cached->schedule));
  // `cached` is this call's own copy, so moving out of it leaves the shared entry intact. On a
  // miss, or a hit without a matrix, the matrix is built and cached for later runs; if the AIR
  // yields none, the next run asks again.
  if (cached->preprocessed) {
    alu.with_preprocessed_matrix(std::move(cached->preprocessed));
  } else if (auto matrix = alu.preprocessed_trace()) {
    data.alu_cache.store_matrix(key, std::move(*matrix));
  }
  return alu;
}

// The first HornerAcc operation whose accumulator is not the out of the operation before it (a
// HornerAcc) or zero (after any other kind). The ALU table takes a step's accumulator from the row
// above and cannot prove such a step; proving it anyway would only yield a proof that fails.
std::optional<std::size_t> broken_horner_chain(const circuit::AluTrace& alu) {
  using circuit::AluOpKind;
  for (std::size_t k = 0; k < alu.op_kind.size(); ++k) {
    if (alu.op_kind[k] != AluOpKind::HornerAcc) continue;
    // The first operation, or one that follows another kind, starts a new chain from zero.
    const bool continues = k > 0 && alu.op_kind[k - 1] == AluOpKind::HornerAcc;
    const field::BinomialExtension acc = continues ? alu.values[k - 1][3] : field::BinomialExtension::zero();
    const auto& v = alu.values[k];
    // The rule is out = acc * v[1] + v[2] - v[0], with out in v[3]. A chain starting with v = (1,
    // 5, 4) needs out 0 * 5 + 4 - 1 = 3, and a following (2, 5, 1) needs 3 * 5 + 1 - 2 = 14.
    if (!(v[3] == acc * v[1] + v[2] - v[0])) return k;
  }
  return std::nullopt;
}

}  // namespace

std::expected<TableInstances, BatchProverError> assemble_table_instances(
    const TablePacking& packing, std::span<const std::shared_ptr<const NpoTableProver>> table_provers,
    const circuit::Traces& traces, const CircuitTableData& data) {
  // If two provers share an operation type, the later one wins this lookup.
  std::map<NpoTypeId, std::size_t> prover_index;
  for (std::size_t i = 0; i < table_provers.size(); ++i) prover_index.insert_or_assign(table_provers[i]->op_type(), i);

  TableInstances out;
  const std::uint64_t min_height = packing.min_trace_height;
  const std::size_t alu_ops = traces.alu_trace.values.size();
  const std::size_t n_public = traces.public_trace.values.size();
  const std::size_t n_const = traces.const_trace.values.size();
  // From here on the lane counts in `out` must be used instead of those in `packing`, because the
  // trace, the AIR and the logged shape of a table have to agree on them.
  out.alu_lanes = reduce_lanes_for_dummy_table("ALU", alu_ops < 2, packing.alu_lanes);
  out.public_lanes = reduce_lanes_for_dummy_table("Public", n_public < 2, packing.public_lanes);

  // Every refusal comes before any table is built.
  std::vector<Goldilocks> binding;
  if (packing.public_binding_lanes != 0) {
    // Checked before the loop below indexes the public values by lane.
    if (packing.public_binding_lanes > n_public) {
      return std::unexpected(BatchProverError::Verify{fmt::format("public binding lanes ({}) exceed public trace values ({})",
                                                                  packing.public_binding_lanes, n_public)});
    }
    // Each bound lane gives two base-field values, c0 then c1, so 3 lanes yield 6 public values.
    for (std::size_t i = 0; i < packing.public_binding_lanes; ++i) {
      binding.push_back(traces.public_trace.values[i].c0);
      binding.push_back(traces.public_trace.values[i].c1);
    }
  }
  if (const auto k = broken_horner_chain(traces.alu_trace))
    return std::unexpected(
        BatchProverError::Verify{fmt::format("HornerAcc operation {} does not continue its chain", *k)});
  // A null or empty trace needs no prover. A filled one without a prover is refused, since its
  // rows would otherwise be left out of the proof unnoticed.
  for (const auto& [op_type, trace] : traces.non_primitive_traces) {
    if (trace != nullptr && trace->row_count() != 0 && !prover_index.contains(op_type))
      return std::unexpected(BatchProverError::MissingTableProver{op_type});
  }

  // The tables are built side by side: the primitive ones on one side, each non-primitive one
  // (the Tip5 table by far the largest) on its own. Each lands in its own slot; the instance
  // order stays CONST, PUBLIC, ALU, then the table provers' order.
  std::optional<Matrix> const_trace, public_trace, alu_trace;
  std::optional<circuit_air::AluAir> alu;
  std::vector<std::optional<BatchTableInstance>> built(table_provers.size());
  platform::join(
      [&] {
        const_trace.emplace(circuit_air::ConstAir::build_trace(traces.const_trace.values,
                                                               traces.const_trace.index.size(), min_height));
        public_trace.emplace(circuit_air::WitnessSendAir::build_trace(
            traces.public_trace.values, traces.public_trace.index.size(), out.public_lanes, min_height));
        // Must precede the trace, which is laid out by this AIR.
        alu.emplace(alu_air_with_cache(data, out.alu_lanes, packing));
        alu_trace.emplace(alu->trace_to_matrix(traces.alu_trace.values, min_height));
      },
      [&] {
        platform::parallel_for(0, table_provers.size(), [&](std::size_t i) {
          // A prover may return nothing for this run; its slot then stays empty and is skipped
          // when the instances are collected.
          built[i] = table_provers[i]->batch_instance(circuit_ext_degree, packing, traces);
          if (!built[i]) return;
          const auto values = data.npo_values.find(built[i]->op_type);
          const auto index = prover_index.find(built[i]->op_type);
          if (values == data.npo_values.end() || index == prover_index.end()) return;
          // Where the set-up holds preprocessed values for this table, an AIR built from them
          // replaces the instance's own. If there are no values, or the prover returns no AIR, the
          // one from batch_instance stays.
          if (auto air = table_provers[index->second]->air_with_preprocessed(
                  values->second, min_height, built[i]->lanes, circuit_ext_degree))
            built[i]->air = std::move(air);
        });
      });

  out.airs.emplace_back(circuit_air::ConstAir(data.primitive_values[0], n_const, min_height));
  out.traces.push_back(std::move(*const_trace));
  out.public_values.emplace_back();

  circuit_air::WitnessSendAir pub(data.primitive_values[1], n_public, out.public_lanes, min_height);
  pub.with_binding_lanes(packing.public_binding_lanes);
  out.traces.push_back(std::move(*public_trace));
  out.airs.emplace_back(std::move(pub));
  out.public_values.push_back(std::move(binding));

  // Read before the AIR is moved into the list, since the shape log below still needs it.
  const std::size_t alu_slots = alu->row_slot_count();
  out.traces.push_back(std::move(*alu_trace));
  out.airs.emplace_back(std::move(*alu));
  out.public_values.emplace_back();

  std::vector<BatchTableInstance> npo;
  // Dropping the empty slots keeps the remaining tables in the order of their provers.
  for (std::optional<BatchTableInstance>& inst : built) {
    if (inst) npo.push_back(std::move(*inst));
  }

  // Rounds up: 5 operations on 2 lanes take 3 rows. The lane count must not be zero.
  const auto rows_of = [](std::uint64_t count, std::uint64_t lanes) { return (count + lanes - 1) / lanes; };
  const circuit_air::AluLayout alu_layout(out.alu_lanes, packing.horner_packed_steps);
  // Taken while the instances still own their traces; the loop below moves them out.
  const std::vector<AirShape> npo_shapes = npo_air_shapes(npo, traces);
  log_air_shapes(AirShape{"CONST", 2, 4, n_const, 1},
                 AirShape{"PUBLIC", 2 * out.public_lanes, 2 * out.public_lanes, rows_of(n_public, out.public_lanes),
                          out.public_lanes},
                 AirShape{"ALU", alu_layout.main_width(), alu_layout.preprocessed_width(),
                          rows_of(alu_slots, out.alu_lanes), out.alu_lanes},
                 npo_shapes);

  // The public values are copied into the table entry first and moved into the list afterwards, so
  // these steps cannot be swapped.
  for (BatchTableInstance& inst : npo) {
    out.non_primitives.push_back(
        NonPrimitiveTableEntry{inst.op_type, inst.rows, inst.lanes, inst.public_values, AirVariant::Baseline});
    out.traces.push_back(pad_to_table_height(std::move(inst.trace), min_height));
    out.public_values.push_back(std::move(inst.public_values));
    out.airs.emplace_back(std::move(inst.air));
  }
  // An empty table is recorded as having one row, never zero.
  out.primitive_rows = {std::max<std::uint64_t>(n_const, 1), std::max<std::uint64_t>(n_public, 1),
                        std::max<std::uint64_t>(alu_ops, 1)};
  // True only if a table with fewer than two values was asked for at least two lanes; a request
  // for one lane leaves nothing to reduce.
  out.lanes_reduced = (alu_ops < 2 && packing.alu_lanes >= 2) || (n_public < 2 && packing.public_lanes >= 2);
  return out;
}

// Explicit instantiations that emit the set-up and proving templates for the Tip5 and Blake3 table
// configurations in this translation unit.
template std::unique_ptr<CircuitProverData<stark::Tip5TablesConfig>> make_circuit_prover_data(
    const stark::Tip5TablesConfig&, TableSetup);
template std::unique_ptr<CircuitProverData<stark::Blake3TablesConfig>> make_circuit_prover_data(
    const stark::Blake3TablesConfig&, TableSetup);
template std::expected<CircuitBatchProof<stark::Tip5TablesConfig>, BatchProverError> prove_all_tables(
    const BatchStarkProver<stark::Tip5TablesConfig>&, const circuit::Traces&,
    const CircuitProverData<stark::Tip5TablesConfig>&);
template std::expected<CircuitBatchProof<stark::Blake3TablesConfig>, BatchProverError> prove_all_tables(
    const BatchStarkProver<stark::Blake3TablesConfig>&, const circuit::Traces&,
    const CircuitProverData<stark::Blake3TablesConfig>&);

}  // namespace gq::circuit_prover
