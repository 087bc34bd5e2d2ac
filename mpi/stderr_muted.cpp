// SPDX-License-Identifier: Apache-2.0
#include "mpi/stderr_muted.h"

#include <fcntl.h>
#include <unistd.h>

namespace mpi {

StderrMuted::StderrMuted() {
    // Without a copy of the old standard error there would be no way back: stay loud then.
    saved_ = ::dup(2);
    int sink = saved_ < 0 ? -1 : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (sink >= 0) {
        ::dup2(sink, 2);
        ::close(sink);
    }
}

StderrMuted::~StderrMuted() {
    if (saved_ < 0) {
        return;
    }
    ::dup2(saved_, 2);
    ::close(saved_);
}

}  // namespace mpi
