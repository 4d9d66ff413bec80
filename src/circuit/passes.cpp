#include "circuit/passes.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include "platform/check.h"

namespace gq::circuit {

WitnessId resolve_alias(const WitnessAliases& aliases, WitnessId w) {
  for (auto it = aliases.find(w); it != aliases.end(); it = aliases.find(w)) w = it->second;
  return w;
}

std::size_t AluKeyHash::operator()(const AluKey& k) const noexcept {
  std::uint64_t h = k.first;
  for (const std::uint64_t v : {std::uint64_t{k.second}, std::uint64_t{k.third}, std::uint64_t(k.kind),
                                std::uint64_t{k.has_intermediate}, std::uint64_t{k.intermediate}}) {
    h ^= v + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2);
  }
  return std::hash<std::uint64_t>{}(h);
}

void rewrite_op_witness_ids(Op& op, const WitnessAliases& aliases) {
  if (aliases.empty()) return;
  auto r = [&](WitnessId& w) { w = resolve_alias(aliases, w); };
  if (auto* alu = std::get_if<AluOp>(&op)) {
    r(alu->a);
    r(alu->b);
    if (alu->c) r(*alu->c);
    if (alu->intermediate_out && alu->kind == AluOpKind::HornerAcc) r(*alu->intermediate_out);
  } else if (auto* hint = std::get_if<UnconstrainedOp>(&op)) {
    for (WitnessId& w : hint->inputs) r(w);
  } else if (auto* npo = std::get_if<NonPrimitiveOp>(&op)) {
    for (auto& group : npo->inputs) {
      for (WitnessId& w : group) r(w);
    }
  }
}

AluKey alu_key(const AluOp& op, const WitnessAliases& aliases) {
  const std::uint32_t a = resolve_alias(aliases, op.a).value;
  const std::uint32_t b = resolve_alias(aliases, op.b).value;
  AluKey key;
  key.kind = op.kind;
  switch (op.kind) {
    case AluOpKind::Add:
    case AluOpKind::Mul:
      key.first = std::min(a, b);
      key.second = std::max(a, b);
      break;
    case AluOpKind::BoolCheck:
      key.first = a;
      key.second = b;
      break;
    case AluOpKind::MulAdd:
    case AluOpKind::HornerAcc:
      key.first = a;
      key.second = b;
      key.third = op.c ? resolve_alias(aliases, *op.c).value : 0;
      if (op.kind == AluOpKind::HornerAcc && op.intermediate_out) {
        key.has_intermediate = true;
        key.intermediate = resolve_alias(aliases, *op.intermediate_out).value;
      }
      break;
  }
  return key;
}

std::vector<Op> deduplicate_alu_ops(std::vector<Op> ops, WitnessAliases& aliases, AluDedupTable& table) {
  std::vector<Op> kept;
  kept.reserve(ops.size());
  for (Op& op : ops) {
    rewrite_op_witness_ids(op, aliases);
    const auto* alu = std::get_if<AluOp>(&op);
    if (alu == nullptr) {
      kept.push_back(std::move(op));
      continue;
    }
    const AluKey key = alu_key(*alu, aliases);
    const auto it = table.find(key);
    if (it == table.end()) {
      table.emplace(key, alu->out);
      kept.push_back(std::move(op));
      continue;
    }
    const WitnessId root = resolve_alias(aliases, it->second);
    if (root != alu->out) aliases[alu->out] = root;
  }
  return kept;
}

namespace {

void record_def(UseDefInfo& info, WitnessId w, WitnessDef def, bool from_const_op) {
  auto it = info.defs.find(w);
  if (it == info.defs.end()) {
    info.defs.emplace(w, def);
    return;
  }
  // A constant keeps its definition against every op but another Const op.
  if (it->second.kind == WitnessDef::Kind::Constant && !from_const_op) return;
  it->second = def;
}

WitnessDef other_at(std::size_t i) { return WitnessDef{WitnessDef::Kind::Other, i, {}, {}, {}}; }

// An Add or Mul whose output already holds a value does not produce it but solves for b.
void note_backward_solve(UseDefInfo& info, std::size_t i, WitnessId out, WitnessId b) {
  if (!defined_before(info, out, i)) return;
  info.solved_backward[b] = i;
  record_def(info, b, other_at(i), false);
}

}  // namespace

bool defined_before(const UseDefInfo& info, WitnessId w, std::size_t i) {
  const auto it = info.defs.find(w);
  return it != info.defs.end() && it->second.op_index < i;
}

