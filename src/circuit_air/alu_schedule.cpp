/*
 * Lays out the ALU operations over rows of `lanes` entries so that accumulator steps sit in lane
 * 0. A first pass over the records splits the ops into chains of consecutive Horner ops and a list
 * of singles; a second pass cuts each chain into packed runs. The writer keeps one cursor over the
 * singles, so they fill the lanes beside the chains first and the rest follow at the end.
 */
#include "circuit_air/alu_schedule.h"

#include <fmt/format.h>

#include "circuit_air/alu_air.h"
#include "circuit_air/alu_columns.h"
#include "platform/check.h"
#include "platform/log.h"

namespace gq::circuit_air {

namespace {

using field::Goldilocks;

// A run of consecutive HornerAcc operations, in op order.
struct Chain {
  std::uint32_t first = 0;
  std::uint32_t length = 0;
};

class ScheduleWriter {
 public:
  ScheduleWriter(std::size_t lanes, const std::vector<std::uint32_t>& singles) : lanes_(lanes), singles_(singles) {}

  void push(AluScheduleEntry e) { entries_.push_back(e); }
  // Completes the current row with the next singles, then padding.
  void fill_row() {
    while (entries_.size() % lanes_ != 0) push(next_single_or_padding());
  }
  void push_remaining_singles() {
    while (next_single_ < singles_.size()) push(AluScheduleEntry::single(singles_[next_single_++]));
  }
  AluSchedule take() { return std::move(entries_); }

 private:
  AluScheduleEntry next_single_or_padding() {
    // The cursor is shared with push_remaining_singles, so each single is placed once and in op
    // order.
    if (next_single_ < singles_.size()) return AluScheduleEntry::single(singles_[next_single_++]);
    return AluScheduleEntry::padding();
  }

  std::size_t lanes_;
  // Held by reference, so the caller's vector must outlive the writer and stay unchanged.
  const std::vector<std::uint32_t>& singles_;
  std::size_t next_single_ = 0;
  AluSchedule entries_;
};

}  // namespace

std::string to_string(const AluScheduleEntry& entry) {
  switch (entry.kind) {
    case AluScheduleEntry::Kind::SingleOp:
      return fmt::format("SingleOp({})", entry.op);
    case AluScheduleEntry::Kind::HornerRun:
      return fmt::format("HornerRun({}, {})", entry.op, entry.steps);
    case AluScheduleEntry::Kind::Padding:
      break;
  }
  return "Padding";
}

std::optional<AluSchedule> AluAir::compute_schedule(std::span<const Goldilocks> records, std::size_t lanes,
                                                std::size_t horner_packed_steps) {
  GQ_SPAN(Info, "qn_circuit_prover::air::alu_air", "AluAir::compute_schedule");
  GQ_CHECK(lanes >= 1, "lane count must be non-zero");
  GQ_CHECK(horner_packed_steps >= 2, "horner_packed_steps must be at least 2");
  if (records.size() < alu_record_width) return std::nullopt;
  const std::size_t op_count = records.size() / alu_record_width;
  const auto record = [&](std::size_t k, AluRecordColumn c) { return records[k * alu_record_width + c]; };

  std::vector<Chain> chains;
  std::vector<std::uint32_t> singles;
  Chain open;
  for (std::size_t k = 0; k < op_count; ++k) {
    if (record(k, sel_horner).is_one()) {
      if (open.length == 0) open.first = static_cast<std::uint32_t>(k);
      ++open.length;
    } else {
      // A non-Horner op closes the open chain, so two chains are separated by at least one single.
      if (open.length != 0) chains.push_back(open);
      open = Chain{};
      singles.push_back(static_cast<std::uint32_t>(k));
    }
  }
  // A chain that reaches the last op has no later op to close it.
  if (open.length != 0) chains.push_back(open);
  if (chains.empty()) return std::nullopt;

  ScheduleWriter out(lanes, singles);
  // fill_row adds nothing to an empty schedule, so row 0 needs this explicit padding to exist and
  // to keep lane 0 clear.
  out.push(AluScheduleEntry::padding());
  out.fill_row();
  for (std::size_t c = 0; c < chains.size(); ++c) {
    if (c != 0) {
      out.fill_row();
      out.push(AluScheduleEntry::padding());
      out.fill_row();
    }
    const Chain chain = chains[c];
    std::uint32_t j = 0;
    while (j < chain.length) {
      const std::uint32_t first = chain.first + j;
      const std::uint32_t k_max = std::min<std::uint32_t>(static_cast<std::uint32_t>(horner_packed_steps),
                                                          chain.length - j);
      // Op indices inside a chain are consecutive by construction; the run must share b.
      std::uint32_t k = 1;
      // Tries the longest run first. With at most 3 steps and b values x, x, y, n = 3 fails at t =
      // 2 and n = 2 matches, giving HornerRun(first, 2); the third op then opens the next row as a
      // single.
      for (std::uint32_t n = k_max; n >= 2; --n) {
        bool same_alpha = true;
        for (std::uint32_t t = 1; t < n && same_alpha; ++t) same_alpha = record(first + t, idx_b) == record(first, idx_b);
        if (same_alpha) {
          k = n;
          break;
        }
      }
      out.push(k == 1 ? AluScheduleEntry::single(first) : AluScheduleEntry::run(first, k));
      out.fill_row();
      j += k;
    }
  }
  out.fill_row();
  out.push_remaining_singles();
  out.fill_row();
  return out.take();
}

}  // namespace gq::circuit_air
