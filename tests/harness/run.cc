/*
 * Builds the tool's command line from environment settings, runs it in a child and reports how it
 * ended. Each fork here leads to become, which applies the Start settings and then either execs or
 * exits. Commands are put together from the outside in: wrapper, runner words, binary, arguments.
 * has_exited only looks at a child, so its status stays there until wait_for reaps it. The last
 * part finds a way to run as nobody, with one wine prefix shared by the whole test process.
 */
#include "harness/run.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/personality.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sstream>

#include "harness/folders.h"
#include "harness/proc.h"

namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Splits at white space only, with no quoting; an unset variable gives no words, so the command
// then begins with the binary itself.
std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Standard output or error of a child onto the file at path.
bool redirect(int fd, const std::string& path) {
  if (path.empty()) return true;
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (file < 0 || dup2(file, fd) < 0) return false;
  close(file);
  return true;
}

}  // namespace

#ifndef DABFORGE_HARBOUR_BIN
#define DABFORGE_HARBOUR_BIN ""
#endif

std::string harbour_bin() {
  const std::string from_environment = environment("DABFORGE_HARBOUR_BIN");
  // The environment wins over the folder compiled in.
  return from_environment.empty() ? DABFORGE_HARBOUR_BIN : from_environment;
}

std::string harbour_missing() {
  const std::string bin = harbour_bin();
  if (bin.empty()) return "no Harbour: DABFORGE_HARBOUR_BIN names no bin folder";
  if (access((bin + "/hbmk2").c_str(), X_OK) != 0) return "no Harbour: no hbmk2 in " + bin;
  return "";
}

std::string tool_binary(const std::string& program) {
  const std::string binary = environment("DABFORGE_E2E_BINARY");
  return binary.empty() ? program : binary;
}

std::vector<std::string> command_running(const std::string& binary, const std::vector<std::string>& args) {
  std::vector<std::string> command = words_of(environment("DABFORGE_E2E_RUNNER"));
  command.push_back(binary);
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

std::vector<std::string> tool_command(const std::string& program, const std::vector<std::string>& args) {
  return command_running(tool_binary(program), args);
}

std::vector<std::string> wrapped(const std::vector<std::string>& wrapper, const std::string& program,
                                 const std::vector<std::string>& args) {
  std::vector<std::string> command = wrapper;
  const std::vector<std::string> tool = tool_command(program, args);
  command.insert(command.end(), tool.begin(), tool.end());
  return command;
}

bool tool_runs_under_wine() { return environment("DABFORGE_E2E_RUNNER").find("wine") != std::string::npos; }

std::string windows_spelling(const std::string& linux_path) {
  // The path must be absolute: "/tmp/a" becomes "Z:\tmp\a".
  std::string path = "Z:" + linux_path;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

void keep_wine_startable() {
  // Debian's wine64 has no preloader to reserve wine's fixed addresses
  // before the kernel places the program break, which it may put anywhere
  // in the gigabyte above wine64, over the shared user data at 0x7ffe0000:
  // wine then ends with status 1 ("failed to map the shared user data")
  // before the program runs, about once in a few thousand starts.
  if (tool_runs_under_wine()) personality(ADDR_NO_RANDOMIZE);
}

void become(const std::vector<std::string>& command, const std::string& dir, const Start& how) {
  // The group's id is then the child's own pid, which is what kill_with_its_group tests for.
  if (how.own_group) setpgid(0, 0);
  // Setup that fails ends the child with 126, a command that cannot be run with 127, as in a
  // shell. _exit keeps the child from running the test program's exit handlers or flushing its
  // copied buffers.
  if (how.screen_fd >= 0 && dup2(how.screen_fd, STDOUT_FILENO) < 0) _exit(126);
  if (how.errors_fd >= 0 && dup2(how.errors_fd, STDERR_FILENO) < 0) _exit(126);
  // The paths come after the descriptors, so a path wins when both are given. They are opened
  // before chdir, so a relative one is taken from the test's folder, not from dir.
  if (!redirect(STDOUT_FILENO, how.screen) || !redirect(STDERR_FILENO, how.errors)) _exit(126);
  if (chdir(dir.c_str()) != 0) _exit(126);
  if (how.file_size_limit > 0) {
    struct rlimit limit = {static_cast<rlim_t>(how.file_size_limit), static_cast<rlim_t>(how.file_size_limit)};
    setrlimit(RLIMIT_FSIZE, &limit);
    // A Windows program has no file-size signal; wine, a POSIX process, would
    // be killed by it where the program should see a failing write.
    if (tool_runs_under_wine()) signal(SIGXFSZ, SIG_IGN);
  }
  keep_wine_startable();
  std::vector<char*> argv;
  // The pointers lead into command's own strings, which must stay unchanged until exec. command
  // needs at least one word, since argv[0] is the program.
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  // A bare name such as "strace" is looked up in PATH; a relative path with a slash is taken from
  // dir, after the chdir above.
  execvp(argv[0], argv.data());
  _exit(127);
}

RunResult run_command(const std::vector<std::string>& command, const std::string& dir, long file_size_limit) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {-1, ""};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[1], STDOUT_FILENO);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    Start how;
    how.file_size_limit = file_size_limit;
    become(command, dir, how);
  }
  // While the parent kept its own write end open, the read below would never see the end of the
  // output.
  close(pipe_fds[1]);
  RunResult result{-1, ""};
  char buffer[65536];
  // The pipe is drained before the wait: a child with more output than the pipe holds would block
  // in its write and never exit. The end comes only once every process that inherited the write
  // end has closed it.
  for (;;) {
    const ssize_t got = read(pipe_fds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(got));
  }
  close(pipe_fds[0]);
  result.status = wait_for(pid);
  return result;
}

