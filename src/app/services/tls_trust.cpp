#include "services/tls_trust.h"

// Placeholder until the shipped roots are wired in.
namespace TlsTrust {
QCoro::Task<void> install() { co_return; }
} // namespace TlsTrust
