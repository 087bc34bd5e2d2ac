// SPDX-License-Identifier: Apache-2.0
#pragma once

namespace mpi {

// While alive, everything written to standard error is discarded; on destruction standard
// error goes where it went before.
class StderrMuted {
public:
    StderrMuted();
    ~StderrMuted();
    StderrMuted(const StderrMuted&) = delete;
    StderrMuted& operator=(const StderrMuted&) = delete;

private:
    int saved_;  // the previous standard error, or -1 when it could not be kept
};

}  // namespace mpi
