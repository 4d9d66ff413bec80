/*
 * Computes noun mugs bottom-up and caches them in the noun headers. mug_noun walks the noun with
 * its own stack, hashing a cell only once both children have a mug; atoms and cells both go
 * through murmur3_x86_32 and then fold. A zero mug field means "not computed", so fold must never
 * yield 0.
 */
#include "noun/mug.h"

#include <bit>
#include <cstring>
#include <vector>

#include "noun/atom.h"

namespace gq::noun {
namespace {

// The top bit is folded into bit 0, so the result fits 31 bits. For h = 0x80000001 that gives 1 ^
// 1 = 0, and the fallback steps in.
std::uint32_t fold(std::uint32_t h, std::uint32_t fallback) {
  const std::uint32_t m = (h >> 31) ^ (h & 0x7FFFFFFF);
  return m == 0 ? fallback : m;
}

// The significant bytes of a 64-bit value, least significant first.
std::span<const std::uint8_t> word_bytes(const std::uint64_t& word) {
  // Zero has bit width 0 and gives an empty span; 256 has width 9 and gives 2 bytes. The span
  // points into the caller's word, which must outlive it.
  return {reinterpret_cast<const std::uint8_t*>(&word),
          static_cast<std::size_t>((std::bit_width(word) + 7) / 8)};
}

// The cached mug of a pointer noun, or 0; the mug of a direct atom is computed.
std::uint32_t known_mug(Noun noun, const NounSpace& space) {
  if (noun.is_direct()) return mug_atom_bytes(atom_mug_seed, atom_mug_fallback, noun, space);
  return static_cast<std::uint32_t>(pointer_memory(noun, space)[0] & mug_bits);
}

// Keeps bits 32..63, which may hold jam's ids.
void store_mug(std::uint64_t* header, std::uint32_t mug) { *header = (*header & 0xFFFFFFFF00000000) | mug; }

}  // namespace

std::uint32_t murmur3_x86_32(std::span<const std::uint8_t> bytes, std::uint32_t seed) {
  constexpr std::uint32_t c1 = 0xcc9e2d51;
  constexpr std::uint32_t c2 = 0x1b873593;
  const std::size_t n = bytes.size();
  std::uint32_t h = seed;
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    std::uint32_t k;
    std::memcpy(&k, bytes.data() + i, 4);
    k *= c1;
    k = std::rotl(k, 15);
    k *= c2;
    h ^= k;
    h = std::rotl(h, 13);
    h = h * 5 + 0xe6546b64;
  }
  std::uint32_t k = 0;
  // At most three bytes remain, starting at i; with none left, h is not touched here.
  switch (n & 3) {
    case 3:
      k ^= static_cast<std::uint32_t>(bytes[i + 2]) << 16;
      [[fallthrough]];
    case 2:
      k ^= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
      [[fallthrough]];
    case 1:
      k ^= bytes[i];
      k *= c1;
      k = std::rotl(k, 15);
      k *= c2;
      h ^= k;
  }
  h ^= static_cast<std::uint32_t>(n);
  h ^= h >> 16;
  h *= 0x85ebca6b;
  h ^= h >> 13;
  h *= 0xc2b2ae35;
  h ^= h >> 16;
  return h;
}

std::uint32_t mug_atom_bytes(std::uint32_t seed, std::uint32_t fallback, Noun atom, const NounSpace& space) {
  if (atom.is_direct()) {
    const std::uint64_t word = atom.raw();
    return fold(murmur3_x86_32(word_bytes(word), seed), fallback);
  }
  const std::uint64_t* memory = indirect_memory(atom, space);
  const std::uint64_t size = memory[1];
  // Data starts at word 2, so memory[1 + size] is the top word. With size 2 and top word 0x1FF
  // this is 8 + 2 = 10 bytes.
  const std::size_t significant =
      static_cast<std::size_t>(8 * (size - 1) + (std::bit_width(memory[1 + size]) + 7) / 8);
  return fold(murmur3_x86_32({reinterpret_cast<const std::uint8_t*>(memory + 2), significant}, seed),
              fallback);
}

std::uint32_t mug_noun(Noun noun, const NounSpace& space) {
  std::vector<Noun> stack{noun};
  while (!stack.empty()) {
    const Noun c = stack.back();
    stack.pop_back();
    if (c.is_direct() || (c.raw() >> 61) == 7) continue;
    std::uint64_t* memory = pointer_memory(c, space);
    // A shared noun can be pushed more than once; later visits stop here.
    if ((memory[0] & mug_bits) != 0) continue;
    if (c.is_indirect()) {
      store_mug(memory, mug_atom_bytes(atom_mug_seed, atom_mug_fallback, c, space));
      continue;
    }
    const Noun head(memory[1]);
    const Noun tail(memory[2]);
    const std::uint32_t head_mug = known_mug(head, space);
    const std::uint32_t tail_mug = known_mug(tail, space);
    if (head_mug == 0 || tail_mug == 0) {
      // The cell goes below its children, so it is popped again after both have been cached.
      stack.push_back(c);
      stack.push_back(tail);
      stack.push_back(head);
      continue;
    }
    // The tail mug is nonzero here, so the pair always spans 5 to 8 bytes.
    const std::uint64_t pair = head_mug | (std::uint64_t{tail_mug} << 32);
    store_mug(memory, fold(murmur3_x86_32(word_bytes(pair), cell_mug_seed), cell_mug_fallback));
  }
  const std::uint32_t mug = known_mug(noun, space);
  GQ_CHECK(mug != 0, "Noun should have a mug once mugged.");
  return mug;
}

}  // namespace gq::noun
