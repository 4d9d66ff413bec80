#pragma once
// WitnessTable: the witness slots of one circuit run, indexed directly by `WitnessId`.
//
// Each slot is unset or holds one value. A slot once set is never changed: writing an equal value
// (limbs compared modulo p) is a no-op, writing a different one is a `WitnessConflict`. Every
// read and write is checked, so no operation of a run touches a slot outside the table or reads
// one that nothing wrote.

#include <cstdint>
#include <expected>
#include <vector>

#include "circuit/errors.h"
#include "circuit/ids.h"

namespace gq::circuit {

class WitnessTable {
 public:
  explicit WitnessTable(std::uint32_t count) : values_(count), set_(count, 0) {}

  std::size_t size() const { return values_.size(); }
  bool in_bounds(WitnessId w) const { return w.value < values_.size(); }
  // False for an unset slot and for one outside the table.
  bool is_set(WitnessId w) const { return in_bounds(w) && set_[w.value] != 0; }
  // The value of a set slot; unchecked (callers test `is_set` first).
  const ExtField& value(WitnessId w) const { return values_[w.value]; }

  // The value, or `WitnessNotSet` for an unset slot or one outside the table.
  [[nodiscard]] std::expected<ExtField, CircuitError> read(WitnessId w) const {
    if (!is_set(w)) return std::unexpected(CircuitError::witness_not_set(w));
    return values_[w.value];
  }
  // The read of a non-primitive operation's input: `WitnessIdOutOfBounds` outside the table,
  // `NonPrimitiveOpWitnessNotSet` naming the operation for an unset slot.
  [[nodiscard]] std::expected<ExtField, CircuitError> read_for_operation(WitnessId w,
                                                                         NonPrimitiveOpId operation) const {
    if (!in_bounds(w)) return std::unexpected(CircuitError::witness_id_out_of_bounds(w));
    if (set_[w.value] == 0)
      return std::unexpected(
          CircuitError::with_operation(CircuitError::Kind::NonPrimitiveOpWitnessNotSet, operation));
    return values_[w.value];
  }

  // The write rule: `WitnessIdOutOfBounds` outside the table; nothing for an equal value;
  // `WitnessConflict` (with the debug forms of both values and no expression ids) for a
  // different one; otherwise the slot takes the value.
  [[nodiscard]] std::expected<void, CircuitError> write(WitnessId w, const ExtField& v) {
    if (!in_bounds(w)) return std::unexpected(CircuitError::witness_id_out_of_bounds(w));
    if (set_[w.value] != 0) {
      if (values_[w.value] == v) return {};
      return std::unexpected(
          CircuitError::witness_conflict(w, ext_field_debug(values_[w.value]), ext_field_debug(v), {}));
    }
    values_[w.value] = v;
    set_[w.value] = 1;
    return {};
  }

 private:
  std::vector<ExtField> values_;
  std::vector<std::uint8_t> set_;
};

}  // namespace gq::circuit
