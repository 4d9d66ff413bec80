/*
 * Turns a built circuit into the table AIRs, heights and preprocessed entries that a proof is set
 * up with. One pass collects index words and read counts; the plug-in preprocessors then run over
 * the same record, and only afterwards do the constant, public and ALU entries get their
 * multiplicities from those counts. Each AIR is pushed together with its log2 height, so the two
 * lists stay aligned by index, and the non-primitive tables follow the three primitive ones. The
 * first failure ends the set-up and is returned to the caller.
 */
#include "circuit_prover/table_setup.h"

#include <set>

#include "circuit/ops/tip5_perm.h"
#include "circuit/preprocessing.h"
#include "circuit_air/alu_columns.h"
#include "circuit_air/table_height.h"
#include "circuit_prover/recompose_table.h"
#include "circuit_prover/table_lanes.h"
#include "circuit_prover/tip5_table.h"
#include "field/log2.h"
#include "platform/check.h"

namespace gq::circuit_prover {

using proof_codec::TablePacking;

using circuit::CircuitError;
using field::Goldilocks;

namespace {

constexpr std::size_t alu_circuit_row = circuit::TablePreprocessing::alu_row_width;

// The strict logarithm needs an exact power of two, which the padded table height provides; the
// raw row count would not do.
std::size_t primitive_log_height(std::uint64_t rows, std::uint64_t min_trace_height) {
  return field::log2_strict(circuit_air::table_height(rows, min_trace_height));
}

// Holds a view and not a copy, so the counts must outlive this object and must not be resized
// while it is in use.
class ReadCounts {
 public:
  explicit ReadCounts(std::span<const std::uint32_t> counts) : counts_(counts) {}
  // r(w) of a bus-index word.
  Goldilocks of(Goldilocks word) const {
    // A bus-index word is twice its witness index, so word 14 looks up counts_[7]. An index past
    // the end counts as unread instead of reading out of range.
    const std::uint64_t w = word.as_canonical_u64() / 2;
    return Goldilocks(w < counts_.size() ? counts_[w] : 0);
  }

 private:
  std::span<const std::uint32_t> counts_;
};

std::expected<std::vector<Goldilocks>, CircuitError> constant_entries(const circuit::Circuit& circuit,
                                                                     std::span<const Goldilocks> words,
                                                                     const ReadCounts& r) {
  std::vector<circuit::ExtField> values;
  for (const circuit::Op& op : circuit.ops)
    if (const auto* c = std::get_if<circuit::ConstOp>(&op)) values.push_back(c->value);
  // Words and values are paired by position below, so differing lengths would run past one list or
  // leave constants without an entry.
  if (values.size() != words.size())
    return std::unexpected(CircuitError::unit(CircuitError::Kind::InvalidPreprocessedValues));
  std::vector<Goldilocks> out;
  out.reserve(4 * words.size());
  for (std::size_t i = 0; i < words.size(); ++i)
    out.insert(out.end(), {r.of(words[i]), words[i], values[i].c0.canonical(), values[i].c1.canonical()});
  return out;
}

// A public input may share its witness with a constant (connected to it: the class takes the
// constant's slot) or with an earlier public input; the witness then already has its creator, and
// a second one would count its reads twice on the bus, so such an entry sends nothing.
std::vector<Goldilocks> public_entries(std::span<const Goldilocks> words, std::span<const Goldilocks> constant_words,
                                       const ReadCounts& r) {
  std::vector<Goldilocks> out;
  out.reserve(2 * words.size());
  std::set<std::uint64_t> seen;
  for (const Goldilocks w : constant_words) seen.insert(w.as_canonical_u64());
  for (const Goldilocks w : words) {
    // The insertion reports whether the word is new. With constant words {0} and public words {0,
    // 6, 6}, only the first 6 gets its read count; the other two entries carry zero but keep their
    // index, so each public input still has its own entry.
    const bool first = seen.insert(w.as_canonical_u64()).second;
    out.insert(out.end(), {first ? r.of(w) : Goldilocks::zero(), w});
  }
  return out;
}

std::vector<Goldilocks> alu_records(std::span<const Goldilocks> words, const ReadCounts& r) {
  GQ_CHECK(words.size() % alu_circuit_row == 0, "a partial ALU record in the circuit's preprocessing");
  const std::size_t ops = words.size() / alu_circuit_row;
  if (ops == 0) return std::vector<Goldilocks>(circuit_air::alu_record_width, Goldilocks::zero());
  const Goldilocks neg_one = Goldilocks::neg_one();
  // The factor of a or c: 1 for a read, -r for a creation, 0 without the operand.
  const auto factor = [&](Goldilocks role, Goldilocks word) {
    // A role of 2 marks a creation: an operand read three times then gets the factor p - 3, while
    // a plain read gets 1.
    const std::uint64_t f = role.as_canonical_u64();
    if (f == 1) return Goldilocks::one();
    if (f == 2) return Goldilocks::zero() - r.of(word);
    return Goldilocks::zero();
  };
  std::vector<Goldilocks> out;
  out.reserve(circuit_air::alu_record_width * ops);
  for (std::size_t k = 0; k < ops; ++k) {
    const auto a = words.subspan(k * alu_circuit_row, alu_circuit_row);
    // The selectors sit in a[0] to a[3] and the bus indices of a, b, c and out in a[4] to a[7].
    // The flags a[9] and a[11] tell whether the operation creates b and out: a created b with
    // three reads writes 3, one that is not created writes p - 1.
    out.insert(out.end(), {neg_one, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7],
                           a[9].is_zero() ? neg_one : r.of(a[5]), a[11].is_zero() ? neg_one : r.of(a[7]),
                           factor(a[8], a[4]), factor(a[10], a[6])});
  }
  return out;
}

}  // namespace

