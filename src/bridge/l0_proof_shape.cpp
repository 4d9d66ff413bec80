/*
 * Lays out a zero-filled L0 proof by collecting the dimensions of its single instance from the
 * trace height, the AIR and the common data, then passing them with that height's FRI settings to
 * the batch template builder.
 */
#include "bridge/l0_proof_shape.h"

#include <bit>
#include <utility>

#include "air/lookup_verification.h"
#include "fri/fri_parameters.h"
#include "platform/check.h"
#include "recursion_driver/proof_template.h"
#include "stark/batch_stark_common_impl.h"
#include "stark/next_row_openings.h"

namespace gq::bridge {

aipow_zk::CompositeBatchProof l0_proof_template(std::uint64_t trace_height,
                                                const aipow_zk::CompositeFullAir& air,
                                                const aipow_zk::CompositeCommon& common) {
  recursion_driver::InstanceShape s;
  // Counting trailing zeros gives the logarithm only for a power of two: 65,536 rows give 16.
  s.degree_bits = static_cast<std::size_t>(std::countr_zero(trace_height));
  s.width = aipow_zk::composite_width;
  s.reads_next = stark::main_reads_next(air);
  s.preprocessed_width = common.preprocessed_width(0);
  s.preprocessed_reads_next = s.preprocessed_width != 0 && stark::preprocessed_reads_next(air);
  s.quotient_chunks = std::size_t{1} << stark::infer_log_of_constraint_degree(0, air, common);
  s.permutation_width = air::permutation_opening_width(common.lookups.at(0).size());
  // Instance 0 is listed only if it has preprocessed columns; otherwise the order is empty.
  const std::vector<std::size_t> preprocessed_order =
      s.preprocessed_width != 0 ? std::vector<std::size_t>{0} : std::vector<std::size_t>{};
  auto p = recursion_driver::batch_proof_template(std::span(&s, 1), preprocessed_order,
                                                  fri::l0_fri_settings(trace_height), fri::l0_cap_height);
  GQ_CHECK(p.has_value(), "an L0 proof has a shape");
  return std::move(*p);
}

}  // namespace gq::bridge
