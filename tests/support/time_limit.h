// A shorter time limit for the running test than the suite's last guard
// (tests/support/watchdog.cpp, which enforces it): for a test that would
// otherwise wait for minutes when the code under test blocks or spins, so
// that it fails within seconds and says so.
#pragma once

#include <chrono>

namespace unit_test {

// From now on the running test has at most limit left; when it is still
// running then, the process ends with a message that names the test. A
// later call replaces the limit; the next test has the suite's own again.
void limit_this_test(std::chrono::seconds limit);

}  // namespace unit_test
