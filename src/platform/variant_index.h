#pragma once
// The position of an alternative in a std::variant, as a constant: `switch (v.index())` can then
// name its cases by type (`case variant_index<Leaf, Value>:`) and still compile to the plain jump
// on the index, where std::visit would be an extra call through a table.

#include <cstddef>
#include <type_traits>
#include <variant>

namespace gq::platform {

namespace detail {

template <class T, class V>
struct VariantIndex;

template <class T, class... Ts>
struct VariantIndex<T, std::variant<Ts...>> {
  static constexpr std::size_t value = [] {
    constexpr bool same[] = {std::is_same_v<T, Ts>...};
    std::size_t found = sizeof...(Ts);
    for (std::size_t i = 0; i < sizeof...(Ts); ++i)
      if (same[i]) found = i;
    return found;
  }();
  static_assert((std::is_same_v<T, Ts> + ...) == 1, "T must be exactly one of the variant's alternatives");
};

}  // namespace detail

template <class T, class V>
inline constexpr std::size_t variant_index = detail::VariantIndex<T, V>::value;

}  // namespace gq::platform
