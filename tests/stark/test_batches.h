#pragma once
// Batches of the test AIRs, proved with their common data, shared by the batch STARK tests.

#include <span>
#include <utility>
#include <vector>

#include "field/log2.h"
#include "stark/batch_stark_common.h"
#include "stark/prover.h"
#include "test_airs.h"

namespace gq::stark::test {

// A batch: AIRs, their traces and public values, in instance order.
struct Batch {
  std::vector<AnyTestAir> airs;
  std::vector<Matrix> traces;
  std::vector<std::vector<Goldilocks>> public_values;

  void add(AnyTestAir air, Matrix trace, std::vector<Goldilocks> pv = {}) {
    airs.push_back(std::move(air));
    traces.push_back(std::move(trace));
    public_values.push_back(std::move(pv));
  }
  // A Fibonacci instance of `height` rows from (a0, b0), with the public values its trace implies.
  void add_fibonacci(std::size_t height, Goldilocks a0, Goldilocks b0) {
    Matrix t = FibonacciAir::trace(height, a0, b0);
    auto pv = FibonacciAir::public_values(t);
    add(FibonacciAir{}, std::move(t), std::move(pv));
  }
  std::vector<ProverInstance<AnyTestAir>> instances() const {
    std::vector<ProverInstance<AnyTestAir>> out;
    for (std::size_t i = 0; i < airs.size(); ++i) out.push_back({&airs[i], &traces[i], public_values[i]});
    return out;
  }
  std::vector<std::size_t> degree_bits() const {
    std::vector<std::size_t> out;
    for (const Matrix& t : traces) out.push_back(field::log2_strict(t.height()));
    return out;
  }
};

inline Batch fibonacci_batch() {
  Batch b;
  for (const std::size_t h : {8, 16}) b.add_fibonacci(h, Goldilocks(1), Goldilocks(h));
  return b;
}

// Instance 0: program AIR (preprocessed, no next main row); 1: consumer (lookups, 16 rows);
// 2: Fibonacci (no lookups, no preprocessed); 3: producer (lookups, 8 rows).
inline Batch mixed_batch() {
  Batch b;
  test::ProgramAir program;
  program.height = 8;
  b.add(program, program.trace());
  Matrix consumer = test::consumer_trace(16, 8);
  Matrix producer = test::producer_trace(8, consumer);
  b.add(test::ConsumerAir{}, std::move(consumer));
  b.add_fibonacci(8, Goldilocks(2), Goldilocks(3));
  b.add(test::ProducerAir{}, std::move(producer));
  return b;
}

template <class Config>
struct Proved {
  Batch batch;
  typename Config::Common common;
  typename Config::Proof proof;
};

// The same, the traces handed over to the prover (which then holds no extension of them and
// leaves their coefficients in the batch).
template <class Config>
Proved<Config> prove_handing_over(const Config& config, Batch batch) {
  typename Config::Common common =
      build_common_data(config, std::span<const AnyTestAir>(batch.airs), batch.degree_bits());
  auto instances = batch.instances();
  for (std::size_t i = 0; i < instances.size(); ++i) instances[i].consumable_trace = &batch.traces[i];
  typename Config::Proof proof = prove_batch(config, std::span<const ProverInstance<AnyTestAir>>(instances), common);
  return {std::move(batch), std::move(common), std::move(proof)};
}

template <class Config>
Proved<Config> prove(const Config& config, Batch batch) {
  typename Config::Common common =
      build_common_data(config, std::span<const AnyTestAir>(batch.airs), batch.degree_bits());
  const auto instances = batch.instances();
  typename Config::Proof proof = prove_batch(config, std::span(instances), common);
  return {std::move(batch), std::move(common), std::move(proof)};
}

}  // namespace gq::stark::test
