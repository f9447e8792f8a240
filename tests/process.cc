/*
 * Launches commands by fork and exec, watches the children through /proc, and supplies the
 * temporary folders, files and mounts they work on. The run_ calls collect output and status
 * before returning, while the start_ calls hand back a pid that stays a zombie after its end until
 * wait_for reaps it. Both kinds end in exec_in, which sets up the child. In between, has_open,
 * sleeps_in_syscall, child_of and has_exited look at a pid once and return at once, so they can be
 * polled through wait_until. The environment is read anew at each call, but the mount namespace is
 * entered once per process.
 */
#include "process.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// An unset variable and an empty one both give "", so callers need no null test and treat the two
// alike.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Splits at runs of blanks and knows no quoting, so no word can itself hold a blank. "env A=1
// wine" gives three words, and blank text gives none, which leaves the tool as the first word of
// the command.
std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

}  // namespace

std::string tool_binary(const std::string& program) {
  const std::string binary = environment("DABFORGE_E2E_BINARY");
  return binary.empty() ? program : binary;
}

std::vector<std::string> tool_command(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> command = words_of(environment("DABFORGE_E2E_RUNNER"));
  command.push_back(tool_binary(program));
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

// A substring match, so a runner given by its full path, such as /usr/bin/wine64, counts too.
bool tool_runs_under_wine() { return environment("DABFORGE_E2E_RUNNER").find("wine") != std::string::npos; }

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& dir, long file_size_limit) {
  return run_wrapped({}, program, args, dir, file_size_limit);
}

namespace {

// In the child: the limit, the folder, then the command. Never returns.
[[noreturn]] void exec_in(const std::vector<std::string>& command, const std::string& dir, long file_size_limit) {
  // argv only borrows the characters of command, which must stay alive and unchanged until execvp;
  // the closing null is what ends the list for it.
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  // _exit, not exit: the forked child holds copies of the test's stdio buffers and exit handlers,
  // which must not be flushed or run a second time.
  if (chdir(dir.c_str()) != 0) _exit(127);
  if (file_size_limit > 0) {
    struct rlimit limit = {static_cast<rlim_t>(file_size_limit), static_cast<rlim_t>(file_size_limit)};
    setrlimit(RLIMIT_FSIZE, &limit);
    // A Windows program has no file-size signal; wine, a POSIX process, would
    // be killed by it where the program should see a failing write.
    if (tool_runs_under_wine()) signal(SIGXFSZ, SIG_IGN);
  }
  execvp(argv[0], argv.data());
  _exit(127);
}

// The order is wrapper, runner, tool, arguments: wrapper {"strace"}, runner "wine", tool "t.exe"
// and argument "-v" give strace wine t.exe -v.
std::vector<std::string> wrapped(const std::vector<std::string>& wrapper, const std::string& program,
                                 const std::vector<std::string>& args) {
  std::vector<std::string> command = wrapper;
  const std::vector<std::string> tool = tool_command(program, args);
  command.insert(command.end(), tool.begin(), tool.end());
  return command;
}

}  // namespace

RunResult run_wrapped(const std::vector<std::string>& wrapper, const std::string& program,
                      const std::vector<std::string>& args, const std::string& dir, long file_size_limit) {
  return run_command(wrapped(wrapper, program, args), dir, file_size_limit);
}

RunResult run_command(const std::vector<std::string>& command, const std::string& dir, long file_size_limit) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {-1, ""};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[1], STDOUT_FILENO);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    exec_in(command, dir, file_size_limit);
  }
  // The parent must drop its own write end, or read would never see end of file and the loop below
  // would not finish.
  close(pipe_fds[1]);
  RunResult result{-1, ""};
  char buffer[65536];
  // Drains the pipe before waiting: a child with more output than the pipe holds would block in
  // write and never exit if the parent waited first. The loop ends once every holder of the write
  // end, grandchildren included, has closed it.
  for (;;) {
    ssize_t got = read(pipe_fds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(got));
  }
  close(pipe_fds[0]);
  result.status = wait_for(pid);
  return result;
}

std::vector<std::string> under_strace(const std::vector<std::string>& options) {
  const std::string sanitizer = environment("ASAN_OPTIONS");
  // -E sets the variable for the traced command alone. Options already set are kept in front:
  // "a=1" becomes "a=1:detect_leaks=0", and the later entry wins if both name detect_leaks.
  std::vector<std::string> wrapper = {"strace", "-E",
                                      "ASAN_OPTIONS=" + (sanitizer.empty() ? "" : sanitizer + ":") + "detect_leaks=0"};
  wrapper.insert(wrapper.end(), options.begin(), options.end());
  return wrapper;
}

// Traces a real run of true, so a missing strace and a refused ptrace both show up as a nonzero
// status.
bool strace_can_trace() { return std::system("strace -qq -o /dev/null -e trace=none true >/dev/null 2>&1") == 0; }

int start_wrapped(const std::vector<std::string>& wrapper, const std::string& program,
                  const std::vector<std::string>& args, const std::string& dir, const std::string& screen_path,
                  long file_size_limit) {
  return start_command(wrapped(wrapper, program, args), dir, screen_path, file_size_limit);
}

