#pragma once
// Small jobs for the tests that build whole composite traces: the job's parameters and strip
// schedules, random matrices and keys (seeded), and the trace height that holds the statement.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "aipow/matmul_params.h"
#include "aipow_zk/trace_statement.h"
#include "platform/profile.h"

namespace gq::aipow_zk::test {

struct Job {
  const char* name;
  aipow::ZkParams params;
  aipow::StripSchedules schedules;
};

// The matrices own their bytes; `witness` views them and the job's schedules.
struct Instance {
  std::vector<std::int8_t> a, b;
  StatementWitness witness;

  Instance() = default;
  Instance(const Instance& other) : a(other.a), b(other.b), witness(other.witness) { rebind(); }
  Instance& operator=(const Instance& other) {
    a = other.a;
    b = other.b;
    witness = other.witness;
    rebind();
    return *this;
  }
  // Points the witness at this instance's own matrices (after they were copied or changed in size).
  void rebind() {
    witness.a = a;
    witness.b = b;
  }
};

// Entries of A and B in -64..64 and random keys, all from `seed`.
inline Instance make_instance(const Job& job, platform::ProverProfile profile, std::uint32_t seed) {
  Instance in;
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> entry(-64, 64);
  in.a.resize(std::size_t{job.params.m} * job.params.k);
  in.b.resize(std::size_t{job.params.n} * job.params.k);
  for (auto& v : in.a) v = static_cast<std::int8_t>(entry(rng));
  for (auto& v : in.b) v = static_cast<std::int8_t>(entry(rng));
  for (auto* key : {&in.witness.keys.job_key, &in.witness.keys.commitment_hash, &in.witness.keys.b_noise_key})
    for (auto& byte : *key) byte = static_cast<std::uint8_t>(rng());
  in.witness.params = job.params;
  in.witness.schedules = &job.schedules;
  in.witness.profile = profile;
  in.rebind();
  return in;
}

// The smallest power-of-two height of at least 8192 rows that holds the statement.
inline std::uint64_t height_for(const StatementWitness& w) {
  return std::max<std::uint64_t>(8192, std::bit_ceil(composite_rows_needed(w)));
}

}  // namespace gq::aipow_zk::test
