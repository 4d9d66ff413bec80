/*
 * Forwards a winning ticket to check_ticket_and_prove, which compares the ticket's duplicate
 * values before any proving starts.
 */
#include "bridge/recursive_certificate.h"

#include "bridge/ticket_checks.h"

namespace gq::bridge {

using bridge_error::ZkProveError;

std::expected<RecursiveRun, ZkProveError> prove_recursive_certificate(const aipow::WinningTicket& ticket,
                                                                       const aipow::MatmulParams& params,
                                                                       std::span<const std::int8_t> a,
                                                                       std::span<const std::int8_t> b,
                                                                       platform::ProverProfile profile) {
  // The arguments go through unchanged and the first error comes back as it is; nothing is checked
  // or kept here.
  return check_ticket_and_prove(ticket, params, a, b, profile);
}

}  // namespace gq::bridge
