// The POSIX (Linux) system calls behind system/files.h and
// system/output_calls.h, one small procedure each and no rule of the
// output's protocol, which is system/output.cc's. Signals are held and
// waited for through the raw system calls, since the C library refuses to
// block the two it keeps for itself (32 and 33), whose default still ends
// a process another program sends them to.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "system/files.h"
#include "system/output_calls.h"

namespace {

constexpr mode_t kNewFileMode = 0666;  // narrowed by the user's umask
constexpr int kAppending = O_APPEND | O_CLOEXEC;

// The kernel's signal set: bit n-1 for signal n.
using KernelMask = std::uint64_t;
constexpr KernelMask kEverySignal = ~KernelMask{0};  // KILL and STOP cannot be held anyway
constexpr KernelMask bit_of(int signal) { return KernelMask{1} << (signal - 1); }

void set_mask(int how, KernelMask set, KernelMask* before) {
  syscall(SYS_rt_sigprocmask, how, &set, before, sizeof set);
}

FileIdentity identity_of(const struct stat& st) {
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// The folder part of path, with its last slash: "" for a name alone.
std::string folder_of(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash == nullptr ? std::string() : std::string(path, static_cast<std::size_t>(slash - path) + 1);
}

std::string proc_name_of(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A file with no name, in the folder: nothing of it is left however the run
// ends. Only where it can later be named through /proc; -1 otherwise, with
// errno saying whether the folder cannot take it at all.
int unnamed_file_in(const std::string& folder) {
  const int fd = open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | kAppending, kNewFileMode);
  if (fd < 0) return -1;
  struct stat by_name, by_fd;
  if (stat(proc_name_of(fd).c_str(), &by_name) == 0 && fstat(fd, &by_fd) == 0 && by_name.st_ino == by_fd.st_ino &&
      by_name.st_dev == by_fd.st_dev)
    return fd;
  close(fd);
  errno = EOPNOTSUPP;
  return -1;
}

// The folder's file system has no unnamed files (or there is no /proc).
bool no_unnamed_files(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

// A name in the folder that no other program uses: dot-hidden, with the
// run's number and a count.
int privately_named_file_in(const std::string& folder, std::string* name) {
  static unsigned count = 0;
  for (int tries = 0; tries < 100; ++tries) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    *name = folder + ".dabforge-" + std::to_string(getpid()) + "-" + std::to_string(now.tv_nsec) + "-" +
            std::to_string(++count);
    const int fd = open(name->c_str(), O_RDWR | kAppending | O_CREAT | O_EXCL, kNewFileMode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

// One poll tells which of the three are closed (POLLNVAL).
bool fill_standard_descriptors() {
  struct pollfd standard[3] = {{STDIN_FILENO, 0, 0}, {STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
  if (poll(standard, 3, 0) < 0) return false;
  for (const struct pollfd& each : standard) {
    if ((each.revents & POLLNVAL) == 0) continue;
    // The lowest free number, this one, since every one below it is open.
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd != each.fd) {
      if (null_fd >= 0) close(null_fd);
      return false;
    }
  }
  return true;
}

int open_table(const char* path, TableFile* file) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return -1;
  }
  *file = TableFile{identity_of(st), static_cast<std::int64_t>(st.st_size)};
  return fd;
}

bool read_head(int fd, std::uint8_t* bytes, std::size_t capacity, std::size_t* size) {
  return read_at(fd, 0, bytes, capacity, size);
}

bool write_all(int fd, const char* data, std::size_t size) {
  std::size_t written = 0;
  return write_counted(fd, data, size, &written);
}

bool close_file(int fd) { return close(fd) == 0 || errno == EINTR; }

void ignore_write_signals() {
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
}

int make_new_file(const char* path, NewFile* file) {
  const std::string folder = folder_of(path);
  file->private_name.clear();
  const int fd = unnamed_file_in(folder);
  if (fd >= 0 || !no_unnamed_files(errno)) return fd;
  return privately_named_file_in(folder, &file->private_name);
}

Placing place_new_file(int fd, const NewFile& file, const char* path) {
  int placed;
  if (file.private_name.empty()) {
    placed = linkat(AT_FDCWD, proc_name_of(fd).c_str(), AT_FDCWD, path, AT_SYMLINK_FOLLOW);
  } else {
    // One step that never replaces; where the file system lacks it, a link
    // and the private name removed.
    placed = renameat2(AT_FDCWD, file.private_name.c_str(), AT_FDCWD, path, RENAME_NOREPLACE);
    if (placed != 0 && (errno == EINVAL || errno == ENOSYS)) {
      placed = link(file.private_name.c_str(), path);
      if (placed == 0) unlink(file.private_name.c_str());
    }
  }
  if (placed == 0) return Placing::kPlaced;
  return errno == EEXIST ? Placing::kTaken : Placing::kFailed;
}

void discard_new_file(int /*fd*/, const NewFile& file) {
  if (!file.private_name.empty()) unlink(file.private_name.c_str());
}

// lstat first: a creating run makes one call, and only a link is followed.
// A name that cannot be looked at (a loop of links in a folder, a folder
// that cannot be searched) is left to the create to fail on.
PathKind look_at(const char* path) {
  struct stat st;
  if (lstat(path, &st) != 0) return PathKind::kNothing;
  if (S_ISLNK(st.st_mode) && stat(path, &st) != 0) return PathKind::kOther;
  return S_ISREG(st.st_mode) ? PathKind::kRegular : PathKind::kOther;
}

int open_appending(const char* path, bool regular, bool* readable, OpenFailure* failure) {
  int fd = regular ? open(path, O_RDWR | kAppending) : -1;
  *readable = fd >= 0;
  if (fd < 0) fd = open(path, O_WRONLY | kAppending);
  *failure = OpenFailure::kNone;
  // Removed since it was looked at, as opposed to a dangling link.
  struct stat st;
  if (fd < 0)
    *failure = errno == ENOENT && lstat(path, &st) != 0 && errno == ENOENT ? OpenFailure::kGone : OpenFailure::kOther;
  return fd;
}

LockTry try_lock(int fd) {
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return LockTry::kTaken;
  return errno == EWOULDBLOCK ? LockTry::kBusy : LockTry::kUnsupported;
}

bool facts_of(int fd, FileFacts* facts) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  *facts = FileFacts{identity_of(st), true, S_ISREG(st.st_mode), static_cast<std::int64_t>(st.st_size)};
  return true;
}

bool identity_at(const char* path, FileIdentity* identity) {
  struct stat st;
  if (stat(path, &st) != 0) return false;
  *identity = identity_of(st);
  return true;
}

bool is_terminal(int fd) { return isatty(fd) == 1; }

bool read_at(int fd, std::int64_t at, std::uint8_t* bytes, std::size_t size, std::size_t* got) {
  *got = 0;
  while (*got < size) {
    const std::size_t want = size - *got < kLargestTransfer ? size - *got : kLargestTransfer;
    const ssize_t n = pread(fd, bytes + *got, want, static_cast<off_t>(at) + static_cast<off_t>(*got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    *got += static_cast<std::size_t>(n);
  }
  return true;
}

bool write_counted(int fd, const char* data, std::size_t size, std::size_t* written) {
  *written = 0;
  while (*written < size) {
    const std::size_t want = size - *written < kLargestTransfer ? size - *written : kLargestTransfer;
    const ssize_t n = write(fd, data + *written, want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    *written += static_cast<std::size_t>(n);
  }
  return true;
}

bool cut_to(int fd, std::int64_t length) {
  int cut;
  while ((cut = ftruncate(fd, static_cast<off_t>(length))) != 0 && errno == EINTR) {
  }
  return cut == 0;
}

int keep_open(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 0); }

void close_output(int fd) { close(fd); }

bool standard_error_is_terminal() { return isatty(STDERR_FILENO) == 1; }

// Only as much as there is room for: asked by poll, and no more than
// PIPE_BUF bytes, which a pipe with room takes without waiting. Standard
// error's own flags are shared with whoever started the run, and left as
// they are.
std::size_t write_standard_error_now(const char* text, std::size_t size) {
  struct pollfd room = {STDERR_FILENO, POLLOUT, 0};
  if (poll(&room, 1, 0) != 1 || (room.revents & POLLOUT) == 0) return 0;
  const ssize_t wrote = write(STDERR_FILENO, text, size < PIPE_BUF ? size : PIPE_BUF);
  return wrote > 0 ? static_cast<std::size_t>(wrote) : 0;
}

void hold_signals(SignalsBefore* before) { set_mask(SIG_BLOCK, kEverySignal, &before->mask); }

void release_signals(const SignalsBefore& before) { set_mask(SIG_SETMASK, before.mask, nullptr); }

void release_ending_signals(const SignalsBefore& before) {
  set_mask(SIG_SETMASK, before.mask | bit_of(SIGTSTP) | bit_of(SIGTTIN) | bit_of(SIGTTOU), nullptr);
}

namespace {

// The first held signal, sent and not yet taken, that acts says of; 0 if none.
int first_pending(const SignalsBefore& before, bool (*acts)(int signal)) {
  KernelMask pending = 0;
  if (syscall(SYS_rt_sigpending, &pending, sizeof pending) != 0) return 0;
  pending &= ~before.mask;
  for (int signal = 1; signal <= 64; ++signal)
    if ((pending & bit_of(signal)) != 0 && acts(signal)) return signal;
  return 0;
}

bool ends_or_stops_the_run(int signal) { return ends_the_run(signal) || stops_the_run(signal); }

}  // namespace

// A system-call filter may refuse the wait (ENOSYS, EPERM): then a sleep
// and a look at what is pending, so that the run neither spins nor goes
// deaf. A signal found so is left pending; ending or stopping the run lets
// it in.
int wait_for_signal(const SignalsBefore& before, int milliseconds) {
  const KernelMask awaited = ~before.mask;
  struct timespec tick = {0, static_cast<long>(milliseconds) * 1000000L};
  siginfo_t info;
  const long signal = syscall(SYS_rt_sigtimedwait, &awaited, &info, &tick, sizeof awaited);
  if (signal > 0) return static_cast<int>(signal);
  if (errno != ENOSYS && errno != EPERM) return 0;
  while (nanosleep(&tick, &tick) != 0 && errno == EINTR) {
  }
  return first_pending(before, ends_or_stops_the_run);
}

bool stops_the_run(int signal) { return signal == SIGTSTP || signal == SIGTTIN || signal == SIGTTOU; }

// Left to its default, which is to end the process; the C library cannot
// tell the action of 32 and 33, which nothing here ever changes.
bool ends_the_run(int signal) {
  if (stops_the_run(signal) || signal == SIGCHLD || signal == SIGCONT || signal == SIGURG || signal == SIGWINCH)
    return false;
  struct sigaction action;
  if (sigaction(signal, nullptr, &action) != 0) return errno == EINVAL && signal < SIGRTMIN;
  return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_DFL;
}

int ending_signal_pending(const SignalsBefore& before) { return first_pending(before, ends_the_run); }

void end_by_signal(int signal) {
  kill(getpid(), signal);
  set_mask(SIG_UNBLOCK, bit_of(signal), nullptr);
  _exit(128 + signal);
}

void stop_by_signal(int signal) {
  kill(getpid(), signal);
  set_mask(SIG_UNBLOCK, bit_of(signal), nullptr);
  set_mask(SIG_BLOCK, bit_of(signal), nullptr);
}
