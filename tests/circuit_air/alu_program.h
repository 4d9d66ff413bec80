#pragma once
// Honest ALU operation lists for the table tests: records (13 values each) and run values
// (a, b, c, out) of operations computed directly, with fresh witness ids.

#include <cstdint>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "circuit_air/alu_air.h"
#include "circuit_air/alu_columns.h"
#include "field/binomial_extension.h"
#include "field/goldilocks.h"

namespace gq::circuit_air::test {

class AluProgram {
 public:
  using Ext = field::BinomialExtension;
  using F = field::Goldilocks;

  explicit AluProgram(std::uint64_t seed) : rng_(seed) {}

  Ext random() { return Ext(F(rng_()), F(rng_())); }

  Ext add(Ext x, Ext y) { return push(kAdd, x, y, Ext::zero(), x + y, false); }
  Ext mul(Ext x, Ext y) { return push(kMul, x, y, Ext::zero(), x * y, false); }
  Ext mul_add(Ext x, Ext y, Ext z) { return push(kMulAdd, x, y, z, x * y + z, true); }
  Ext bool_check(Ext x) { return push(kBool, x, Ext::zero(), x, x, true); }
  // One chain of HornerAcc steps from accumulator zero (the op before it must not be a HornerAcc:
  // consecutive HornerAcc ops form one chain): out = acc * alpha + c - a per (a, c).
  Ext horner_chain(Ext alpha, const std::vector<std::pair<Ext, Ext>>& steps) {
    Ext acc = Ext::zero();
    const std::uint64_t alpha_id = next_witness_++;
    for (const auto& [a, c] : steps) acc = push(kHorner, a, alpha, c, acc * alpha + c - a, true, alpha_id);
    return acc;
  }
  // A chain whose every step has its own random alpha (no packing beyond single steps).
  void horner_chain_random(std::size_t steps, bool shared_alpha) {
    const Ext alpha = random();
    std::vector<std::pair<Ext, Ext>> pairs;
    for (std::size_t i = 0; i < steps; ++i) pairs.emplace_back(random(), random());
    if (shared_alpha) {
      horner_chain(alpha, pairs);
      return;
    }
    Ext acc = Ext::zero();
    for (const auto& [a, c] : pairs) {
      const Ext al = random();
      acc = push(kHorner, a, al, c, acc * al + c - a, true);
    }
  }

  const std::vector<F>& records() const { return records_; }
  const std::vector<AluOpValues>& values() const { return values_; }
  std::size_t size() const { return values_.size(); }

  AluAir air(std::size_t lanes, std::size_t steps, std::uint64_t min_height = 1) const {
    AluAir a(records_, lanes, min_height);
    a.with_horner_packed_steps(steps);
    a.with_schedule(AluAir::compute_schedule(records_, lanes, steps));
    return a;
  }

 private:
  enum Kind { kAdd, kMul, kBool, kMulAdd, kHorner };

  // Fresh witnesses for every operand, but b's when given.
  Ext push(Kind kind, Ext a, Ext b, Ext c, Ext out, bool has_c, std::optional<std::uint64_t> b_id = std::nullopt) {
    const auto id = [&] { return F(2 * next_witness_++); };
    const F neg_one = F::neg_one();
    const F ia = id();
    const F ib = b_id ? F(2 * *b_id) : id();
    const F ic = has_c ? id() : F::zero();
    records_.insert(records_.end(), {neg_one, F(kind == kAdd), F(kind == kBool), F(kind == kMulAdd), F(kind == kHorner),
                                     ia, ib, ic, id(), neg_one, F(3), F::one(), has_c ? F::one() : F::zero()});
    values_.push_back({a, b, c, out});
    return out;
  }

  std::mt19937_64 rng_;
  std::uint64_t next_witness_ = 1;
  std::vector<F> records_;
  std::vector<AluOpValues> values_;
};

}  // namespace gq::circuit_air::test
