// What /proc tells of a process the test started: its state, the system
// call it is in, the files it has open, the signals it holds back, the
// command a wrapper of it started. (The tests wait for such a state with
// wait.h's wait_until.)
#ifndef DABFORGE_TESTS_HARNESS_PROC_H
#define DABFORGE_TESTS_HARNESS_PROC_H

#include <functional>
#include <set>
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

// The threads of the process (its tasks in /proc), by id; empty once it is gone.
std::set<int> threads_of(int pid);

// The signal was sent to the process, which holds it back: pending and
// blocked, as /proc/PID/status shows (pending alone is also a signal on its
// way in, not yet dealt with).
bool signal_held_back(int pid, int signal);

// /proc/locks lists a lock that the process holds.
bool holds_a_lock(int pid);

// The command a wrapper (strace, prlimit...) started as its child: the child
// of pid that runs a program other than pid's own, or -1 while none does.
// strace forks probes of its own before it starts the command, and those
// never run another program, so the first child found could be one of them.
int command_of(int wrapper);

#endif
