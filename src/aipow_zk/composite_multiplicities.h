#pragma once
// fill_lookup_multiplicities: the last step of trace generation. For each of the seven lookups of
// the composite AIR it counts how often every provided value or tuple is consumed and writes the
// counts into the multiplicity columns (1, 3, 5, 7, 10, 249..256 and 1579), so that every bus
// balances for an honest trace; no other column changes.
//
// A range value's count sits on the first table row that holds it (later repeats get 0); a
// "noised_packed" or "cv_routing" tuple's count on the first row (and slot) that provides it.
// Values outside a table, mismatched byte pairs and consumer tuples without a provider are left
// uncounted: the bus then fails to balance and the proof does not verify. Under the hardened
// profile the two child-CV consumers of "cv_routing" are counted too.

#include "field/goldilocks.h"
#include "field/row_major_matrix.h"
#include "platform/profile.h"

namespace gq::aipow_zk {

// The trace must be 2478 columns wide.
void fill_lookup_multiplicities(field::RowMajorMatrix<field::Goldilocks>& trace, platform::ProverProfile profile);

}  // namespace gq::aipow_zk
