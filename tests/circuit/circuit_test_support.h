#pragma once
// Helpers shared by the circuit tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "circuit/circuit.h"
#include "circuit/circuit_builder.h"
#include "circuit/errors.h"
#include "circuit/runner.h"

namespace gq::circuit::test {

inline ExtField ext(std::uint64_t c0, std::uint64_t c1 = 0) {
  return ExtField(field::Goldilocks(c0), field::Goldilocks(c1));
}

inline constexpr std::uint64_t P = field::Goldilocks::order;

inline ExtField random_ext(std::mt19937_64& rng) {
  return ExtField(field::Goldilocks(rng()), field::Goldilocks(rng()));
}

inline std::vector<std::string> summaries(const std::vector<Op>& ops) {
  std::vector<std::string> out;
  for (const Op& op : ops) out.push_back(op_summary(op));
  return out;
}

inline Circuit build_or_die(CircuitBuilder&& builder) {
  auto circuit = std::move(builder).build();
  if (!circuit) {
    ADD_FAILURE() << "build failed: " << error_message(circuit.error());
    return Circuit{};
  }
  return std::move(*circuit);
}

// One row of a table of circuits whose build must fail: `push` records the faulty operation on a
// builder that already holds two private inputs.
struct BuildErrorCase {
  std::string name;
  std::function<void(CircuitBuilder&, const std::vector<ExprId>&)> push;
  CircuitBuilderError expected;
};

// Runs each case on a fresh builder set up by `set_up` and checks the build error.
inline void expect_build_errors(const std::vector<BuildErrorCase>& cases,
                                const std::function<void(CircuitBuilder&)>& set_up) {
  for (const BuildErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    CircuitBuilder b;
    set_up(b);
    const auto x = b.alloc_private_inputs(2);
    c.push(b, x);
    const auto built = std::move(b).build();
    ASSERT_FALSE(built.has_value());
    EXPECT_EQ(built.error(), c.expected) << debug_string(built.error());
  }
}

// Runs a circuit with the given inputs; the runner's error, or the traces.
inline std::expected<Traces, CircuitError> run_circuit(const Circuit& circuit,
                                                       std::vector<ExtField> publics = {},
                                                       std::vector<ExtField> privates = {}) {
  CircuitRunner runner(circuit);
  if (auto r = runner.set_public_inputs(publics); !r) return std::unexpected(r.error());
  if (auto r = runner.set_private_inputs(privates); !r) return std::unexpected(r.error());
  return std::move(runner).run();
}

// The value of an expression's witness after a successful run.
inline ExtField value_of(const Circuit& circuit, const Traces& traces, ExprId e) {
  const WitnessId w = circuit.expr_to_witness.at(e);
  return traces.witness_trace.values.at(w.value);
}

}  // namespace gq::circuit::test
