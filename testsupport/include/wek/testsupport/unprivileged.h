// Runs part of a test without root's rights. File permissions do not stop root, so a test of
// what happens with a file the program may not read or write proves nothing as root; CI runs
// as root. As root the body runs in a child process as the user "nobody"; otherwise it runs
// in place.
#pragma once

#include <gtest/gtest.h>

#include <functional>

namespace wek::testsupport {

// The body makes its own files (a folder of root's is closed to "nobody") and reports with
// EXPECT/ASSERT as usual; in the child its failures are printed there and the child's result
// comes back as the returned assertion. The body must not start threads that outlive it.
::testing::AssertionResult run_unprivileged(const std::function<void()>& body);

}  // namespace wek::testsupport
