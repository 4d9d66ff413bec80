// The request reader and the context validation, on any bytes: an error that prints as one
// printable line, or a request whose written form reads back to itself.

#include "cli/dispatch.h"
#include "cli/prove_request.h"
#include "cli/request_context.h"
#include "cli/request_validation.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gq;
  auto request = cli::parse_prove_request(std::span(data, size));
  if (!request) {
    fuzz::require_printable(request.error());
    return 0;
  }
  const auto again = cli::parse_prove_request(fuzz::bytes_of(cli::request_to_json(*request)));
  fuzz::require(again && *again == *request, "a request read back from its written form differs");
  if (auto valid = cli::validate_prove_request(*request); !valid) fuzz::require_printable(valid.error());

  // Every request written for another build stops at the revision check; past it, the rules of
  // the context.
  request->prover_revision = cli::prover_revision_text;
  auto context = cli::validate_request_context(*request);
  if (!context)
    fuzz::require_printable(context.error());
  else
    fuzz::require(context->trace_height >= 8192, "a validated context has a trace below 8,192 rows");
  return 0;
}
