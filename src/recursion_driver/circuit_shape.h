#pragma once
// CircuitShape: the order-independent summary of a built circuit that tells whether a stored
// preparation was built for the same circuit.
//
// It covers everything a different verifier circuit would change: the witness count, every
// operation in order (constant: output and canonical value; public input: output and index; ALU:
// kind, operands, the optional c and intermediate output with their presence; hint: input and
// output witnesses, not the filler; non-primitive: input and output witness groups, op type name
// and op id), the public and private input rows and counts, and the circuit's keyed tables with
// their entries sorted by key (enabled op types and trace generators by name, tagged witnesses,
// table extras, the witness aliases, absent or present). The expression-to-witness map, a view
// for callers that the run never reads, is left out.
//
// A verifier circuit has millions of operations, and a preparation is kept between calls: the
// shape holds the counts and a BLAKE3 digest of this canonical encoding instead of a copy, so two
// shapes compare equal exactly when their encodings are equal (up to a BLAKE3 collision).

#include <cstdint>

#include "circuit/circuit.h"
#include "hash/digest.h"

namespace gq::recursion_driver {

struct CircuitShape {
  std::uint64_t witness_count = 0;
  std::uint64_t op_count = 0;
  std::uint64_t public_input_count = 0;
  std::uint64_t private_input_count = 0;
  hash::Blake3Digest encoding_digest{};

  friend bool operator==(const CircuitShape&, const CircuitShape&) = default;
};

CircuitShape circuit_shape(const circuit::Circuit& circuit);

}  // namespace gq::recursion_driver