int start_command(const std::vector<std::string>& command, const std::string& dir, const std::string& screen_path,
                  long file_size_limit) {
  const pid_t pid = fork();
  if (pid == 0) {
    // Opened before exec_in changes folder, so a relative screen_path is resolved against the
    // test's own directory, not dir. A failure here gives status 126, apart from the 127 of
    // exec_in.
    const int screen = open(screen_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (screen < 0 || dup2(screen, STDOUT_FILENO) < 0) _exit(126);
    close(screen);
    exec_in(command, dir, file_size_limit);
  }
  return pid;
}

// A child killed by SIGKILL gives -1 with *signal 9; a normal exit sets *signal to 0. When waitpid
// itself fails, the result is also -1 but *signal is left untouched. A success reaps the child, so
// a pid can be waited for once.
int wait_for(int pid, int* signal) {
  int wait_status = 0;
  while (waitpid(pid, &wait_status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (signal != nullptr) *signal = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
}

// "/tmp/a" becomes "Z:\tmp\a"; the path should be absolute, as the drive is simply put in front.
std::string windows_spelling(const std::string& linux_path) {
  std::string path = "Z:" + linux_path;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

std::string make_temp_dir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/dabforge_e2e_XXXXXX";
  // mkdtemp writes the chosen name over the six X's in place, so pattern holds the real path
  // afterwards. Failure gives "", which remove_tree ignores.
  if (mkdtemp(&pattern[0]) == nullptr) return "";
  return pattern;
}

namespace {
int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }
}  // namespace

void remove_tree(const std::string& dir) {
  // FTW_DEPTH visits a folder's contents before the folder, which must be empty to be removed.
  // FTW_PHYS keeps the walk from following symbolic links, so a link is deleted and its target
  // outside the tree stays.
  if (!dir.empty()) nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

// A file that cannot be opened reads as "". The /proc readers below count on this, since a process
// may vanish between being listed and being read.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A dangling symbolic link counts as existing.
bool file_exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool wait_until(const std::function<bool()>& done) {
  // 50000 sleeps of 200 microseconds add up to the ten seconds. done is tested before the first
  // sleep, so a state already reached costs no wait.
  for (int i = 0; i < 50000; ++i) {
    if (done()) return true;
    usleep(200);
  }
  return false;
}

namespace {

// The state letter of /proc/PID/stat, after the name in parentheses (which
// may hold blanks); 0 if the process is gone.
char state_of(int pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  // The last parenthesis is sought because the name may contain some itself: in "42 (a) b) S 1"
  // the state is two places after the final one.
  const std::size_t name_end = stat.rfind(')');
  return name_end == std::string::npos || name_end + 2 >= stat.size() ? 0 : stat[name_end + 2];
}

}  // namespace

bool sleeps_in_syscall(int pid, long number) {
  std::istringstream call(read_file("/proc/" + std::to_string(pid) + "/syscall"));
  long in_call = -1;
  call >> in_call;
  // Both tests are needed: a process that its tracer has stopped inside the call shows the same
  // number but a state other than S.
  return in_call == number && state_of(pid) == 'S';
}

bool has_open(int pid, const std::string& path) {
  // A child not yet past its exec still has the test's own descriptors.
  struct stat test_program, program;
  if (stat("/proc/self/exe", &test_program) != 0 ||
      stat(("/proc/" + std::to_string(pid) + "/exe").c_str(), &program) != 0 ||
      (program.st_dev == test_program.st_dev && program.st_ino == test_program.st_ino))
    return false;
  // Files are compared by device and inode, so another spelling of the path or a link to the file
  // matches as well. stat follows the links in the fd folder to the open files themselves.
  struct stat wanted;
  if (stat(path.c_str(), &wanted) != 0) return false;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* listing = opendir(fds.c_str());
  if (listing == nullptr) return false;
  bool found = false;
  while (const dirent* entry = readdir(listing)) {
    struct stat st;
    if (entry->d_name[0] != '.' && stat((fds + "/" + entry->d_name).c_str(), &st) == 0 &&
        st.st_dev == wanted.st_dev && st.st_ino == wanted.st_ino)
      found = true;
  }
  closedir(listing);
  return found;
}

int child_of(int pid) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return -1;
  int child = -1;
  while (const dirent* entry = readdir(proc)) {
    const int candidate = std::atoi(entry->d_name);
    // Entries such as "self" or "meminfo" convert to 0 and are passed over; only process folders
    // remain.
    if (candidate <= 0) continue;
    std::istringstream status(read_file("/proc/" + std::string(entry->d_name) + "/status"));
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("PPid:", 0) == 0) {
        // The number starts after the five characters of "PPid:", and atoi skips the tab before
        // it.
        if (std::atoi(line.c_str() + 5) == pid) child = candidate;
        break;
      }
    }
    if (child > 0) break;
  }
  closedir(proc);
  return child;
}

bool has_exited(int pid) {
  siginfo_t info;
  // With WNOHANG, waitid also returns 0 when the child is still running, so only a si_pid that is
  // no longer 0 tells of an end. WNOWAIT leaves the status to be collected.
  info.si_pid = 0;
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
}

namespace {

// Once per process: a mount namespace of its own, whose mounts are seen by
// no one else and taken down when its last process ends. The children it
// starts share it.
bool in_private_mount_namespace() {
  // A new namespace may still share mount events with the old one; making everything from / down
  // private stops the test's mounts from spreading back. The static runs this a single time and
  // keeps the answer.
  static const bool entered =
      unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return entered;
}

}  // namespace

bool mount_tmpfs(const std::string& at, const std::string& size) {
  // Where no namespace can be had the mount is made all the same, and
  // unmount() takes it down when the test ends.
  in_private_mount_namespace();
  // A directory already at this path makes the call fail, so at must be new and its parent must
  // exist.
  if (mkdir(at.c_str(), 0755) != 0) return false;
  return mount("tmpfs", at.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
}

// MNT_DETACH takes the mount out of the tree at once even while files on it are in use; the
// directory itself remains.
void unmount(const std::string& at) { umount2(at.c_str(), MNT_DETACH); }
