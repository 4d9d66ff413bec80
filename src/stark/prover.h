#pragma once
// prove_batch: proves a list of AIR instances under one Fiat-Shamir transcript, with one
// commitment to all main traces, one to all LogUp permutation traces, one to all quotient chunks
// and one FRI opening proof at one out-of-domain point zeta shared by all instances.
//
// Generic over the configuration (A, B, C) and the AIR type. There is no error result: callers
// hand in traces and common data they built themselves, so every failure is a broken invariant
// and stops the process with a fixed message.
//
// Memory: each trace is extended straight from the caller's matrix, without a copy; a
// permutation trace is copied once into base columns (its extension values' coefficients, side by
// side) and released; the quotient values are released as soon as their chunks are split, and
// the chunk extensions move into their commitment. Peak memory stays close to the committed
// extensions plus the quotient.

#include <span>

#include "stark/batch_stark_config.h"
#include "stark/prover_instance.h"

namespace gq::stark {

template <class Config, class Air>
typename Config::Proof prove_batch(const Config& config, std::span<const ProverInstance<Air>> instances,
                                   const typename Config::Common& common);

}  // namespace gq::stark

#include "stark/prover_impl.h"