UseDefInfo collect_use_def_info(const std::vector<Op>& ops) {
  UseDefInfo info;
  info.use_counts.reserve(2 * ops.size());
  info.defs.reserve(ops.size());
  for (const Op& op : ops) {
    if (const auto* alu = std::get_if<AluOp>(&op)) {
      ++info.use_counts[alu->a];
      ++info.use_counts[alu->b];
      if (alu->c) ++info.use_counts[*alu->c];
    } else if (const auto* npo = std::get_if<NonPrimitiveOp>(&op)) {
      for (const auto& group : npo->inputs) {
        for (const WitnessId w : group) ++info.use_counts[w];
      }
    }
  }
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const Op& op = ops[i];
    if (const auto* c = std::get_if<ConstOp>(&op)) {
      record_def(info, c->out, WitnessDef{WitnessDef::Kind::Constant, i, c->value, {}, {}}, true);
    } else if (const auto* p = std::get_if<PublicOp>(&op)) {
      record_def(info, p->out, other_at(i), false);
    } else if (const auto* alu = std::get_if<AluOp>(&op)) {
      if (alu->kind == AluOpKind::Mul && !alu->c) {
        note_backward_solve(info, i, alu->out, alu->b);
        record_def(info, alu->out, WitnessDef{WitnessDef::Kind::Product, i, {}, alu->a, alu->b}, false);
      } else if (alu->kind == AluOpKind::Add && !alu->c) {
        note_backward_solve(info, i, alu->out, alu->b);
        record_def(info, alu->out, other_at(i), false);
      } else {
        record_def(info, alu->out, other_at(i), false);
      }
    } else if (const auto* hint = std::get_if<UnconstrainedOp>(&op)) {
      for (const WitnessId w : hint->outputs) record_def(info, w, other_at(i), false);
    } else if (const auto* npo = std::get_if<NonPrimitiveOp>(&op)) {
      for (const auto& group : npo->outputs) {
        for (const WitnessId w : group) record_def(info, w, other_at(i), false);
      }
    }
  }
  return info;
}

std::optional<FusionCandidate> try_fuse_mul_add(const UseDefInfo& info, WitnessId product, WitnessId addend,
                                                WitnessId out, std::size_t add_index) {
  const auto pdef = info.defs.find(product);
  if (pdef == info.defs.end() || pdef->second.kind != WitnessDef::Kind::Product) return std::nullopt;
  const std::size_t g = pdef->second.op_index;
  if (info.use_counts.empty()) return std::nullopt;
  if (const auto uses = info.use_counts.find(product); uses == info.use_counts.end() || uses->second != 1)
    return std::nullopt;
  // The fused op runs at the Mul's position, so everything it reads must exist by then.
  if (info.defs.contains(addend) && !defined_before(info, addend, add_index)) return std::nullopt;
  if (const auto solved = info.solved_backward.find(addend);
      solved != info.solved_backward.end() && solved->second >= g)
    return std::nullopt;
  const WitnessId x = pdef->second.a;
  const WitnessId y = pdef->second.b;
  if (info.defs.contains(y) && !defined_before(info, y, g)) return std::nullopt;
  return FusionCandidate{AluOp{AluOpKind::MulAdd, x, y, addend, out, product}, g, addend};
}

namespace {

// Which witnesses hold a value as the runner goes through an op list: the run inputs from the
// start, then what each op writes.
class RunFill {
 public:
  explicit RunFill(std::span<const WitnessId> run_inputs) {
    for (const WitnessId w : run_inputs) set(w);
  }
  bool has(WitnessId w) const { return w.value < filled_.size() && filled_[w.value]; }
  void set(WitnessId w) {
    if (w.value >= filled_.size()) filled_.resize(std::max<std::size_t>(2 * filled_.size(), w.value + 1));
    filled_[w.value] = true;
  }
  // The runner's choices: an Add or Mul whose b holds no value solves for b; every other op
  // writes its outputs.
  void run(const Op& op) {
    if (const auto* c = std::get_if<ConstOp>(&op)) {
      set(c->out);
    } else if (const auto* p = std::get_if<PublicOp>(&op)) {
      set(p->out);
    } else if (const auto* alu = std::get_if<AluOp>(&op)) {
      const bool solves = (alu->kind == AluOpKind::Add || alu->kind == AluOpKind::Mul) && !has(alu->b);
      set(solves ? alu->b : alu->out);
      if (alu->kind == AluOpKind::MulAdd && alu->intermediate_out) set(*alu->intermediate_out);
    } else if (const auto* hint = std::get_if<UnconstrainedOp>(&op)) {
      for (const WitnessId w : hint->outputs) set(w);
    } else {
      for (const auto& group : std::get<NonPrimitiveOp>(op).outputs) {
        for (const WitnessId w : group) set(w);
      }
    }
  }

