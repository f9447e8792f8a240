// The only way a test waits: for a state it can see, polled, with a deadline
// on the steady clock so that a state that never comes fails the test.
#ifndef DABFORGE_TESTS_HARNESS_WAIT_H
#define DABFORGE_TESTS_HARNESS_WAIT_H

#include <unistd.h>

#include <chrono>
#include <functional>

// Polls until done, for ten seconds at most; false if it never was.
inline bool wait_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    usleep(200);
  }
}

#endif
