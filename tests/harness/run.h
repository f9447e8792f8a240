// Starting the built tool as a child process, as a user's shell would: the
// command, its folder, where its screen and its errors go, a file-size
// limit; waiting for it and reading how it ended.
#ifndef DABFORGE_TESTS_HARNESS_RUN_H
#define DABFORGE_TESTS_HARNESS_RUN_H

#include <string>
#include <vector>

struct RunResult {
  int status;          // exit status, or -1 if the child did not exit normally
  std::string output;  // every byte of standard output
};

// The tool the suites drive: DABFORGE_E2E_BINARY when it names another
// build (a Windows dabforge.exe), otherwise program.
std::string tool_binary(const std::string& program);

// The whole command that runs that tool with args: the words of
// DABFORGE_E2E_RUNNER (for a Windows build, "wine"), the tool, the arguments.
std::vector<std::string> tool_command(const std::string& program, const std::vector<std::string>& args);

// wrapper's words (strace with its options, setpriv, prlimit...) before the
// whole command of the tool.
std::vector<std::string> wrapped(const std::vector<std::string>& wrapper, const std::string& program,
                                 const std::vector<std::string>& args);

// True when the tool is a Windows build run by wine: there "C:" in a path is
// a drive, and Windows rules such as trailing dots dropped from names apply.
bool tool_runs_under_wine();

// In a child about to exec: under wine, no address-space randomisation,
// which now and then keeps wine itself from starting (run.cc says how).
void keep_wine_startable();

// The path as a Windows program under wine names it: drive Z: is the Linux
// root, and backslashes part the names.
std::string windows_spelling(const std::string& linux_path);

// Harbour's bin folder, for the tests that compile with it: the
// environment's DABFORGE_HARBOUR_BIN, or the CMake cache variable of that name.
std::string harbour_bin();
// Why those tests cannot run here, or "".
std::string harbour_missing();

// How a started child is set up before its command runs.
struct Start {
  std::string screen;         // standard output into this file; "" leaves it as it is
  std::string errors;         // standard error into this file; "" leaves it as it is
  int screen_fd = -1;         // or standard output onto this descriptor
  int errors_fd = -1;         // or standard error onto this descriptor
  bool own_group = false;     // a process group of its own, as a shell's job
  long file_size_limit = 0;   // RLIMIT_FSIZE when above 0
};

// In a child: sets it up as how says, goes to dir and runs command. Never
// returns. The one place where a child becomes a command.
[[noreturn]] void become(const std::vector<std::string>& command, const std::string& dir, const Start& how);

// Runs command in dir and waits for it, standard output into a pipe that is
// read whole.
RunResult run_command(const std::vector<std::string>& command, const std::string& dir, long file_size_limit = 0);

// run_command for the tool, with wrapper's words before it.
RunResult run_wrapped(const std::vector<std::string>& wrapper, const std::string& program,
                      const std::vector<std::string>& args, const std::string& dir, long file_size_limit = 0);
RunResult run_program(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                      long file_size_limit = 0);

// Starts command in dir without waiting for it. Returns the child's pid, or -1.
int start_command(const std::vector<std::string>& command, const std::string& dir, const Start& how);
int start_command(const std::vector<std::string>& command, const std::string& dir, const std::string& screen_path,
                  long file_size_limit = 0);
int start_wrapped(const std::vector<std::string>& wrapper, const std::string& program,
                  const std::vector<std::string>& args, const std::string& dir, const std::string& screen_path,
                  long file_size_limit = 0);

// Starts every command at the same moment (each child waits on a pipe that
// is closed once all are forked), standard output of each into its screen.
// Returns the exit statuses in order.
std::vector<int> run_all_at_once(const std::vector<std::vector<std::string>>& commands,
                                 const std::vector<std::string>& screens, const std::string& dir);

// Waits for a started child; its exit status, or -1 if it did not exit
// normally (*signal, when given, then names the signal that ended it).
int wait_for(int pid, int* signal = nullptr);

// Ended, without reaping it, so that wait_for still gets its status.
bool has_exited(int pid);

// Ends within the harness's deadline; killed otherwise (with its process
// group, when it leads one: a tool stopped under strace goes too), so that
// a test never hangs.
bool ends_in_time(int pid);

// A child the test started and has not waited for is killed, with its
// process group when it leads one, and reaped: whatever a failed test
// leaves behind (a run stopped holding a lock) ends with it.
void end_if_left(int pid);

// The command that runs binary (a copy of the tool) with args, as
// tool_command runs the tool: after the words of DABFORGE_E2E_RUNNER.
std::vector<std::string> command_running(const std::string& binary, const std::vector<std::string>& args);

// Permission bits do not bind root, so as root a run is made as nobody
// (setpriv); anyone else makes it as themselves. The wrapper for that, or
// why no such user can be had.
// Under wine the wrapper also names a wine prefix of nobody's own, since
// wine refuses a prefix that its user does not own: made (by wineboot) once
// in a test process, on the first call, and ended with its wine server and
// removed when the process ends. That server opens the runs' files, so it
// is started only once the test process has its private mount namespace
// (where it can have one), and sees the test's mounts: a FUSE file system
// that holds a write.
struct Unprivileged {
  std::vector<std::string> wrapper;
  std::string why_not;
};
Unprivileged unprivileged_user();

#endif
