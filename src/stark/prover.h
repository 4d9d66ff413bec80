#pragma once
// prove_batch: proves a list of AIR instances under one Fiat-Shamir transcript, with one
// commitment to all main traces, one to all LogUp permutation traces, one to all quotient chunks
// and one FRI opening proof at one out-of-domain point zeta shared by all instances.
//
// Generic over the configuration (A, B, C) and the AIR type. There is no error result: callers
// hand in traces and common data they built themselves, so every failure is a broken invariant
// and stops the process with a fixed message.
//
// Memory: when every trace is handed over (`ProverInstance::consumable_trace`), all of one height,
// and the Merkle scheme hashes rows a band of columns at a time (the Tip5 configurations), no
// extension of the main or permutation traces is ever held: they are committed band by band and
// turned into their coefficients in place, and the quotient, the openings and the queried rows are
// computed from those (README.md, Memory). Otherwise each trace is extended straight from the
// caller's matrix, without a copy, and so is each permutation trace (its base columns, c0 then c1
// of each extension column); the extensions move into their commitments. Either way the quotient
// values are released as soon as their chunks are split, and the proof is the same.

#include <span>

#include "stark/batch_stark_config.h"
#include "stark/prover_instance.h"

namespace gq::stark {

template <class Config, class Air>
typename Config::Proof prove_batch(const Config& config, std::span<const ProverInstance<Air>> instances,
                                   const typename Config::Common& common);

}  // namespace gq::stark

#include "stark/prover_impl.h"
