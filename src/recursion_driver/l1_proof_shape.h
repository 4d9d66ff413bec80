#pragma once
// The shape of an L1 proof before the proof exists, so that the L2 preparation, which reads only
// the L1 proof's shape, its metadata and its common data, can be built while L1 proves.
//
// The L1 prover fixes all three from the L1 circuit and its preparation: the run of a circuit has
// one constant, public value, ALU operation and non-primitive row per operation of the circuit;
// the packing, the AIRs and the heights are the preparation's; no table of the L1 tables has
// public values of its own. `l1_proof_template` lays the proof out with zeros, with the metadata
// and lookups the prover gives it. A caller that builds on a template relies on the L2
// preparation's own check against the real proof (`check_compact_l2_prep`).

#include <optional>

#include "circuit/circuit.h"
#include "recursion_driver/compact_prep.h"

namespace gq::recursion_driver {

// The L1 proof of zeros of a run of `l1_circuit` proved with `prep` (its L1 preparation). Nothing
// when the run would leave a table with fewer lanes than the packing gives it (the prover then
// builds other common data) or when some table has no preprocessed matrix to take its height from.
std::optional<L1BatchProof> l1_proof_template(const circuit::Circuit& l1_circuit, const L1Prep& prep);

}  // namespace gq::recursion_driver
