/*
 * Fills the main and preprocessed matrices of the ALU table and instantiates its constraint
 * evaluation for the builders that need no AVX code. Both fillers start from a zero matrix and
 * place schedule slot i in row i / lanes_, lane i % lanes_, or operation k the same way when there
 * is no schedule, so an operation's values and its record land in the same lane. The setters have
 * to run before either filler, because the step limit fixes the column offsets and the schedule
 * fixes the row count.
 */
#include "circuit_air/alu_air.h"

#include <numeric>
#include <utility>

#include "circuit_air/alu_air_impl.h"
#include "circuit_air/table_height.h"
#include "platform/check.h"
#include "platform/log.h"

namespace gq::circuit_air {

using field::BinomialExtension;
using field::Goldilocks;
using Matrix = field::RowMajorMatrix<Goldilocks>;

// op_count_ is computed from the member, not the moved-from parameter, which works because the
// class declares records_ first. The division drops a trailing partial record: 27 values give 2
// operations.
AluAir::AluAir(std::vector<Goldilocks> records, std::size_t lanes, std::uint64_t min_trace_height)
    : records_(std::move(records)),
      op_count_(records_.size() / alu_record_width),
      lanes_(lanes),
      min_trace_height_(min_trace_height) {
  GQ_CHECK(lanes >= 1, "lane count must be non-zero");
}

AluAir& AluAir::with_horner_packed_steps(std::size_t steps) {
  GQ_CHECK(steps >= 2, "horner_packed_steps must be at least 2");
  horner_packed_steps_ = steps;
  return *this;
}

AluAir& AluAir::with_schedule(std::optional<AluSchedule> schedule) {
  // The schedule must be computed for this lane count and step limit; a run longer than
  // horner_packed_steps_ would push run_len into the step blocks.
  schedule_ = std::move(schedule);
  return *this;
}

AluAir& AluAir::with_preprocessed_matrix(std::optional<Matrix> matrix) {
  preprocessed_matrix_ = std::move(matrix);
  return *this;
}

AluAir& AluAir::with_reduction(AluReduction reduction, Goldilocks w) {
  // eval multiplies with w, while trace_to_matrix squares alpha with BinomialExtension's own
  // product, so the two must agree.
  reduction_ = reduction;
  w_ = w;
  return *this;
}

std::vector<std::size_t> AluAir::main_next_row_columns() const {
  std::vector<std::size_t> all(width());
  std::iota(all.begin(), all.end(), std::size_t{0});
  return all;
}

namespace {

void write_ext(std::span<Goldilocks> row, std::size_t col, const BinomialExtension& v) {
  row[col] = v.c0;
  row[col + 1] = v.c1;
}

// A zero matrix of the table's height for `slots` row slots.
Matrix zero_table(std::size_t slots, std::size_t lanes, std::size_t width, std::uint64_t min_height) {
  // Rounds up so that a partly filled last row counts: 17 slots in 8 lanes take 3 rows.
  const std::size_t rows = (slots + lanes - 1) / lanes;
  return Matrix::zeros(table_height(rows, min_height), width);
}

}  // namespace

Matrix AluAir::trace_to_matrix(std::span<const AluOpValues> values, std::uint64_t min_trace_height) const {
  GQ_SPAN(Info, "qn_circuit_prover::air::alu_air", "AluAir::trace_to_matrix");
  GQ_CHECK(lanes_ != 0, "lane count must be non-zero");
  const AluLayout lay = layout();
  // The height follows the argument here but min_trace_height_ in preprocessed_trace; both must
  // give the same height for the rows to pair up.
  Matrix out = zero_table(row_slot_count(), lanes_, lay.main_width(), min_trace_height);
  const auto op = [&](std::size_t k) -> const AluOpValues& {
    GQ_CHECK(k < values.size(), "index out of bounds: ALU schedule beyond the trace");
    return values[k];
  };
  const auto put_op = [&](std::span<Goldilocks> row, std::size_t lane, const AluOpValues& v) {
    for (std::size_t i = 0; i < 4; ++i) write_ext(row, lay.lane(lane) + 2 * i, v[i]);
  };

  if (!schedule_) {
    for (std::size_t k = 0; k < values.size(); ++k) put_op(out.row_mut(k / lanes_), k % lanes_, values[k]);
    return out;
  }

  // Mirrors lane 0's out in the row above, which is the accumulator the constraints feed into a
  // Horner step. Other lanes need no copy, since packed runs sit in lane 0.
  BinomialExtension acc_in = BinomialExtension::zero();
  for (std::size_t i = 0; i < schedule_->size(); ++i) {
    const AluScheduleEntry& e = (*schedule_)[i];
    const std::size_t lane = i % lanes_;
    std::span<Goldilocks> row = out.row_mut(i / lanes_);
    switch (e.kind) {
      case AluScheduleEntry::Kind::Padding:
        if (lane == 0) acc_in = BinomialExtension::zero();
        break;
      case AluScheduleEntry::Kind::SingleOp:
        put_op(row, lane, op(e.op));
        if (lane == 0) acc_in = op(e.op)[3];
        break;
      case AluScheduleEntry::Kind::HornerRun: {
        GQ_CHECK(lane == 0, "a packed Horner run sits in lane 0");
        const AluOpValues& first = op(e.op);
        const AluOpValues& last = op(e.op + e.steps - 1);
        // The row shows step 0's operands but the last step's result, so the next row can continue
        // the chain from out.
        put_op(row, 0, AluOpValues{first[0], first[1], first[2], last[3]});
        const BinomialExtension alpha = first[1];
        write_ext(row, lay.alpha_sq(), alpha * alpha);
        for (std::size_t j = 1; j < e.steps; ++j) {
          write_ext(row, lay.step_a(j), op(e.op + j)[0]);
          write_ext(row, lay.step_c(j), op(e.op + j)[2]);
        }
        // acc_pair t holds the accumulator after steps 2t and 2t + 1 (after 2t alone when that is
        // the run's last step); slots the run does not reach stay zero.
        BinomialExtension acc = acc_in;
        // With s = 5 there are two slots: in a run of 5, step 1 fills slot 0, step 3 fills slot 1,
        // and step 4 has no slot because its result is already in out.
        for (std::size_t j = 0; j < e.steps; ++j) {
          const AluOpValues& step = op(e.op + j);
          acc = acc * alpha + step[2] - step[0];
          const bool closes_slot = j % 2 == 1 || j + 1 == e.steps;
          if (closes_slot && j / 2 < lay.acc_pairs()) write_ext(row, lay.acc_pair(j / 2), acc);
        }
        acc_in = last[3];
        break;
      }
    }
  }
  return out;
}

std::optional<Matrix> AluAir::preprocessed_trace() const {
  if (preprocessed_matrix_) return *preprocessed_matrix_;
  const AluLayout lay = layout();
  Matrix out = zero_table(row_slot_count(), lanes_, lay.preprocessed_width(), min_trace_height_);
  const auto record = [&](std::size_t k) {
    GQ_CHECK(k < op_count_, "index out of bounds: ALU schedule beyond the records");
    return std::span<const Goldilocks>(records_).subspan(k * alu_record_width, alu_record_width);
  };
  const auto put_record = [&](std::span<Goldilocks> row, std::size_t lane, std::span<const Goldilocks> r) {
    std::copy(r.begin(), r.end(), row.begin() + static_cast<std::ptrdiff_t>(lay.record(lane, neg_real)));
  };

  if (!schedule_) {
    for (std::size_t k = 0; k < op_count_; ++k) put_record(out.row_mut(k / lanes_), k % lanes_, record(k));
    return out;
  }

  // Padding entries match neither branch and stay zero, so their selectors and bus multiplicities
  // vanish.
  for (std::size_t i = 0; i < schedule_->size(); ++i) {
    const AluScheduleEntry& e = (*schedule_)[i];
    const std::size_t lane = i % lanes_;
    std::span<Goldilocks> row = out.row_mut(i / lanes_);
    if (e.kind == AluScheduleEntry::Kind::SingleOp) {
      put_record(row, lane, record(e.op));
    } else if (e.kind == AluScheduleEntry::Kind::HornerRun) {
      GQ_CHECK(lane == 0, "a packed Horner run sits in lane 0");
      const auto first = record(e.op);
      const auto last = record(e.op + e.steps - 1);
      put_record(row, 0, first);
      // Lane 0's out is the last step's value, so its bus index and read count must come from that
      // step's record too.
      row[lay.record(0, idx_out)] = last[idx_out];
      row[lay.record(0, mult_out)] = last[mult_out];
      // One b lookup stands for the reads of the shared alpha by every step.
      row[lay.record(0, mult_b)] = first[mult_b] * Goldilocks(e.steps);
      // Marks the exact run length. In eval this flag cancels the copied sel_horner, switching off
      // the single-step constraint for the row.
      row[lay.run_len(e.steps)] = Goldilocks::one();
      for (std::size_t j = 1; j < e.steps; ++j) {
        const auto step = record(e.op + j);
        const std::size_t block = lay.step_block(j);
        row[block + step_idx_a] = step[idx_a];
        row[block + step_idx_c] = step[idx_c];
        row[block + step_a_factor] = step[a_factor];
        row[block + step_c_factor] = step[c_factor];
        // eval sends these products as bus multiplicities: with neg_real = p - 1, factor 1 gives
        // -1 and factor 0 keeps the operand off the bus.
        row[block + step_mult_a] = first[neg_real] * step[a_factor];
        row[block + step_mult_c] = first[neg_real] * step[c_factor];
      }
    }
  }
  return out;
}

// The header declares these instantiations extern, so removing one leaves its callers with an
// undefined symbol at link time.
template void AluAir::eval(air::SymbolicAirBuilder&) const;
template void AluAir::eval(air::ProverFolder<Goldilocks>&) const;
template void AluAir::eval(air::ProverFolder<field::PackedGoldilocksPortable>&) const;
template void AluAir::eval(air::VerifierFolder&) const;

}  // namespace gq::circuit_air
