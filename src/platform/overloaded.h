#pragma once
// One visitor from several lambdas, for std::visit over the error variants.

namespace gq::platform {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace gq::platform
