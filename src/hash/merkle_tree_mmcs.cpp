/*
 * Provides the one definition of each configuration that the header's extern template declarations
 * refer to.
 */
#include "hash/merkle_tree_mmcs.h"

#include "hash/merkle_tree_mmcs_impl.h"

namespace gq::hash {

template class MerkleTreeMmcs<Tip5MerkleHasher<Tip5Permutation>>;
template class MerkleTreeMmcs<Tip5MerkleHasher<Tip5PlainPermutation>>;
template class MerkleTreeMmcs<Blake3MerkleHasher>;

}  // namespace gq::hash
