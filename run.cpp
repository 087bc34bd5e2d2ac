#include "run.h"

namespace tessel {

// Filled in with the run sequence work.
int RunSequence(const Settings&) { return 0; }

}  // namespace tessel