RunResult run_wrapped(const std::vector<std::string>& wrapper, const std::string& program,
                      const std::vector<std::string>& args, const std::string& dir, long file_size_limit) {
  return run_command(wrapped(wrapper, program, args), dir, file_size_limit);
}

RunResult run_program(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                      long file_size_limit) {
  return run_wrapped({}, program, args, dir, file_size_limit);
}

int start_command(const std::vector<std::string>& command, const std::string& dir, const Start& how) {
  const pid_t pid = fork();
  if (pid == 0) become(command, dir, how);
  return pid;
}

int start_command(const std::vector<std::string>& command, const std::string& dir, const std::string& screen_path,
                  long file_size_limit) {
  Start how;
  how.screen = screen_path;
  how.file_size_limit = file_size_limit;
  return start_command(command, dir, how);
}

int start_wrapped(const std::vector<std::string>& wrapper, const std::string& program,
                  const std::vector<std::string>& args, const std::string& dir, const std::string& screen_path,
                  long file_size_limit) {
  return start_command(wrapped(wrapper, program, args), dir, screen_path, file_size_limit);
}

// screens needs an entry for each command, as both are read at the same index.
std::vector<int> run_all_at_once(const std::vector<std::vector<std::string>>& commands,
                                 const std::vector<std::string>& screens, const std::string& dir) {
  int gate[2];
  if (pipe(gate) != 0) return {};
  std::vector<pid_t> children;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      // With its own copy of the write end open, the child would wait for itself for ever.
      close(gate[1]);
      char byte;
      // Nothing is ever written to the gate: read returns 0 once the last write end is closed, and
      // only an interrupted read is repeated.
      while (read(gate[0], &byte, 1) < 0 && errno == EINTR) {
      }
      Start how;
      how.screen = screens[i];
      become(commands[i], dir, how);
    }
    children.push_back(pid);
  }
  close(gate[0]);
  close(gate[1]);
  std::vector<int> statuses;
  // A fork that failed keeps its place with -1, so statuses line up with commands.
  for (const pid_t pid : children) statuses.push_back(pid < 0 ? -1 : wait_for(pid));
  return statuses;
}

