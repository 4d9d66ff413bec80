#pragma once
// The leaves that name trace cells in recorded constraints.
//
// `SymbolicVariable` names a base-field value of an AIR: a preprocessed or main column on the
// current row (offset 0) or the next row (offset 1), a periodic column, or a public value.
// `SymbolicVariableExt` names an extension-field value of the lookup argument: a column of the
// permutation trace (offset 0 or 1), a permutation challenge, or a permutation value (the
// instance's lookup terminal). Both are plain copyable values of three machine words. Offsets
// other than 0 and 1 can be represented; evaluating such a variable aborts.

#include <cstddef>
#include <cstdint>

namespace gq::air {

enum class VariableKind : std::uint8_t { Preprocessed, Main, Periodic, Public };

struct SymbolicVariable {
  VariableKind kind = VariableKind::Main;
  // Row offset, meaningful for Preprocessed and Main only.
  std::size_t offset = 0;
  // Column index, or the index into the periodic columns or the public values.
  std::size_t index = 0;

  static constexpr SymbolicVariable main(std::size_t offset, std::size_t index) {
    return {VariableKind::Main, offset, index};
  }
  static constexpr SymbolicVariable preprocessed(std::size_t offset, std::size_t index) {
    return {VariableKind::Preprocessed, offset, index};
  }
  static constexpr SymbolicVariable periodic(std::size_t index) { return {VariableKind::Periodic, 0, index}; }
  static constexpr SymbolicVariable public_value(std::size_t index) { return {VariableKind::Public, 0, index}; }

  // 1 for trace and periodic columns, 0 for public values.
  constexpr std::size_t degree_multiple() const { return kind == VariableKind::Public ? 0 : 1; }

  friend constexpr bool operator==(const SymbolicVariable&, const SymbolicVariable&) = default;
};

enum class VariableExtKind : std::uint8_t { Permutation, Challenge, PermutationValue };

struct SymbolicVariableExt {
  VariableExtKind kind = VariableExtKind::Permutation;
  // Row offset, meaningful for Permutation only.
  std::size_t offset = 0;
  std::size_t index = 0;

  static constexpr SymbolicVariableExt permutation(std::size_t offset, std::size_t index) {
    return {VariableExtKind::Permutation, offset, index};
  }
  static constexpr SymbolicVariableExt challenge(std::size_t index) { return {VariableExtKind::Challenge, 0, index}; }
  static constexpr SymbolicVariableExt permutation_value(std::size_t index) {
    return {VariableExtKind::PermutationValue, 0, index};
  }

  // 1 for permutation columns, 0 for challenges and permutation values.
  constexpr std::size_t degree_multiple() const { return kind == VariableExtKind::Permutation ? 1 : 0; }

  friend constexpr bool operator==(const SymbolicVariableExt&, const SymbolicVariableExt&) = default;
};

}  // namespace gq::air
