#pragma once
// CompactContextError: why a compact verifier context was refused before its proof was looked at.
// Each variant has one message, built by error_message in errors.cpp:
//
//   MetadataInvalid        "compact batch verifier context metadata invalid: {}" (the metadata
//                          error's debug form)
//   CommonBindingMismatch  "compact batch verifier context metadata/common-data binding mismatch"
//   TablePackingMismatch   "compact batch verifier context uses table packing {}; expected {}"
//   FriShapeMismatch       "compact batch verifier context uses FRI shape {}; expected {}" (the
//                          final layer's shape)
//   DigestReconstruction   "compact batch verifier-key digest reconstruction failed: {}" (the
//                          codec error's name)
//   DigestMismatch         "compact batch verifier context digest does not match its
//                          metadata/FRI/common-data binding"

#include <string>
#include <variant>

#include "proof_codec/certificate_codec_error.h"
#include "proof_codec/fri_shape.h"
#include "proof_codec/proof_metadata_error.h"
#include "proof_codec/table_packing.h"

namespace gq::recursion_driver {

struct CompactContextError {
  struct MetadataInvalid {
    proof_codec::ProofMetadataError error;
    friend bool operator==(const MetadataInvalid&, const MetadataInvalid&) = default;
  };
  struct CommonBindingMismatch {
    friend bool operator==(const CommonBindingMismatch&, const CommonBindingMismatch&) = default;
  };
  struct TablePackingMismatch {
    proof_codec::TablePacking got;
    proof_codec::TablePacking expected;
    friend bool operator==(const TablePackingMismatch&, const TablePackingMismatch&) = default;
  };
  struct FriShapeMismatch {
    proof_codec::GoldilocksBlake3FriShape got;
    friend bool operator==(const FriShapeMismatch&, const FriShapeMismatch&) = default;
  };
  struct DigestReconstruction {
    proof_codec::CertificateCodecError error;
    friend bool operator==(const DigestReconstruction&, const DigestReconstruction&) = default;
  };
  struct DigestMismatch {
    friend bool operator==(const DigestMismatch&, const DigestMismatch&) = default;
  };

  std::variant<MetadataInvalid, CommonBindingMismatch, TablePackingMismatch, FriShapeMismatch,
               DigestReconstruction, DigestMismatch>
      value;

  friend bool operator==(const CompactContextError&, const CompactContextError&) = default;
};

std::string error_message(const CompactContextError& error);

}  // namespace gq::recursion_driver
