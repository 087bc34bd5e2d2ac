// SPDX-License-Identifier: Apache-2.0
#include "common/large_array.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace {

// Whether the kernel gives transparent huge pages of 2 MiB to memory that asks for them.
// Windows gives large pages to privileged accounts alone, and tessel does not ask there.
bool HugePagesOnRequest() {
#ifdef _WIN32
    return false;
#else
    std::ifstream enabled("/sys/kernel/mm/transparent_hugepage/enabled");
    std::ifstream size("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size");
    std::string mode;
    std::getline(enabled, mode);
    std::uint64_t bytes = 0;
    size >> bytes;
    return bytes == std::uint64_t{1} << 21 && mode.find("[never]") == std::string::npos && !mode.empty();
#endif
}

// A large array that began off a huge page boundary would fill its first and last 2 MiB in
// small pages, and a smaller one all of it. The smallest large array is also the one whose
// release would go to the heap if releasing did not mirror allocating.
TEST(LargeArray, StartsOnAHugePageWhereTheSystemGivesThem) {
    if (!HugePagesOnRequest()) {
        GTEST_SKIP() << "this system gives no huge pages of 2 MiB on request";
    }
    const std::size_t smallest = common::largeArrayBytes / sizeof(double);
    for (std::size_t count : {smallest, smallest + 1, 3 * smallest + 511, 40 * smallest}) {
        SCOPED_TRACE(count);
        common::LargeArray<double> values(count, 1.0);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(values.data()) % (std::uintptr_t{1} << 21), 0u);
        EXPECT_EQ(values.back(), 1.0);
    }
}

}  // namespace
