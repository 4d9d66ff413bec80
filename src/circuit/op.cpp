/*
 * Turns circuit operations into one-line text for logs and tests. A visitor selects the format
 * from the op's concrete type, and small helpers render witness ids, lists and nested groups.
 * Hints and non-primitive ops are read through the filler or executor they own, so an op that has
 * been moved from must not be rendered.
 */
#include "circuit/op.h"

#include <fmt/format.h>

namespace gq::circuit {

std::string_view alu_kind_name(AluOpKind kind) {
  switch (kind) {
    case AluOpKind::Add:
      return "add";
    case AluOpKind::Mul:
      return "mul";
    case AluOpKind::BoolCheck:
      return "boolcheck";
    case AluOpKind::MulAdd:
      return "muladd";
    case AluOpKind::HornerAcc:
      return "horner";
  }
  // Reached only for a value outside the enumerators, since each enumerator returns above.
  return "";
}

namespace {

std::string w(WitnessId id) { return display_form(id); }

std::string list(const std::vector<WitnessId>& ids) {
  std::string out = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) out += (i == 0 ? "" : ", ") + w(ids[i]);
  return out + "]";
}

// An empty group still prints as [], which keeps later groups at their visible position.
std::string groups(const WitnessGroups& gs) {
  std::string out = "[";
  for (std::size_t i = 0; i < gs.size(); ++i) out += (i == 0 ? "" : ", ") + list(gs[i]);
  return out + "]";
}

}  // namespace

std::string op_summary(const Op& op) {
  return std::visit(
      [](const auto& o) -> std::string {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, ConstOp>) {
          return fmt::format("{} = const {}", w(o.out), o.value);
        } else if constexpr (std::is_same_v<T, PublicOp>) {
          return fmt::format("{} = public {}", w(o.out), o.index);
        } else if constexpr (std::is_same_v<T, AluOp>) {
          std::string s = fmt::format("{} a={} b={}", alu_kind_name(o.kind), w(o.a), w(o.b));
          if (o.c) s += " c=" + w(*o.c);
          s += " out=" + w(o.out);
          if (o.intermediate_out) s += " mid=" + w(*o.intermediate_out);
          return s;
        } else if constexpr (std::is_same_v<T, UnconstrainedOp>) {
          return fmt::format("hint {} {} -> {}", o.filler->fmt_debug(), list(o.inputs), list(o.outputs));
        } else {
          // This branch takes whatever the tests above did not match, so a new alternative in Op
          // needs its own branch unless it has these same members.
          return fmt::format("npo {} {} {} -> {}", o.executor->op_type(), display_form(o.op_id),
                             groups(o.inputs), groups(o.outputs));
        }
      },
      op);
}

}  // namespace gq::circuit