 private:
  std::vector<bool> filled_;
};

// The accepted fusions of one round: per position, the candidate whose fused op replaces the
// Mul there, and whether the op there is a dropped Add.
struct Acceptance {
  std::vector<std::optional<std::size_t>> fused_at;
  std::vector<bool> dropped;
};

// Follows the rebuilt list as the runner fills witnesses and returns the candidates whose fused
// op reads a witness that holds no value yet. A refused candidate's Mul runs in its place and
// its Add where it stands; when that Add lay before the Mul it has been passed over, so the
// round stops there and the next one settles the rest.
std::vector<std::size_t> unrunnable_fusions(const std::vector<Op>& ops, Acceptance accepted,
                                            const std::map<std::size_t, FusionCandidate>& candidates,
                                            std::span<const WitnessId> run_inputs) {
  RunFill fill(run_inputs);
  std::vector<std::size_t> refused;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    if (accepted.dropped[i]) continue;
    if (const std::optional<std::size_t> j = accepted.fused_at[i]) {
      const AluOp& f = candidates.at(*j).fused;
      if (fill.has(f.a) && fill.has(f.b) && fill.has(*f.c)) {
        fill.set(*f.intermediate_out);
        fill.set(f.out);
        continue;
      }
      refused.push_back(*j);
      if (*j < i) break;
      accepted.dropped[*j] = false;
    }
    fill.run(ops[i]);
  }
  return refused;
}

}  // namespace

FusionResult fuse_mul_add(UseDefInfo info, std::vector<Op> ops, std::span<const WitnessId> run_inputs) {
  std::map<std::size_t, FusionCandidate> candidates;
  for (std::size_t j = 0; j < ops.size(); ++j) {
    const auto* alu = std::get_if<AluOp>(&ops[j]);
    if (alu == nullptr || alu->kind != AluOpKind::Add || alu->c) continue;
    if (!info.defs.empty()) {
      const auto odef = info.defs.find(alu->out);
      // An Add whose output exists before it solves backward, and a constant output is fixed.
      if ((odef != info.defs.end() && odef->second.kind == WitnessDef::Kind::Constant) ||
          defined_before(info, alu->out, j))
        continue;
    }
    auto candidate = try_fuse_mul_add(info, alu->a, alu->b, alu->out, j);
    if (!candidate) candidate = try_fuse_mul_add(info, alu->b, alu->a, alu->out, j);
    if (candidate) candidates.emplace(j, std::move(*candidate));
  }

  // An addend that is itself a fused output becomes available at that fusion's Mul; prune until
  // every remaining candidate's addend is available before its own Mul.
  const auto prune = [&](std::set<std::size_t>& live) {
    for (bool removed = true; removed;) {
      std::unordered_map<WitnessId, std::size_t> fused_at;
      for (const std::size_t j : live) fused_at[std::get<AluOp>(ops[j]).out] = candidates.at(j).mul_index;
      std::vector<std::size_t> drop;
      for (const std::size_t j : live) {
        const FusionCandidate& c = candidates.at(j);
        std::optional<std::size_t> available;
        if (const auto it = fused_at.find(c.addend); it != fused_at.end()) {
          available = it->second;
        } else if (const auto def = info.defs.find(c.addend); def != info.defs.end()) {
          available = def->second.op_index;
        }
        if (available && *available >= c.mul_index) drop.push_back(j);
      }
      for (const std::size_t j : drop) live.erase(j);
      removed = !drop.empty();
    }
  };
  // The first candidate (by its Add's position) takes the Mul; a later one for the same Mul is dropped.
  const auto accept = [&](const std::set<std::size_t>& live) {
    Acceptance a{std::vector<std::optional<std::size_t>>(ops.size()), std::vector<bool>(ops.size(), false)};
    for (const std::size_t j : live) {
      const std::size_t g = candidates.at(j).mul_index;
      if (a.fused_at[g]) continue;
      a.fused_at[g] = j;
      a.dropped[j] = true;
    }
    return a;
  };

  FusionResult result;
  std::set<std::size_t> live;
  for (const auto& [j, c] : candidates) live.insert(j);
  prune(live);
  Acceptance accepted = accept(live);
  for (;;) {
    const std::vector<std::size_t> refused = unrunnable_fusions(ops, accepted, candidates, run_inputs);
    if (refused.empty()) break;
    result.refused += refused.size();
    for (const std::size_t j : refused) live.erase(j);
    prune(live);
    accepted = accept(live);
  }

  result.ops.reserve(ops.size());
  for (std::size_t i = 0; i < ops.size(); ++i) {
    if (accepted.dropped[i]) continue;
    if (const std::optional<std::size_t> j = accepted.fused_at[i]) {
      result.ops.emplace_back(candidates.at(*j).fused);
    } else {
      result.ops.push_back(std::move(ops[i]));
    }
  }
  return result;
}

