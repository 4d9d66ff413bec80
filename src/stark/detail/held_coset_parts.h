#pragma once
// The rows of the parts of one coset that the quotient holds at once, and the buffers they live
// in (quotient_coset_parts.h gives how many parts a coset is taken in and why four are held).
//
// A coset of `parts` parts: part 0, whose rows one row on are the last part's successors, stays in
// slot 0 for the whole coset; part r > 0 lives in slot 1 + (r - 1) mod 3. The quotient holds at
// most the part it evaluates and the two after it besides part 0, three consecutive parts, so no
// two held parts share a slot. Every slot's buffers are reused by every part of every coset.

#include <array>
#include <cstddef>
#include <optional>

#include "field/field_vector.h"
#include "field/goldilocks.h"
#include "fri/two_adic_pcs.h"
#include "platform/check.h"
#include "stark/quotient_coset_parts.h"

namespace gq::stark::detail {

// A part's rows from each source: the main trace, the permutation trace (with lookups) and the
// preprocessed trace (with preprocessed columns); borrowed from a slot's buffers or from a kept
// extension.
struct PartRows {
  fri::DomainEvaluations main;
  std::optional<fri::DomainEvaluations> permutation, preprocessed;
};

// The storage of one slot: the rows computed from each matrix of coefficients.
struct PartBuffers {
  field::FieldVector<field::Goldilocks> main, permutation;
};

class HeldCosetParts {
 public:
  static constexpr std::size_t slots = quotient_held_parts;
  static_assert(slots == 4, "part 0 and three consecutive parts");

  explicit HeldCosetParts(std::size_t parts) : parts_(parts) {
    GQ_CHECK(parts != 0, "a coset is taken in at least one part");
  }

  std::size_t parts() const { return parts_; }

  // The buffers part r is computed into.
  PartBuffers& buffers(std::size_t r) { return buffers_[slot_of(r)]; }

  bool holds(std::size_t r) const {
    const Held& h = held_[slot_of(r)];
    return h.rows.has_value() && h.part == r;
  }

  // Keeps part r's rows (borrowed from buffers(r) or from a kept extension) until released.
  void hold(std::size_t r, PartRows rows) {
    Held& h = held_[slot_of(r)];
    GQ_CHECK(!h.rows.has_value(), "quotient: no free buffer for a part");
    h.part = r;
    h.rows.emplace(std::move(rows));
  }

  const PartRows& rows(std::size_t r) const {
    GQ_CHECK(holds(r), "quotient: a part read before it was computed");
    return *held_[slot_of(r)].rows;
  }

  // Part r's rows are no longer read; its slot takes a later part.
  void release(std::size_t r) {
    GQ_CHECK(holds(r), "quotient: a part released that is not held");
    held_[slot_of(r)].rows.reset();
  }

 private:
  struct Held {
    std::size_t part = 0;
    std::optional<PartRows> rows;
  };

  std::size_t slot_of(std::size_t r) const {
    GQ_CHECK(r < parts_, "quotient: a part outside the coset");
    return r == 0 ? 0 : 1 + (r - 1) % (slots - 1);
  }

  std::size_t parts_;
  std::array<PartBuffers, slots> buffers_;
  std::array<Held, slots> held_;
};

}  // namespace gq::stark::detail
