// The OS side of close requests: which signals become requests.
#pragma once

namespace platform {
// Installs the handlers that only record the requests (idempotent).
void InstallCloseRequestSignals();
// Puts the signals back to their default handling.
void RestoreDefaultCloseSignals();
}  // namespace platform