int wait_for(int pid, int* signal) {
  int wait_status = 0;
  while (waitpid(pid, &wait_status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (signal != nullptr) *signal = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
  // An exit with 3 gives 3; an end by SIGKILL gives -1, with 9 in *signal. When waitpid fails, as
  // for a child already reaped, *signal is left as it was.
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
}

bool has_exited(int pid) {
  siginfo_t info;
  // waitid also returns 0 when the child is still running, so only a pid filled in tells that it
  // has ended.
  info.si_pid = 0;
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
}

namespace {

void kill_with_its_group(int pid) {
  // A negative pid names a process group. A child that leads none shares a group with others,
  // perhaps the test itself, so it alone is killed by the next line.
  if (getpgid(pid) == pid) kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
}

}  // namespace

bool ends_in_time(int pid) {
  const bool ended = wait_until([&] { return has_exited(pid); });
  // The killed child is not reaped here; its status is still to be collected with wait_for.
  if (!ended) kill_with_its_group(pid);
  return ended;
}

void end_if_left(int pid) {
  siginfo_t info;
  // Not a child of this process any more: it was waited for.
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return;
  // Reached by a running child and by one that ended unreaped; for the latter, the kill can still
  // reach the rest of its group.
  kill_with_its_group(pid);
  wait_for(pid);
}

namespace {

// Quotes each word for the shell and leaves a space at the end, so that more command text can
// follow. A word must hold no single quote of its own.
std::string shell_words(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) line += "'" + word + "' ";
  return line;
}

// The prefix and its home, and the words that run a command as nobody in it.
class WinePrefix {
 public:
  explicit WinePrefix(const std::vector<std::string>& as_nobody) {
    // Its server is to see the test's mounts; a test that has no namespace
    // still runs in the prefix, without mounts.
    private_mount_namespace();
    home_ = make_temp_dir();
    const passwd* nobody = getpwnam("nobody");
    if (home_.empty() || nobody == nullptr || chown(home_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0 ||
        chmod(home_.c_str(), 0755) != 0) {
      made_.why_not = "cannot make a folder for nobody's wine prefix";
      return;
    }
    // From here on the destructor has a server to end; an earlier return leaves in_it_ empty and
    // it skips that step.
    in_it_ = as_nobody;
    in_it_.insert(in_it_.end(), {"env", "WINEPREFIX=" + home_ + "/prefix", "HOME=" + home_});
    // One server for every run, started before any: a server that a run
    // started would have the run's file-size limit.
    const std::string in_prefix = shell_words(in_it_);
    // mkdir runs as nobody, so the prefix belongs to the user that wine will run as. The chain
    // stops at the first step that fails.
    if (std::system((in_prefix + "mkdir " + home_ + "/prefix").c_str()) != 0 ||
        std::system((in_prefix + "wineserver -p </dev/null >/dev/null 2>&1").c_str()) != 0 ||
        std::system((in_prefix + "wineboot -i </dev/null >/dev/null 2>&1").c_str()) != 0) {
      made_.why_not = "wineboot cannot make a wine prefix for nobody";
      return;
    }
    // Set only when every step worked, so a filled wrapper and a filled why_not never occur
    // together.
    made_.wrapper = in_it_;
  }
  // A copy would end the server and remove the folder a second time.
  WinePrefix(const WinePrefix&) = delete;
  WinePrefix& operator=(const WinePrefix&) = delete;
  ~WinePrefix() {
    if (!in_it_.empty()) {
      // The server goes first, since it works in the folder that is removed next.
      const int ended = std::system((shell_words(in_it_) + "wineserver -k </dev/null >/dev/null 2>&1").c_str());
      static_cast<void>(ended);  // a server that had ended already
    }
    remove_tree(home_);
  }
  const Unprivileged& made() const { return made_; }

 private:
  std::string home_;
  std::vector<std::string> in_it_;
  Unprivileged made_;
};

const Unprivileged& nobodys_wine_prefix(const std::vector<std::string>& as_nobody) {
  // Built on the first call and destroyed at process exit; as_nobody is ignored on later calls.
  static const WinePrefix prefix(as_nobody);
  return prefix.made();
}

}  // namespace

Unprivileged unprivileged_user() {
  // Both fields empty means that no wrapper is needed, not that something failed.
  if (geteuid() != 0) return {{}, ""};
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr || nobody->pw_uid == 0) return {{}, "no user nobody"};
  // Clearing the groups matters as much as the ids: root's supplementary groups could still open
  // files to the run.
  const std::vector<std::string> wrapper = {"setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
                                            "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups"};
  // A trial run of true shows now whether setpriv works, so that a test gets a reason and not a
  // puzzling exit status.
  if (std::system((shell_words(wrapper) + "true >/dev/null 2>&1").c_str()) != 0)
    return {{}, "setpriv cannot run a command as nobody"};
  if (tool_runs_under_wine()) return nobodys_wine_prefix(wrapper);
  return {wrapper, ""};
}
