/*
 * Turns a built circuit into the fixed values of its tables, together with the record of who puts
 * each witness on the bus. Preliminary passes collect private inputs and hint outputs; the main
 * pass then takes the ops in list order, appends their values and settles which witnesses each one
 * introduces or reads. That choice depends on what earlier ops introduced, so op order is part of
 * the result. Non-primitive executors call back into the same object through the sink interface
 * and so see and change the same state.
 */
#include "circuit/preprocessing.h"

#include <algorithm>
#include <unordered_set>

#include "circuit/preprocessing_sink.h"

namespace gq::circuit {

namespace {

class Walk final : public PreprocessingSink {
 public:
  Walk(const Circuit& circuit, TablePreprocessing& out)
      : circuit_(circuit), out_(out), introduced_(circuit.witness_count, false) {}

  // The `circuit::` qualifier is needed: unqualified, the name would find this member and call
  // itself without end.
  ExtField witness_index_value(WitnessId w) const override { return circuit::witness_index_value(w); }
  void count_reads(std::span<const WitnessId> ids) override {
    for (const WitnessId w : ids) read(w);
  }
  bool is_hint_output(WitnessId w) const override { return out_.hint_outputs.contains(w); }
  bool is_introduced(WitnessId w) const override {
    return w.value < introduced_.size() && introduced_[w.value];
  }
  // Through the sink, only a non-primitive op's own preprocessing introduces (the recompose op, for
  // the hint limbs its table creates); the table reads which ones from `npo_introduced`.
  void introduce(WitnessId w) override {
    mark_introduced(w);
    out_.npo_introduced.insert(w);
  }
  bool introduced_by_non_primitive(WitnessId w) const override { return out_.npo_introduced.contains(w); }
  void push_indices(std::string_view op_type, std::span<const WitnessId> ids) override {
    std::vector<ExtField>& values = npo_list(op_type);
    for (const WitnessId w : ids) values.push_back(circuit::witness_index_value(w));
  }
  std::expected<void, CircuitError> push_read_indices(std::string_view op_type,
                                                      std::span<const WitnessId> ids) override {
    push_indices(op_type, ids);
    count_reads(ids);
    return {};
  }
  void push_values(std::string_view op_type, std::span<const ExtField> values) override {
    std::vector<ExtField>& list = npo_list(op_type);
    list.insert(list.end(), values.begin(), values.end());
  }
  std::uint64_t index_scale() const override { return 2; }
  platform::ProverProfile profile() const override { return circuit_.profile; }

