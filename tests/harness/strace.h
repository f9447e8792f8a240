// strace as the tests use it: to fail, signal or stop one chosen system call
// of a run, and to see in its log what the run did.
#ifndef DABFORGE_TESTS_HARNESS_STRACE_H
#define DABFORGE_TESTS_HARNESS_STRACE_H

#include <string>
#include <vector>

// strace and its options, as a wrapper. A sanitized build's leak check
// cannot work under ptrace and would end the run with a status of its own,
// so it is turned off for the traced run alone.
std::vector<std::string> under_strace(const std::vector<std::string>& options);

// True when strace is here, may trace a child, and the tool is a Linux one.
bool strace_can_trace();

// strace with its log thrown away and one injection.
std::vector<std::string> strace_injecting(const std::string& injection);

// strace with its log at log and the injections given (one per system
// call), so that a test can see in the log when a SIGSTOP it injected has
// stopped the run.
std::vector<std::string> strace_logging(const std::string& log, const std::vector<std::string>& injections);

// The wrapper with the file-size limit put on the tool alone (through
// prlimit), so that strace's own log is not cut by it.
std::vector<std::string> limited(std::vector<std::string> wrapper, long file_size_limit);

// The wrapper after prlimit --core=0: no core file from SIGQUIT or SIGXCPU.
std::vector<std::string> without_core(const std::vector<std::string>& wrapper);

// The log says a SIGSTOP has stopped the traced run.
bool stopped_by_sigstop(const std::string& log);

// Which call of one kind (trace_set, e.g. "openat") the line that contains
// marker is, counting from 1, in a probe run of the tool with args in dir
// (the log is written at log and removed); -1 if none.
int call_number(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                const std::string& trace_set, const std::string& marker);

// Continues the stopped tool under tracer until the tracer ends: a SIGCONT
// that comes before strace has the run stopped for good is lost.
bool continue_until_ended(int tracer);

#endif
