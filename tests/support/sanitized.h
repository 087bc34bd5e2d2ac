// SPDX-License-Identifier: Apache-2.0
#pragma once

// TESSEL_SANITIZED in a build under AddressSanitizer or ThreadSanitizer. They reserve
// terabytes of address space, so a test that limits it stops them, not the program tested.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TESSEL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TESSEL_SANITIZED 1
#endif
#endif

// TESSEL_THREAD_SANITIZED under ThreadSanitizer alone, which delivers a caught signal only at
// a point of its own choosing: never while the program is blocked in a write to a pipe.
#if defined(__SANITIZE_THREAD__)
#define TESSEL_THREAD_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TESSEL_THREAD_SANITIZED 1
#endif
#endif