  std::expected<void, CircuitError> run() {
    // Hint outputs must be complete before the main pass, because `claimable` and the choice of
    // `b_mode` consult them. A witness that a Const or Public op also writes is left out, since
    // that op is the one that introduces it.
    std::unordered_set<WitnessId> written_by_const_or_public;
    for (const WitnessId w : circuit_.private_input_rows) private_inputs_.insert(w);
    for (const Op& op : circuit_.ops) {
      if (const auto* c = std::get_if<ConstOp>(&op)) written_by_const_or_public.insert(c->out);
      if (const auto* p = std::get_if<PublicOp>(&op)) written_by_const_or_public.insert(p->out);
    }
    for (const Op& op : circuit_.ops) {
      if (const auto* hint = std::get_if<UnconstrainedOp>(&op)) {
        for (const WitnessId w : hint->outputs) {
          if (!written_by_const_or_public.contains(w)) out_.hint_outputs.insert(w);
        }
      }
    }

    // Sized once: the lists are large for a verifier circuit, and growing them in steps costs more
    // in copies and fresh pages than the walk itself.
    std::size_t alu_ops = 0;
    for (const Op& op : circuit_.ops) alu_ops += std::holds_alternative<AluOp>(op) ? 1 : 0;
    out_.primitive_values[TablePreprocessing::alu_table].reserve(TablePreprocessing::alu_row_width * alu_ops);
    out_.read_counts.assign(circuit_.witness_count, 0);
    std::vector<std::pair<std::uint64_t, ExtField>> public_entries;
    // Hint ops match no branch: they add no row, and their outputs reach the bus only through
    // other ops.
    for (const Op& op : circuit_.ops) {
      if (const auto* c = std::get_if<ConstOp>(&op)) {
        out_.primitive_values[TablePreprocessing::const_table].push_back(
            circuit::witness_index_value(c->out));
        mark_introduced(c->out);
      } else if (const auto* p = std::get_if<PublicOp>(&op)) {
        public_entries.emplace_back(p->index, circuit::witness_index_value(p->out));
        mark_introduced(p->out);
      } else if (const auto* alu = std::get_if<AluOp>(&op)) {
        alu_row(*alu);
      } else if (const auto* npo = std::get_if<NonPrimitiveOp>(&op)) {
        if (auto r = non_primitive(*npo); !r) return r;
      }
    }

    // Public rows go by input index, not by op position: ops with indices 2, 0, 1 give rows 0, 1,
    // 2. The runner orders its public trace the same way, so a row stands for the same witness in
    // both.
    std::stable_sort(public_entries.begin(), public_entries.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    for (const auto& [index, value] : public_entries)
      out_.primitive_values[TablePreprocessing::public_table].push_back(value);
    for (const WitnessId w : circuit_.private_input_rows) {
      if (!is_introduced(w)) return std::unexpected(CircuitError::unclaimed_private_input(w));
    }
    return {};
  }

 private:
  std::vector<ExtField>& npo_list(std::string_view op_type) {
    auto it = out_.npo_values.find(std::string(op_type));
    if (it == out_.npo_values.end())
      it = out_.npo_values.emplace(std::string(op_type), std::vector<ExtField>{}).first;
    return it->second;
  }

  void read(WitnessId w) {
    if (out_.read_counts.size() <= w.value) out_.read_counts.resize(w.value + 1, 0);
    ++out_.read_counts[w.value];
  }
  bool claimable(WitnessId w) const { return private_inputs_.contains(w) || out_.hint_outputs.contains(w); }

  void alu_row(const AluOp& op) {
    const bool out_in = is_introduced(op.out);
    // A claimable operand that is the row's own output waits for the output to introduce it.
    auto claim_mode = [&](WitnessId x, bool x_in) -> std::uint64_t {
      if (x_in) return 1;
      if (!claimable(x)) return 0;
      return x == op.out && !out_in ? 0 : 2;
    };
    // The operands are settled in the order a, b, c: a witness that an earlier operand of this
    // row introduces is read by the later ones (mul(x, x) and the bool check of x, whose c is x,
    // create an unclaimed x once, not once per operand).
    const std::uint64_t a_mode = claim_mode(op.a, is_introduced(op.a));
    // For mul(x, x) with x an unclaimed private input and a new out, a gets mode 2, which makes
    // `b_in` true and `b_mode` 0. The modes are then 2, 0, 0, 1, and x is introduced once and read
    // once.
    const bool b_in = is_introduced(op.b) || (a_mode == 2 && op.b == op.a);
    std::uint64_t b_mode;
    if (!b_in && private_inputs_.contains(op.b)) {
      b_mode = 1;
    } else if (b_in || (!out_in && !out_.hint_outputs.contains(op.out))) {
      b_mode = 0;
    } else {
      // This is the lowered subtraction or division, where out is known and b is the result. With
      // a and out already introduced and no c, the modes are 1, 1, 0, 0: the row creates b and
      // reads the other two.
      b_mode = 1;
    }
    const bool c_in =
        op.c && (is_introduced(*op.c) || (a_mode == 2 && *op.c == op.a) || (b_mode == 1 && *op.c == op.b));
    const std::uint64_t c_mode = op.c ? claim_mode(*op.c, c_in) : 0;
    const std::uint64_t out_mode = out_in ? 0 : 1;

    // Indexed by the numeric value of `op.kind`, so the rows have to follow the declaration order
    // of `AluOpKind`.
    static constexpr std::array<std::array<std::uint64_t, 4>, 5> selectors{
        {{1, 0, 0, 0}, {0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    std::vector<ExtField>& row = out_.primitive_values[TablePreprocessing::alu_table];
    for (const std::uint64_t s : selectors[static_cast<std::size_t>(op.kind)]) row.push_back(base_value(s));
    row.push_back(circuit::witness_index_value(op.a));
    row.push_back(circuit::witness_index_value(op.b));
    row.push_back(op.c ? circuit::witness_index_value(*op.c) : ExtField::zero());
    row.push_back(circuit::witness_index_value(op.out));
    for (const std::uint64_t m : {a_mode, b_mode, c_mode, out_mode}) row.push_back(base_value(m));

    // Mode 0 is a read for b and out but no bus access for a and c, hence the different tests.
    // Operands count separately: mul(x, x) with x introduced earlier adds two reads to x.
    if (b_mode == 0) read(op.b);
    if (out_mode == 0) read(op.out);
    if (a_mode == 1) read(op.a);
    if (c_mode == 1) read(*op.c);
    if (out_mode == 1) mark_introduced(op.out);
    if (b_mode == 1) mark_introduced(op.b);
    if (a_mode == 2) mark_introduced(op.a);
    if (c_mode == 2) mark_introduced(*op.c);
  }

  std::expected<void, CircuitError> non_primitive(const NonPrimitiveOp& op) {
    // The executor runs first, against the flags as earlier ops left them. An output that it
    // introduces through the sink is then found introduced by the loop below and counted as a
    // read.
    if (auto r = op.executor->preprocess(op.inputs, op.outputs, *this); !r) return r;
    const NpoTypeId& op_type = op.executor->op_type();
    std::size_t k = op.outputs.size();
    // Hardened: every output an op exposes is introduced by it, so none is left for a later
    // row to introduce as a free value.
    if (circuit_.profile != platform::ProverProfile::Hardened) {
      // Only the first k output groups touch the bus: with six groups and an exposed count of
      // four, groups 4 and 5 are skipped.
      if (const auto exposed = op.executor->exposed_output_count()) k = std::min(k, *exposed);
    }
    for (std::size_t g = 0; g < k; ++g) {
      for (const WitnessId w : op.outputs[g]) {
        if (is_introduced(w)) {
          std::vector<bool>& reused = out_.npo_reused_outputs[op_type];
          // Grown only as far as the highest reused witness, so an index past the end means not
          // reused, and an op type without any reuse has no entry at all.
          if (reused.size() <= w.value) reused.resize(w.value + 1, false);
          reused[w.value] = true;
          read(w);
        } else {
          mark_introduced(w);
        }
      }
    }
    return {};
  }

  void mark_introduced(WitnessId w) {
    if (introduced_.size() <= w.value) introduced_.resize(w.value + 1, false);
    introduced_[w.value] = true;
  }

  const Circuit& circuit_;
  TablePreprocessing& out_;
  std::vector<bool> introduced_;
  // Keeps an input even after a row has claimed it, so a lookup here has to be paired with a check
  // of `introduced_`.
  std::unordered_set<WitnessId> private_inputs_;
};

}  // namespace

std::expected<TablePreprocessing, CircuitError> collect_table_preprocessing(const Circuit& circuit) {
  TablePreprocessing out;
  Walk walk(circuit, out);
  if (auto r = walk.run(); !r) return std::unexpected(r.error());
  return out;
}

}  // namespace gq::circuit
