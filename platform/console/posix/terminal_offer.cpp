// The full-screen terminal back end as far as the console knows it: the maker
// that the back end offered, when the program was linked with it.
#include "platform/console/backend.h"

namespace platform::console {
namespace {
// Constant-initialised, so that it is set before any offer is made.
TerminalBackendMaker offered_maker = nullptr;
}  // namespace

void OfferTerminalBackend(TerminalBackendMaker maker) { offered_maker = maker; }

std::unique_ptr<Backend> MakeTerminalBackend() { return offered_maker ? offered_maker() : nullptr; }

}  // namespace platform::console
