// Runs the built tool as a child process, as a user's shell would.
#ifndef DABFORGE_TESTS_PROCESS_H
#define DABFORGE_TESTS_PROCESS_H

#include <functional>
#include <string>
#include <vector>

struct RunResult {
  int status;          // exit status, or -1 if the child did not exit normally
  std::string output;  // every byte of standard output
};

// Runs program with args in directory dir, standard output into a pipe. A
// file_size_limit above 0 sets RLIMIT_FSIZE in the child.
// The suites can drive another build of the tool: DABFORGE_E2E_BINARY then
// stands for program, and DABFORGE_E2E_RUNNER names the command that runs it
// (for a Windows dabforge.exe, "wine"; words split at blanks).
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& dir, long file_size_limit = 0);

// The tool the suites drive: DABFORGE_E2E_BINARY when it names another
// build, otherwise program.
std::string tool_binary(const std::string& program);

// The whole command that runs that tool with args: the runner's words, the
// tool, then the arguments.
std::vector<std::string> tool_command(const std::string& program, const std::vector<std::string>& args);

// As run_program, with the words of wrapper put before the whole command
// (strace with its options, or setpriv to run as another user).
RunResult run_wrapped(const std::vector<std::string>& wrapper, const std::string& program,
                      const std::vector<std::string>& args, const std::string& dir, long file_size_limit = 0);

// strace and its options, as a wrapper. A sanitized build's leak check
// cannot work under ptrace and would end the run with a status of its own,
// so it is turned off for the traced run alone.
std::vector<std::string> under_strace(const std::vector<std::string>& options);

// True when strace is here and may trace a child.
bool strace_can_trace();

// Starts the tool as run_wrapped does, without waiting for it: standard
// output goes to the file screen_path. Returns the child's pid, or -1.
int start_wrapped(const std::vector<std::string>& wrapper, const std::string& program,
                  const std::vector<std::string>& args, const std::string& dir, const std::string& screen_path,
                  long file_size_limit = 0);

// As run_wrapped and start_wrapped, for a whole command of its own: no
// runner or other build stands in for any of its words.
RunResult run_command(const std::vector<std::string>& command, const std::string& dir, long file_size_limit = 0);
int start_command(const std::vector<std::string>& command, const std::string& dir, const std::string& screen_path,
                  long file_size_limit = 0);

// Waits for a child of start_wrapped or start_command; its exit status, or -1 if it did not
// exit normally (*signal, when given, then names the signal that ended it).
int wait_for(int pid, int* signal = nullptr);

// Polls done until it holds, for ten seconds at most: a test waits for a
// state it can see, never for a time.
bool wait_until(const std::function<bool()>& done);

// The process sleeps inside the system call of that number (SYS_flock,
// SYS_openat...), as /proc/PID/syscall and its state show.
bool sleeps_in_syscall(int pid, long number);

// The process has the file at path open: with a lock the test holds on it,
// the run is waiting for that lock.
bool has_open(int pid, const std::string& path);

// The first process whose parent is pid (the tool under a strace wrapper),
// or -1.
int child_of(int pid);

// Ended, without reaping it, so that wait_for still gets its status.
bool has_exited(int pid);

// Mounts a tmpfs of size bytes (as mount's size= takes it) at the directory
// at, which it makes. The mount is made in a mount namespace of this test
// process's own where one can be had, so that it goes with the process even
// if the process is killed. False where it cannot be mounted.
bool mount_tmpfs(const std::string& at, const std::string& size);
void unmount(const std::string& at);

// True when the tool is a Windows build run by wine: there "C:" in a path is
// a drive, and Windows rules such as trailing dots dropped from names apply.
bool tool_runs_under_wine();

// The path as a Windows program under wine names it: drive Z: is the Linux
// root, and backslashes part the names.
std::string windows_spelling(const std::string& linux_path);

// A fresh temporary directory, removed with everything in it by remove_tree.
std::string make_temp_dir();
void remove_tree(const std::string& dir);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);  // without following a final link

#endif
