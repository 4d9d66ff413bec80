#pragma once
// Failures of the field layer on outside data. Everything else in this folder that can go wrong
// is an internal invariant and aborts through GQ_CHECK with a fixed message.

#include <string_view>

namespace gq::field {

enum class FieldError {
  // A serialised Goldilocks word was p or more.
  GoldilocksOutOfRange,
};

std::string_view error_message(FieldError e);

}  // namespace gq::field
