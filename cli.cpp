#include "cli.h"

namespace tessel {

// Filled in with the command-line work.
std::optional<int> SettleCommandLine(int, const char* const*, Settings&) { return std::nullopt; }

}  // namespace tessel
