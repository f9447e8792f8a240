#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "system/files.h"

namespace {

constexpr mode_t kNewFileMode = 0666;  // narrowed by the user's umask

// How many times an opening starts again when the path came to name another
// file; enough for a few runs removing and creating it in turn.
constexpr int kMostOpenings = 8;

// What a rollback reads back at a time to compare with what the run wrote.
constexpr std::size_t kCompareChunk = 65536;

// The waiting line's timer, a signal whose default is to be ignored: one
// that comes late, after the wait, does nothing.
constexpr int kWaitTimerSignal = SIGURG;

// The signals whose default action ends the run. A user, a terminal or the
// system sends them; during the write each would cut the fragment short.
void add_ending_signals(sigset_t* set) {
  const int ending[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                        SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,
#ifdef SIGPWR
                        SIGPWR,
#endif
#ifdef SIGSTKFLT
                        SIGSTKFLT,
#endif
  };
  for (const int signal : ending) sigaddset(set, signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(set, signal);
}

bool stops_the_run(int signal) { return signal == SIGTSTP || signal == SIGTTIN || signal == SIGTTOU; }

// Everything held while the output is open: the ending signals, those that
// stop the run (a run stopped inside its write would keep the lock), and the
// wait's own timer.
sigset_t held_signals() {
  sigset_t set;
  sigemptyset(&set);
  add_ending_signals(&set);
  sigaddset(&set, SIGTSTP);
  sigaddset(&set, SIGTTIN);
  sigaddset(&set, SIGTTOU);
  sigaddset(&set, kWaitTimerSignal);
  return set;
}

// The mask as the run found it, put back when the output is done with.
sigset_t g_mask_before_output;

void hold_signals() {
  const sigset_t set = held_signals();
  sigprocmask(SIG_BLOCK, &set, &g_mask_before_output);
}

void release_signals() { sigprocmask(SIG_SETMASK, &g_mask_before_output, nullptr); }

// A signal left to its default action, which is then to end the run (not
// one the user had ignored, as nohup does SIGHUP).
bool ends_the_run(int signal) {
  struct sigaction action;
  return !stops_the_run(signal) && signal != kWaitTimerSignal && sigaction(signal, nullptr, &action) == 0 &&
         (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_DFL;
}

// Ends the run by signal as if it had never been held.
[[noreturn]] void end_by(int signal) {
  std::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  raise(signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  _exit(128 + signal);
}

// A held signal that is to end the run, already sent; 0 if none.
int ending_signal_pending() {
  sigset_t pending;
  if (sigpending(&pending) != 0) return 0;
  const sigset_t held = held_signals();
  for (int signal = 1; signal < NSIG; ++signal)
    if (sigismember(&held, signal) == 1 && sigismember(&pending, signal) == 1 && ends_the_run(signal)) return signal;
  return 0;
}

// Opens with the signals already held, so none can land between a create and
// the hold. O_NONBLOCK keeps an open that would wait (a FIFO with no reader,
// a file under another program's lease) from waiting here: that one is done
// again with the signals free, so the user can still interrupt it.
int open_held(const char* path, int flags, mode_t mode) {
  const int fd = open(path, flags | O_NONBLOCK, mode);
  if (fd >= 0 || (errno != ENXIO && errno != EWOULDBLOCK)) return fd;
  release_signals();
  const int waited = open(path, flags, mode);
  const int saved = errno;
  hold_signals();
  errno = saved;
  return waited;
}

enum class Opened { kCreated, kAppending, kCreateFailed, kAppendFailed, kVanished };

// One attempt: exclusive creation, so a file that appears between a test and
// a create is still appended to, never replaced. A regular file is opened
// for reading too where its permissions allow, so that its first bytes and a
// failed write can be checked; anything else for writing only, since a FIFO
// opened for reading would have its own writer and reader.
Opened open_once(const char* path, int* fd, bool* readable) {
  constexpr int kAppending = O_APPEND | O_CLOEXEC;
  *readable = true;
  *fd = open_held(path, O_RDWR | kAppending | O_CREAT | O_EXCL, kNewFileMode);
  if (*fd >= 0) return Opened::kCreated;
  if (errno != EEXIST) return Opened::kCreateFailed;
  struct stat st;
  *fd = stat(path, &st) == 0 && S_ISREG(st.st_mode) ? open_held(path, O_RDWR | kAppending, 0) : -1;
  if (*fd >= 0) return Opened::kAppending;
  *readable = false;
  *fd = open_held(path, O_WRONLY | kAppending, 0);
  if (*fd >= 0) return Opened::kAppending;
  // Removed between the two opens, as opposed to a dangling link.
  return errno == ENOENT && lstat(path, &st) != 0 && errno == ENOENT ? Opened::kVanished : Opened::kAppendFailed;
}

enum class Lock { kHeld, kNone, kStopped };

// What the wait's handlers share with it.
sigjmp_buf g_lock_wait;
volatile sig_atomic_t g_stopping_signal = 0;
const char* g_waiting_line = nullptr;
std::size_t g_waiting_line_size = 0;

// The wait for the lock is left by a jump, so that a signal landing just
// before the flock call cannot go unseen while the call then waits on.
void stop_waiting(int signal) {
  g_stopping_signal = signal;
  siglongjmp(g_lock_wait, 1);
}

void say_waiting(int, siginfo_t* info, void*) {
  if (info->si_code != SI_TIMER) return;
  const ssize_t wrote = write(STDERR_FILENO, g_waiting_line, g_waiting_line_size);
  static_cast<void>(wrote);  // a standard error that refuses it changes nothing
}

// The handlers of the wait, each put in place only for a signal left to its
// default, and the old actions to put back.
struct WaitHandlers {
  struct sigaction before[NSIG];
  bool replaced[NSIG];
  timer_t timer;
  bool timed;
};

void install_wait_handlers(WaitHandlers* handlers) {
  const sigset_t held = held_signals();
  struct sigaction stopping = {};
  stopping.sa_handler = stop_waiting;
  stopping.sa_mask = held;
  for (int signal = 1; signal < NSIG; ++signal) {
    handlers->replaced[signal] = sigismember(&held, signal) == 1 && ends_the_run(signal) &&
                                 sigaction(signal, &stopping, &handlers->before[signal]) == 0;
  }
  struct sigaction timer_action = {};
  timer_action.sa_sigaction = say_waiting;
  timer_action.sa_flags = SA_SIGINFO | SA_RESTART;
  timer_action.sa_mask = held;
  handlers->replaced[kWaitTimerSignal] =
      sigaction(kWaitTimerSignal, &timer_action, &handlers->before[kWaitTimerSignal]) == 0;
  struct sigevent event = {};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = kWaitTimerSignal;
  handlers->timed = timer_create(CLOCK_MONOTONIC, &event, &handlers->timer) == 0;
  if (handlers->timed) {
    struct itimerspec in_a_second = {};
    in_a_second.it_value.tv_sec = 1;
    timer_settime(handlers->timer, 0, &in_a_second, nullptr);
  }
}

void remove_wait_handlers(WaitHandlers* handlers) {
  if (handlers->timed) timer_delete(handlers->timer);
  for (int signal = 1; signal < NSIG; ++signal)
    if (handlers->replaced[signal]) sigaction(signal, &handlers->before[signal], nullptr);
}

// The blocking flock, with the signals free only around the call itself.
Lock flock_unmasked(int fd, const sigset_t& waiting, const sigset_t& held_mask) {
  sigprocmask(SIG_SETMASK, &waiting, nullptr);
  int locked;
  while ((locked = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
  }
  sigprocmask(SIG_SETMASK, &held_mask, nullptr);
  return locked == 0 ? Lock::kHeld : Lock::kNone;
}

// Waits for another program's lock with the run's own mask, so that the
// signals that end it can, and those that stop it (Ctrl+Z) do: a stopped
// waiter holds nothing. Returns with the signals held again.
Lock wait_for_lock(int fd, int* signal) {
  static WaitHandlers handlers;
  install_wait_handlers(&handlers);
  g_stopping_signal = 0;
  sigset_t held_mask;
  sigprocmask(SIG_SETMASK, nullptr, &held_mask);
  sigset_t waiting = g_mask_before_output;
  sigdelset(&waiting, kWaitTimerSignal);
  Lock lock = Lock::kStopped;
  // sigsetjmp keeps the held mask, which the jump puts back.
  if (sigsetjmp(g_lock_wait, 1) == 0) lock = flock_unmasked(fd, waiting, held_mask);
  remove_wait_handlers(&handlers);
  *signal = g_stopping_signal;
  return lock;
}

// Takes the lock at once if it is free, and waits for it otherwise. A file
// system without locks still gets its output (kNone): the run is then as
// safe as the system lets it be.
Lock lock_output(int fd, int* signal) {
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return Lock::kHeld;
  if (errno != EWOULDBLOCK) return Lock::kNone;
  return wait_for_lock(fd, signal);
}

bool same_identity(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The path still names the open file, so removing it removes this run's file.
bool path_names(const char* path, int fd) {
  struct stat at_path, open_file;
  return lstat(path, &at_path) == 0 && fstat(fd, &open_file) == 0 && same_identity(at_path, open_file);
}

// The opened file has no name left, and the path no longer leads to it: the
// run that removed it (a failed creator) or someone who put a new file at
// the name has the path now. A path through /proc/self/fd still leads to it.
bool path_moved_on(const char* path, const struct stat& opened) {
  if (!S_ISREG(opened.st_mode) || opened.st_nlink != 0) return false;
  struct stat at_path;
  return stat(path, &at_path) != 0 || !same_identity(at_path, opened);
}

// A signal ended the wait for the lock. If the run holds the lock after all
// (it came with the signal), a file it created and that still holds nothing
// goes, as a rollback would remove it; waiting still, the run leaves the file
// to the holder.
[[noreturn]] void stop_opening(const char* path, int fd, bool created, int signal) {
  struct stat st;
  if (created && flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &st) == 0 && st.st_size == 0 &&
      path_names(path, fd))
    unlink(path);
  close(fd);
  end_by(signal);
}

// Whether the file still ends with the written bytes of data, read back
// through fd, whose length is now length.
bool ends_with(int fd, std::int64_t length, const char* data, std::size_t written) {
  static char chunk[kCompareChunk];
  if (length < static_cast<std::int64_t>(written)) return false;
  std::int64_t at = length - static_cast<std::int64_t>(written);
  while (written > 0) {
    const std::size_t want = written < kCompareChunk ? written : kCompareChunk;
    const ssize_t got = pread(fd, chunk, want, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || std::memcmp(chunk, data, static_cast<std::size_t>(got)) != 0) return false;
    data += got;
    written -= static_cast<std::size_t>(got);
    at += got;
  }
  return true;
}

// Takes off the file what this run wrote (written bytes of data) and nothing
// else. False when the file is not as this run left it, or the cut or the
// removal fails.
bool roll_back_output(const char* path, const OutputFile& out, const char* data, std::size_t written) {
  if (out.earlier_length < 0) return true;
  const std::int64_t now = file_length(out.fd);
  if (now < 0) return false;
  std::int64_t cut;  // the length without this run's bytes
  if (out.readable) {
    if (!ends_with(out.fd, now, data, written)) return false;
    cut = now - static_cast<std::int64_t>(written);
  } else {
    // Nothing to read it back with: only the lock vouches for the bytes.
    if (!out.locked || now != out.earlier_length + static_cast<std::int64_t>(written)) return false;
    cut = out.earlier_length;
  }
  if (out.created && cut == 0 && path_names(path, out.fd)) {
    if (unlink(path) == 0) return true;
    // A folder that lets nothing be removed (chattr +a): the name remains,
    // so the restore has failed, but it holds none of the fragment.
    while (ftruncate(out.fd, 0) != 0 && errno == EINTR) {
    }
    return false;
  }
  return now == cut || ftruncate(out.fd, static_cast<off_t>(cut)) == 0;
}

// Writes as write_all does, and says how much went in before a failure.
bool write_counted(int fd, const char* data, std::size_t size, std::size_t* written) {
  *written = 0;
  while (*written < size) {
    const ssize_t wrote = write(fd, data + *written, size - *written);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    *written += static_cast<std::size_t>(wrote);
  }
  return true;
}

OutputOpening failure_of(Opened opened) {
  return opened == Opened::kCreated || opened == Opened::kCreateFailed ? OutputOpening::kCreateFailed
                                                                       : OutputOpening::kAppendFailed;
}

}  // namespace

bool fill_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number, fd itself, since every one below it is open.
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd != fd) {
      if (null_fd >= 0) close(null_fd);
      return false;
    }
  }
  return true;
}

int open_table(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

bool read_head(int fd, std::uint8_t* bytes, std::size_t capacity, std::size_t* size) {
  *size = 0;
  if (lseek(fd, 0, SEEK_SET) < 0) return false;
  // A regular file fills the buffer in one read; the loop only matters for
  // short reads, and ends at the first 0.
  while (*size < capacity) {
    const ssize_t got = read(fd, bytes + *size, capacity - *size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    *size += static_cast<std::size_t>(got);
  }
  return true;
}

OutputOpening open_output(const char* path, const char* waiting_line, std::size_t waiting_line_size,
                          OutputFile* out) {
  g_waiting_line = waiting_line;
  g_waiting_line_size = waiting_line_size;
  Opened opened = Opened::kAppendFailed;
  for (int attempt = 0; attempt < kMostOpenings; ++attempt) {
    hold_signals();
    int fd = -1;
    bool readable = false;
    opened = open_once(path, &fd, &readable);
    if (opened == Opened::kVanished) {
      release_signals();
      continue;
    }
    if (opened == Opened::kCreateFailed || opened == Opened::kAppendFailed) {
      release_signals();
      return failure_of(opened);
    }
    int signal = 0;
    const Lock lock = lock_output(fd, &signal);
    if (lock == Lock::kStopped) stop_opening(path, fd, opened == Opened::kCreated, signal);
    struct stat st;
    if (fstat(fd, &st) != 0) {
      // Nothing to tell what was opened; a file this run just created
      // exclusively and holds the lock on is its own to remove.
      if (opened == Opened::kCreated) unlink(path);
      close(fd);
      release_signals();
      return failure_of(opened);
    }
    if (path_moved_on(path, st)) {
      close(fd);
      release_signals();
      continue;
    }
    // Only the open needed O_NONBLOCK; a device or a FIFO must not keep it.
    if (!S_ISREG(st.st_mode)) fcntl(fd, F_SETFL, O_APPEND);
    out->fd = fd;
    out->created = opened == Opened::kCreated;
    out->locked = lock == Lock::kHeld;
    out->readable = readable && S_ISREG(st.st_mode);
    out->earlier_length = S_ISREG(st.st_mode) ? static_cast<std::int64_t>(st.st_size) : -1;
    return out->created ? OutputOpening::kCreated : OutputOpening::kAppending;
  }
  return failure_of(opened);
}

bool read_output_start(const OutputFile& out, std::uint8_t* bytes, std::size_t capacity, std::size_t* size) {
  *size = 0;
  if (!out.readable) return false;
  while (*size < capacity) {
    const ssize_t got = pread(out.fd, bytes + *size, capacity - *size, static_cast<off_t>(*size));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    *size += static_cast<std::size_t>(got);
  }
  return true;
}

StoreResult store_output(const char* path, OutputFile* out, const char* data, std::size_t size) {
  const bool regular = out->earlier_length >= 0;
  if (regular) {
    const int signal = ending_signal_pending();
    if (signal != 0) {
      roll_back_output(path, *out, data, 0);
      close(out->fd);
      end_by(signal);
    }
  } else {
    // Nothing to roll back: Ctrl+C may end a write that a reader stalls.
    release_signals();
  }
  std::size_t written = 0;
  bool stored = write_counted(out->fd, data, size, &written);
  if (stored) {
    // A second descriptor keeps the lock and the file at hand through a close
    // that fails, for the rollback.
    const int keeper = fcntl(out->fd, F_DUPFD_CLOEXEC, 0);
    stored = keeper >= 0 && close_file(out->fd);
    if (keeper >= 0) out->fd = keeper;
  }
  const bool restored = stored || roll_back_output(path, *out, data, written);
  close(out->fd);
  out->fd = -1;
  if (regular) release_signals();
  if (stored) return StoreResult::kStored;
  return restored ? StoreResult::kWriteFailed : StoreResult::kRestoreFailed;
}

void abandon_output(OutputFile* out) {
  close(out->fd);
  out->fd = -1;
  release_signals();
}

bool same_file(int a, int b) {
  struct stat sa, sb;
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && same_identity(sa, sb);
}

bool write_all(int fd, const char* data, std::size_t size) {
  std::size_t written = 0;
  return write_counted(fd, data, size, &written);
}

std::int64_t file_length(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

bool close_file(int fd) { return close(fd) == 0 || errno == EINTR; }

void ignore_write_signals() {
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
}
