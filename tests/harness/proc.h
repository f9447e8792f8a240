// What /proc tells of a process the test started, and the one way the tests
// wait: for a state they can see, bounded by a deadline.
#ifndef DABFORGE_TESTS_HARNESS_PROC_H
#define DABFORGE_TESTS_HARNESS_PROC_H

#include <functional>
#include <string>
#include <vector>

#include "harness/wait.h"

// The state letter of /proc/PID/stat: R, S, T (stopped), t (stopped while
// traced)...; 0 if the process is gone.
char state_of(int pid);
bool stopped(int pid);

// The system call the process is in: its number and arguments as
// /proc/PID/syscall gives them; empty while it runs in user space.
std::vector<long> syscall_of(int pid);
bool in_syscall(int pid, long number);

// Asleep inside that system call.
bool sleeps_in_syscall(int pid, long number);

// The process has the file at path open: with a lock the test holds on it,
// the run is waiting for that lock, whatever call it waits in.
bool has_open(int pid, const std::string& path);

// The signal was sent to the process, which holds it back: pending and
// blocked, as /proc/PID/status shows (pending alone is also a signal on its
// way in, not yet dealt with).
bool signal_held_back(int pid, int signal);

// /proc/locks lists a lock that the process holds.
bool holds_a_lock(int pid);

// The first process whose parent is pid (the tool under a wrapper), or -1.
int child_of(int pid);

#endif
