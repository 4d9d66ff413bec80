#pragma once
// The shape of an L0 proof before the proof exists, so that the recursion's set-up, which reads
// only shapes, can be built while L0 proves.
//
// A proof's shape is everything but its values: which optional parts are present, the length of
// every list, the folding arities and the degree bits. The L0 prover fixes it from the trace
// height, the FRI choice of that height, the AIR (its widths, which rows it reads next, its
// quotient degree) and the lookups of the common data; `l0_proof_template` lays it out with zeros.
// A caller that builds on a template compares it with `proof_shape` (proof_template.h) of the
// real proof before it relies on what it built.

#include <cstdint>

#include "aipow_zk/composite_air.h"
#include "aipow_zk/composite_proof.h"

namespace gq::bridge {

// A proof of zeros with the shape the L0 prover gives a proof of `trace_height` rows (a power of
// two) of `air` with `common`.
aipow_zk::CompositeBatchProof l0_proof_template(std::uint64_t trace_height, const aipow_zk::CompositeFullAir& air,
                                                const aipow_zk::CompositeCommon& common);

}  // namespace gq::bridge