NpoPlugins circuit_table_plugins(std::size_t recompose_lanes) {
  NpoPlugins plugins;
  plugins.preprocessors.push_back(std::make_shared<const Tip5Preprocessor>());
  // The coefficient variant is switched on here and for the table provers below, so both sides
  // cover the same two op types.
  plugins.preprocessors.push_back(std::make_shared<const RecomposePreprocessor>(true));
  plugins.air_builders.push_back(std::make_shared<const Tip5TableProver>());
  for (auto& p : recompose_table_provers(recompose_lanes, true)) plugins.air_builders.push_back(std::move(p));
  return plugins;
}

void register_circuit_tables(circuit::CircuitBuilder& builder) {
  circuit::enable_tip5_perm(builder);
  register_recompose_ops(builder);
}

std::expected<TableSetup, CircuitError> get_airs_and_degrees(const circuit::Circuit& circuit,
                                                             const TablePacking& packing, const NpoPlugins& plugins) {
  auto pre = circuit::collect_table_preprocessing(circuit);
  if (!pre) return std::unexpected(pre.error());
  const auto& lists = pre->primitive_values;
  // Fewer than two public entries count as dummy-only, so a circuit with a single public input
  // also drops to one lane. The ALU test below requires an empty list instead.
  const std::uint64_t public_lanes = reduce_lanes_for_dummy_table(
      "Public", lists[circuit::TablePreprocessing::public_table].size() < 2, packing.public_lanes);
  const std::uint64_t alu_lanes =
      reduce_lanes_for_dummy_table("ALU", lists[circuit::TablePreprocessing::alu_table].empty(), packing.alu_lanes);
  auto words = base_projection_all(lists);
  if (!words) return std::unexpected(words.error());

  TableSetup setup;
  // The preprocessors get the record by mutable reference and may add reads, so this loop must
  // finish before the counts are viewed below. Otherwise the creators' multiplicities would miss
  // those reads and the bus would not balance.
  for (const auto& preprocessor : plugins.preprocessors) {
    auto values = preprocessor->preprocess(circuit, *pre);
    if (!values) return std::unexpected(values.error());
    // When two preprocessors return the same name, the later list replaces the earlier one.
    for (auto& [name, list] : *values) setup.npo_values.insert_or_assign(name, std::move(list));
  }

  const ReadCounts r(pre->read_counts);
  auto constants = constant_entries(circuit, (*words)[0], r);
  if (!constants) return std::unexpected(constants.error());
  setup.primitive_values[0] = std::move(*constants);
  setup.primitive_values[1] = public_entries((*words)[1], (*words)[0], r);
  setup.primitive_values[2] = alu_records((*words)[2], r);

  const std::uint64_t min_height = packing.min_trace_height;
  const std::size_t constant_count = (*words)[0].size();
  setup.airs.emplace_back(circuit_air::ConstAir(setup.primitive_values[0], constant_count, min_height));
  setup.log_heights.push_back(primitive_log_height(constant_count, min_height));

  const std::size_t public_count = (*words)[1].size();
  circuit_air::WitnessSendAir pub(setup.primitive_values[1], public_count, public_lanes, min_height);
  pub.with_binding_lanes(packing.public_binding_lanes);
  setup.airs.emplace_back(std::move(pub));
  // Rounds up to whole rows: 5 public inputs in 2 lanes take (5 + 1) / 2 = 3 rows before padding.
  setup.log_heights.push_back(primitive_log_height((public_count + public_lanes - 1) / public_lanes, min_height));

  // Uses the same records, lane count and Horner step setting as the AIR built below; changing one
  // side alone would make the schedule disagree with its table.
  setup.alu_schedule =
      circuit_air::AluAir::compute_schedule(setup.primitive_values[2], alu_lanes, packing.horner_packed_steps);
  circuit_air::AluAir alu(setup.primitive_values[2], alu_lanes, min_height);
  alu.with_horner_packed_steps(packing.horner_packed_steps);
  alu.with_schedule(setup.alu_schedule);
  // The slot count is read after the schedule is attached, since the schedule's length then
  // replaces the operation count, and before the AIR is moved away.
  setup.log_heights.push_back(primitive_log_height((alu.row_slot_count() + alu_lanes - 1) / alu_lanes, min_height));
  setup.airs.emplace_back(std::move(alu));

  for (const auto& builder : plugins.air_builders) {
    for (const auto& [name, values] : setup.npo_values) {
      const std::uint64_t lanes = packing.npo_lanes_for(name).value_or(builder->lanes());
      // The builder receives a copy of the list, so setup.npo_values stays complete for the
      // caller.
      auto table = builder->air_for_preprocessed(name, values, min_height, lanes);
      if (!table) continue;
      setup.airs.push_back(std::move(table->air));
      setup.log_heights.push_back(table->log_height);
      // One builder adds at most one table: after its first match the search goes on with the next
      // builder. Table order therefore follows the builders and not the map, and a name that no
      // builder accepts yields no table.
      break;
    }
  }
  return setup;
}

}  // namespace gq::circuit_prover
