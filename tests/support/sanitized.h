// SPDX-License-Identifier: MIT
// Whether the tests, and so the programs they run, are built with
// AddressSanitizer: its runtime makes system calls of its own, its leak
// check cannot run under a tracer, and it reserves more address space than
// a small limit leaves.
#ifndef SEEKRIG_TESTS_SANITIZED_H
#define SEEKRIG_TESTS_SANITIZED_H

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
constexpr bool sanitized = __has_feature(address_sanitizer);
#else
constexpr bool sanitized = false;
#endif

#endif
