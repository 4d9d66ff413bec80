/*
 * Inverts long vectors of field elements by cutting them into chunks that pool tasks hand to the
 * active vector kernel. Both element types share one template path, which splits only at the
 * choice of kernel entry. The single-chunk functions take the same path without the pool or a new
 * vector.
 */
#include "field/batch_inverse.h"

#include <type_traits>

#include "field/detail/vector_kernels.h"
#include "platform/check.h"
#include "platform/log.h"
#include "platform/pool.h"

namespace gq::field {

namespace detail {

Goldilocks invert_or_abort(Goldilocks x) {
  const auto inv = x.try_inverse();
  GQ_CHECK(inv.has_value(), "Tried to invert zero");
  return *inv;
}

BinomialExtension invert_or_abort(const BinomialExtension& x) {
  const auto inv = x.try_inverse();
  GQ_CHECK(inv.has_value(), "Tried to invert zero");
  return *inv;
}

}  // namespace detail

namespace {

template <class S>
void chunk_of(const detail::VectorKernel& kernel, std::span<const S> x, std::span<S> out) {
  // The two checks together hold just when the sizes are equal: 10 against 11 passes here (2 and
  // 2) and fails on the remainders (2 and 3).
  platform::check_sizes_equal(x.size() / 4, out.size() / 4);
  platform::check_sizes_equal(x.size() % 4, out.size() % 4);
  if constexpr (std::is_same_v<S, Goldilocks>) {
    kernel.inverse_chunk(x.data(), out.data(), x.size());
  } else {
    kernel.inverse_chunk_ext(x.data(), out.data(), x.size());
  }
}

template <class S>
std::vector<S> batch_impl(std::span<const S> x) {
  GQ_SPAN(Debug, "qn_field::batch_inverse", "batch_multiplicative_inverse");
  std::vector<S> out(x.size());
  const detail::VectorKernel& kernel = detail::vector_kernels.active();
  platform::parallel_chunks(
      x.size(), batch_inverse_chunk_size, [&](std::size_t, std::size_t lo, std::size_t hi) {
        // Input and output are cut at the same bounds, so result i belongs to x[i] in whatever
        // order the chunks run.
        chunk_of<S>(kernel, x.subspan(lo, hi - lo), std::span(out).subspan(lo, hi - lo));
      });
  return out;
}

}  // namespace

void batch_inverse_chunk(std::span<const Goldilocks> x, std::span<Goldilocks> result) {
  chunk_of<Goldilocks>(detail::vector_kernels.active(), x, result);
}
void batch_inverse_chunk(std::span<const BinomialExtension> x, std::span<BinomialExtension> result) {
  chunk_of<BinomialExtension>(detail::vector_kernels.active(), x, result);
}

std::vector<Goldilocks> batch_multiplicative_inverse(std::span<const Goldilocks> x) { return batch_impl(x); }
std::vector<BinomialExtension> batch_multiplicative_inverse(std::span<const BinomialExtension> x) {
  return batch_impl(x);
}

}  // namespace gq::field
