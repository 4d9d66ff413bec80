// The nonce bytes of an artifact, read by both parsers: a dense nonce that parses is written back
// to the same bytes; every refusal is one printable line.

#include "certificate/nonce_bytes.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gq;
  const std::span bytes(data, size);
  if (const auto dense = certificate::parse_dense_nonce(bytes); !dense) {
    fuzz::require_printable(dense.error());
  } else {
    const auto statement =
        certificate::encode_nonce_statement(dense->statement.statement, dense->statement.aux);
    fuzz::require(statement.has_value(), "a parsed statement does not encode");
    fuzz::require(
        fuzz::encodes_to(certificate::write_dense_nonce(*statement, dense->coinbase, dense->merkle_branch),
                         bytes),
        "a parsed dense nonce is written to other bytes");
  }
  if (const auto moe = certificate::parse_moe_nonce(bytes); !moe) fuzz::require_printable(moe.error());
  return 0;
}
