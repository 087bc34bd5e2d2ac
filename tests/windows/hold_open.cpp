// SPDX-License-Identifier: Apache-2.0
// A stand-in for an image viewer, for the tests under Wine: holds the file named by its
// argument open for reading, sharing reading and writing but not deleting, as viewers do;
// says "held" on standard output, and lets go when its standard input ends.

#include <cstdio>

#include <windows.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    HANDLE file = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 1;
    }
    std::puts("held");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    CloseHandle(file);
    return 0;
}
