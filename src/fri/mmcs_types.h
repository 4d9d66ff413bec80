#pragma once
// The types the FRI code takes from a Merkle commitment scheme. Everything here is written over
// `hash::MerkleTreeMmcs<H>`: its digest, its cap, and the prover data (tree) of a commitment of
// Goldilocks matrices (the input batches) or of extension matrices (the folded codewords).

namespace gq::fri {

template <class Mmcs>
using DigestOf = typename Mmcs::Digest;
template <class Mmcs>
using CapOf = typename Mmcs::Cap;
template <class Mmcs>
using BaseTreeOf = typename Mmcs::BaseTree;
template <class Mmcs>
using ExtTreeOf = typename Mmcs::ExtTree;

}  // namespace gq::fri
