#pragma once
// PreprocessingSink: how a non-primitive op's `preprocess` writes into the table preprocessing of
// a circuit (its op type's preprocessed values and the witnesses' read counts).
//
// A witness w appears in preprocessed values as its index value, the base element 2w.

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "circuit/errors.h"
#include "circuit/ids.h"
#include "platform/profile.h"

namespace gq::circuit {

class PreprocessingSink {
 public:
  virtual ~PreprocessingSink() = default;

  virtual ExtField witness_index_value(WitnessId w) const = 0;
  // Adds one read to each id, growing the read counts as needed.
  virtual void count_reads(std::span<const WitnessId> ids) = 0;
  virtual bool is_hint_output(WitnessId w) const = 0;
  // Whether an earlier op already put w on the witness bus.
  virtual bool is_introduced(WitnessId w) const = 0;
  // Marks w as put on the bus by the current op, so that later ops read it instead of creating it
  // a second time.
  virtual void introduce(WitnessId w) = 0;
  // Whether a non-primitive op put w on the bus through `introduce` (not a primitive row).
  virtual bool introduced_by_non_primitive(WitnessId w) const = 0;
  // Appends the index value of each id to the op type's values.
  virtual void push_indices(std::string_view op_type, std::span<const WitnessId> ids) = 0;
  // `push_indices`, then `count_reads`.
  [[nodiscard]] virtual std::expected<void, CircuitError> push_read_indices(
      std::string_view op_type, std::span<const WitnessId> ids) = 0;
  virtual void push_values(std::string_view op_type, std::span<const ExtField> values) = 0;
  // The factor from a witness index to its index value: 2.
  virtual std::uint64_t index_scale() const = 0;
  // The proof-format profile of the circuit being preprocessed.
  virtual platform::ProverProfile profile() const = 0;
};

}  // namespace gq::circuit
