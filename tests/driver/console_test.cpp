// SPDX-License-Identifier: Apache-2.0
#include "driver/console.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Forks a child that closes descriptors 0 and 2, has them reopened, and passes its verdict back
// through its exit status. A descriptor counts as /dev/null when its device number matches.
bool IsDevNull(int descriptor) {
    struct stat stream {};
    struct stat null {};
    return fstat(descriptor, &stream) == 0 && stat("/dev/null", &null) == 0 && stream.st_rdev == null.st_rdev &&
           S_ISCHR(stream.st_mode);
}

TEST(OpenClosedStandardStreams, ClosedStreamsGetDevNullAndFilesOpenedLaterGetOtherNumbers) {
    // In a child of its own: the test's own streams stay as they are.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(0);
        close(2);
        driver::OpenClosedStandardStreams();
        // open hands out the lowest free number, so a result above 2 proves 0 to 2 are taken.
        int file = open("/dev/zero", O_RDONLY);
        _exit(IsDevNull(0) && IsDevNull(2) && file > 2 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
