#pragma once
// The templates a batch of one AIR type is proved and verified with, written once for an explicit
// instantiation in one file and for the `extern template` declarations every other file sees:
//
//   GQ_STARK_BATCH_TEMPLATES(extern, Config, Air)   in a header, before any use;
//   GQ_STARK_BATCH_TEMPLATES(, Config, Air)         in the one file that instantiates them.
//
// The prover, the common data and the verifier of one batch are the heaviest code the compiler
// builds; a file that only calls them then compiles in a fraction of the time.

#include <cstddef>
#include <expected>
#include <span>
#include <vector>

#include "field/goldilocks.h"
#include "stark/batch_stark_common.h"
#include "stark/prover.h"
#include "stark/prover_instance.h"
#include "stark/verification_error.h"
#include "stark/verifier.h"

#define GQ_STARK_BATCH_TEMPLATES(prefix, Config, Air)                                                               \
  namespace gq::stark {                                                                                           \
  prefix template typename Config::Proof prove_batch<Config, Air>(                                                \
      const Config&, std::span<const ProverInstance<Air>>, const typename Config::Common&);                       \
  prefix template typename Config::Common build_common_data<Config, Air>(const Config&, std::span<const Air>,      \
                                                                          std::span<const std::size_t>);          \
  prefix template std::expected<void, BatchVerifyError> verify_batch<Config, Air>(                                \
      const Config&, std::span<const Air>, const typename Config::Proof&,                                         \
      std::span<const std::vector<field::Goldilocks>>, const typename Config::Common&);                           \
  }
