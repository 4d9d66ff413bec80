/*
 * Checks program matrices, builds the AIR around a shared one, and derives facts about the AIR by
 * running its own code on a symbolic builder. Constraint groups and counts come from the same
 * visitor the evaluation uses, so they follow changes to the constraints without a separate table.
 * The program matrix itself can be cut out of a finished trace, then passed through the shape
 * check into the AIR.
 */
#include "aipow_zk/composite_air.h"

#include <bit>
#include <numeric>
#include <utility>

#include "aipow_zk/composite_air_impl.h"
#include "platform/check_format.h"
#include "platform/pool.h"

namespace gq::aipow_zk {

CompositeFullAir::CompositeFullAir(std::shared_ptr<const ProgramMatrix> program, bool fold_mode,
                                   platform::ProverProfile profile)
    : program_(std::move(program)), fold_mode_(fold_mode), profile_(profile) {
  // The null test must stand first, since the shape check dereferences the pointer.
  GQ_CHECK(program_ != nullptr && check_program_shape(*program_).has_value(),
           "canonical program shape already validated");
}

std::vector<std::size_t> CompositeFullAir::main_next_row_columns() const {
  std::vector<std::size_t> out(composite_width);
  std::iota(out.begin(), out.end(), std::size_t{0});
  return out;
}

template void CompositeFullAir::eval(air::SymbolicAirBuilder&) const;
template void CompositeFullAir::eval(air::ProverFolder<field::Goldilocks>&) const;
template void CompositeFullAir::eval(air::ProverFolder<field::PackedGoldilocksPortable>&) const;
template void CompositeFullAir::eval(air::VerifierFolder&) const;

std::expected<void, ProgramShapeError> check_program_shape(const ProgramMatrix& program) {
  // Width comes first: the height below is the value count divided by the fixed program width,
  // which means nothing for another width.
  if (program.width() != program_width)
    return std::unexpected(
        ProgramShapeError{ProgramShapeError::WidthMismatch{program_width, program.width()}});
  const std::uint64_t height = program.values().size() / program_width;
  // For example, heights 1 and 8 pass, while 0 and 6 are returned as errors.
  if (height == 0 || !std::has_single_bit(height))
    return std::unexpected(ProgramShapeError{ProgramShapeError::HeightNotPowerOfTwo{height}});
  return {};
}

CompositeFullAir program_matrix_handle(ProgramMatrix program, bool fold_mode,
                                       platform::ProverProfile profile) {
  if (const auto shape = check_program_shape(program); !shape) {
    // The error is rendered to text before the matrix is released, and the matrix is released
    // before the process stops.
    const std::string rendered = render(shape.error());
    { const ProgramMatrix released = std::move(program); }
    platform::invariant_failed("canonical program shape already validated: {}", rendered);
  }
  return CompositeFullAir(std::make_shared<const ProgramMatrix>(std::move(program)), fold_mode, profile);
}

ProgramMatrix extract_program_columns(const field::RowMajorMatrix<field::Goldilocks>& trace) {
  // Integer division drops an incomplete last row.
  const std::size_t rows = trace.values().size() / composite_width;
  auto values = field::zeroed_field_vector<field::Goldilocks>(rows * program_width);
  // Each range writes only its own rows of the output, so the workers share no output cell.
  platform::parallel_for_ranges(0, rows, 1024, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t r = lo; r < hi; ++r) {
      const field::Goldilocks* row = trace.values().data() + r * composite_width;
      // Program column l is gathered from main column program_columns[l], the same mapping the W1
      // constraints check.
      for (std::size_t l = 0; l < program_width; ++l) values[r * program_width + l] = row[program_columns[l]];
    }
  });
  return ProgramMatrix(std::move(values), program_width);
}

bool composite_has_interactions(std::size_t preprocessed_width, platform::ProverProfile profile) {
  // Only the lookups are registered here; no constraint is evaluated, so the answer does not cost
  // a full symbolic run.
  air::SymbolicAirBuilder b(preprocessed_width, composite_width, public_values_count, 0, 0, 0, 0);
  register_composite_lookups(b, profile);
  return !b.lookup_interactions().empty() || !b.local_lookups().empty();
}

std::vector<ConstraintGroup> composite_constraint_groups(bool fold_mode) {
  air::SymbolicAirBuilder b(program_width, composite_width, public_values_count, 0, 0, 0, 0);
  std::vector<ConstraintGroup> groups;
  visit_composite_constraints(b, fold_mode, [&](std::string_view name, auto&& run) {
    // The group's size is the growth of the builder's list while it runs. The first group appends
    // 2 constraints and gets {0, 2}; the next appends 12 and gets {2, 12}.
    const std::size_t before = b.constraints().size();
    run();
    groups.push_back({name, before, b.constraints().size() - before});
  });
  return groups;
}

std::size_t composite_constraint_count(bool fold_mode) {
  const std::vector<ConstraintGroup> groups = composite_constraint_groups(fold_mode);
  // The groups are contiguous, so the end of the last one is the total. The list is never empty
  // because W7 is visited in both modes; with fold_mode it starts at 3127 and holds 1, giving
  // 3128.
  return groups.back().first + groups.back().count;
}

}  // namespace gq::aipow_zk