namespace {

const AluOp* horner_step(const Op& op) {
  const auto* alu = std::get_if<AluOp>(&op);
  return alu != nullptr && alu->kind == AluOpKind::HornerAcc && alu->intermediate_out ? alu : nullptr;
}

}  // namespace

std::vector<Op> keep_horner_chains_contiguous(std::vector<Op> ops, std::uint32_t& witness_count) {
  // The zero constant's witness, the first in op order when there are several.
  std::optional<WitnessId> zero;
  std::unordered_set<WitnessId> zeros;
  for (const Op& op : ops) {
    const auto* c = std::get_if<ConstOp>(&op);
    if (c == nullptr || c->value != ExtField::zero()) continue;
    zeros.insert(c->out);
    if (!zero) zero = c->out;
  }

  std::vector<Op> out;
  out.reserve(ops.size());
  // The position in `out` of the first HornerAcc step that outputs a witness.
  std::unordered_map<WitnessId, std::size_t> step_at;
  // The steps, root first, of the chain that ends in `acc`; none when it does not lead back
  // through HornerAcc steps to zero.
  const auto chain_to = [&](WitnessId acc) -> std::optional<std::vector<std::size_t>> {
    std::vector<std::size_t> path;
    for (WitnessId w = acc; !zeros.contains(w);) {
      const auto it = step_at.find(w);
      if (it == step_at.end() || path.size() == out.size()) return std::nullopt;
      path.push_back(it->second);
      w = *horner_step(out[it->second])->intermediate_out;
    }
    std::reverse(path.begin(), path.end());
    return path;
  };
  const auto fresh = [&] {
    GQ_CHECK(witness_count < UINT32_MAX, "witness table is full");
    return WitnessId{witness_count++};
  };

  // The ALU table sees the ALU ops only: the op "before" a step is the last ALU op in `out`.
  std::optional<std::size_t> last_alu;
  for (Op& op : ops) {
    if (const AluOp* step = horner_step(op)) {
      const AluOp* before = last_alu ? horner_step(out[*last_alu]) : nullptr;
      const WitnessId acc = *step->intermediate_out;
      const bool continues = before != nullptr ? before->out == acc : zeros.contains(acc);
      if (!continues) {
        if (const auto path = chain_to(acc)) {
          // A path exists only back to a zero constant, so `zero` is set here.
          if (before != nullptr)
            out.emplace_back(AluOp{AluOpKind::Add, *zero, *zero, std::nullopt, fresh(), std::nullopt});
          std::optional<WitnessId> last;
          for (const std::size_t at : *path) {
            AluOp copy = *horner_step(out[at]);
            if (last) copy.intermediate_out = *last;
            copy.out = fresh();
            last = copy.out;
            step_at.emplace(copy.out, out.size());
            out.emplace_back(copy);
          }
          if (last) std::get<AluOp>(op).intermediate_out = *last;
        } else {
          // The accumulator is neither zero nor a chain's end: acc * alpha + p_at_z into a fresh
          // t, then p_at_x + out = t, which the runner solves for out. A step that continues
          // this one is not a chain either and is rewritten the same way.
          const AluOp s = *step;
          const WitnessId t = fresh();
          out.emplace_back(AluOp{AluOpKind::MulAdd, acc, s.b, s.c, t, std::nullopt});
          last_alu = out.size();
          out.emplace_back(AluOp{AluOpKind::Add, s.a, s.out, std::nullopt, t, std::nullopt});
          continue;
        }
      }
      step_at.emplace(std::get<AluOp>(op).out, out.size());
    }
    if (std::holds_alternative<AluOp>(op)) last_alu = out.size();
    out.push_back(std::move(op));
  }
  return out;
}

}  // namespace gq::circuit
