// The BLAKE3 library target against published results (the b3sum tool's output). Input n is
// n bytes of the pattern i % 251, whose 251-byte period never lines up with BLAKE3's 64-byte
// blocks or 1024-byte chunks, so a misplaced block shows in the digest.
#include <blake3.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/hex.h"

namespace {

// Byte 250 is followed by 0 again at index 251. For n = 0 the vector is empty, so the hasher then
// gets a zero length and never reads through the data pointer.
std::vector<std::uint8_t> pattern(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i % 251);
  return v;
}

// The braces pack pointer and length into the encoder's single argument, so p must point to at
// least n readable bytes.
std::string hex(const std::uint8_t* p, std::size_t n) { return gq::platform::hex_encode({p, n}); }

// The text is exactly 32 characters, the key size BLAKE3 requires. The array also holds a
// terminating NUL, which keyed initialisation never reads.
constexpr char key[] = "whats the Elvish word for friend";
// Key derivation reads this as a C string up to its NUL. Changing one character changes the
// derived digest of every row.
constexpr char context[] = "BLAKE3 2019-12-27 16:29:52 test vectors context";

struct Vector {
  std::size_t length;
  const char* plain;
  const char* keyed;
  const char* derived;
};

// The lengths sit on BLAKE3's edges: no input, one byte, one full block, one byte either side of a
// full chunk, and 8193 = 8 * 1024 + 1, which opens a ninth chunk. Length 1025 is the shortest here
// that needs a tree node above its chunks.
constexpr Vector vectors[] = {
    {0, "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262",
     "92b2b75604ed3c761f9d6f62392c8a9227ad0ea3f09573e783f1498a4ed60d26",
     "2cc39783c223154fea8dfb7c1b1660f2ac2dcbd1c1de8277b0b0dd39b7e50d7d"},
    {1, "2d3adedff11b61f14c886e35afa036736dcd87a74d27b5c1510225d0f592e213",
     "6d7878dfff2f485635d39013278ae14f1454b8c0a3a2d34bc1ab38228a80c95b",
     "b3e2e340a117a499c6cf2398a19ee0d29cca2bb7404c73063382693bf66cb06c"},
    {64, "4eed7141ea4a5cd4b788606bd23f46e212af9cacebacdc7d1f4c6dc7f2511b98",
     "ba8ced36f327700d213f120b1a207a3b8c04330528586f414d09f2f7d9ccb7e6",
     "a5c4a7053fa86b64746d4bb688d06ad1f02a18fce9afd3e818fefaa7126bf73e"},
    {1023, "10108970eeda3eb932baac1428c7a2163b0e924c9a9e25b35bba72b28f70bd11",
     "c951ecdf03288d0fcc96ee3413563d8a6d3589547f2c2fb36d9786470f1b9d6e",
     "74a16c1c3d44368a86e1ca6df64be6a2f64cce8f09220787450722d85725dea5"},
    {1024, "42214739f095a406f3fc83deb889744ac00df831c10daa55189b5d121c855af7",
     "75c46f6f3d9eb4f55ecaaee480db732e6c2105546f1e675003687c31719c7ba4",
     "7356cd7720d5b66b6d0697eb3177d9f8d73a4a5c5e968896eb6a689684302706"},
    {1025, "d00278ae47eb27b34faecf67b4fe263f82d5412916c1ffd97c8cb7fb814b8444",
     "357dc55de0c7e382c900fd6e320acc04146be01db6a8ce7210b7189bd664ea69",
     "effaa245f065fbf82ac186839a249707c3bddf6d3fdda22d1b95a3c970379bcb"},
    {8193, "bab6c09cb8ce8cf459261398d2e7aef35700bf488116ceb94a36d0f5f1b7bc3b",
     "954a2a75420c8d6547e3ba5b98d963e6fa6491addc8c023189cc519821b4a1f5",
     "af1e0346e389b17c23200270a64aa4e1ead98c61695d917de7d5b00491c9b0f1"},
};

TEST(Blake3Library, PlainKeyedAndDerivedMatchPublishedDigests) {
  for (const Vector& v : vectors) {
    SCOPED_TRACE(v.length);
    const auto input = pattern(v.length);
    std::uint8_t out[32];

    // One hasher serves all three modes. Each init call sets the whole state afresh, so nothing of
    // the previous mode or input carries over.
    blake3_hasher h;
    blake3_hasher_init(&h);
    blake3_hasher_update(&h, input.data(), input.size());
    blake3_hasher_finalize(&h, out, 32);
    EXPECT_EQ(hex(out, 32), v.plain);

    blake3_hasher_init_keyed(&h, reinterpret_cast<const std::uint8_t*>(key));
    blake3_hasher_update(&h, input.data(), input.size());
    blake3_hasher_finalize(&h, out, 32);
    EXPECT_EQ(hex(out, 32), v.keyed);

    blake3_hasher_init_derive_key(&h, context);
    blake3_hasher_update(&h, input.data(), input.size());
    blake3_hasher_finalize(&h, out, 32);
    EXPECT_EQ(hex(out, 32), v.derived);
  }
}

TEST(Blake3Library, IncrementalUpdatesAndExtendedOutputAgreeWithOneCall) {
  const auto input = pattern(1025);
  blake3_hasher h;
  blake3_hasher_init(&h);
  // Odd split points cross block and chunk boundaries.
  blake3_hasher_update(&h, input.data(), 7);
  // 7 + 1017 = 1024 bytes complete the first chunk, so the last one-byte update supplies the only
  // byte of the second chunk.
  blake3_hasher_update(&h, input.data() + 7, 1017);
  blake3_hasher_update(&h, input.data() + 1024, 1);
  std::uint8_t out[64];
  blake3_hasher_finalize(&h, out, 64);
  // Longer BLAKE3 output extends the shorter one, so the first 64 hex digits equal the plain
  // digest in the table's 1025 row.
  EXPECT_EQ(hex(out, 64),
            "d00278ae47eb27b34faecf67b4fe263f82d5412916c1ffd97c8cb7fb814b8444"
            "f4c4a22b4b399155358a994e52bf255de60035742ec71bd08ac275a1b51cc6bf");
}

}  // namespace
