#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "system/files.h"

namespace {

constexpr mode_t kNewFileMode = 0666;  // narrowed by the user's umask

// The signals a user or a system sends to end a run; each would otherwise be
// able to stop it between a write and its rollback.
sigset_t terminating_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGQUIT);
  return set;
}

// The mask as the run found it, put back when the output is done with.
sigset_t g_mask_before_output;

void hold_signals() {
  const sigset_t set = terminating_signals();
  sigprocmask(SIG_BLOCK, &set, &g_mask_before_output);
}

void release_signals() { sigprocmask(SIG_SETMASK, &g_mask_before_output, nullptr); }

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
// a create is still appended to, never replaced.
Opened open_once(const char* path, int* fd) {
  constexpr int kAppending = O_WRONLY | O_APPEND | O_CLOEXEC;
  *fd = open_held(path, kAppending | O_CREAT | O_EXCL, kNewFileMode);
  if (*fd >= 0) return Opened::kCreated;
  if (errno != EEXIST) return Opened::kCreateFailed;
  *fd = open_held(path, kAppending, 0);
  if (*fd >= 0) return Opened::kAppending;
  // Removed between the two opens, as opposed to a dangling link.
  struct stat st;
  return errno == ENOENT && lstat(path, &st) != 0 && errno == ENOENT ? Opened::kVanished : Opened::kAppendFailed;
}

// Waits for the lock. A file system without locks still gets its output:
// the run is then as safe as the system lets it be.
void lock_output(int fd) {
  while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

// The open described a file that a run holding the lock has since removed.
bool removed_meanwhile(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_nlink == 0; }

// The path still names the open file, so removing it removes this run's file.
bool path_names(const char* path, int fd) {
  struct stat at_path, open_file;
  return lstat(path, &at_path) == 0 && fstat(fd, &open_file) == 0 && at_path.st_dev == open_file.st_dev &&
         at_path.st_ino == open_file.st_ino;
}

bool roll_back_output(const char* path, const OutputFile& out) {
  if (out.earlier_length < 0) return true;
  if (out.created && out.earlier_length == 0 && path_names(path, out.fd)) return unlink(path) == 0;
  // Shorter than it was when locked: someone outside the lock cut it, and a
  // cut back would lengthen it.
  const std::int64_t now = file_length(out.fd);
  if (now < out.earlier_length) return false;
  return now == out.earlier_length || ftruncate(out.fd, static_cast<off_t>(out.earlier_length)) == 0;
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

OutputOpening open_output(const char* path, OutputFile* out) {
  for (;;) {
    hold_signals();
    int fd = -1;
    const Opened opened = open_once(path, &fd);
    if (opened == Opened::kVanished) {
      release_signals();
      continue;
    }
    if (opened == Opened::kCreateFailed || opened == Opened::kAppendFailed) {
      release_signals();
      return opened == Opened::kCreateFailed ? OutputOpening::kCreateFailed : OutputOpening::kAppendFailed;
    }
    lock_output(fd);
    struct stat st;
    if (fstat(fd, &st) != 0 || removed_meanwhile(st)) {
      close(fd);
      release_signals();
      continue;
    }
    // Only the open needed O_NONBLOCK; a device or a FIFO must not keep it.
    if (!S_ISREG(st.st_mode)) fcntl(fd, F_SETFL, O_APPEND);
    out->fd = fd;
    out->created = opened == Opened::kCreated;
    out->earlier_length = S_ISREG(st.st_mode) ? static_cast<std::int64_t>(st.st_size) : -1;
    return out->created ? OutputOpening::kCreated : OutputOpening::kAppending;
  }
}

StoreResult store_output(const char* path, OutputFile* out, const char* data, std::size_t size) {
  bool stored = write_all(out->fd, data, size);
  if (stored) {
    // A second descriptor keeps the lock and the file at hand through a close
    // that fails, for the rollback.
    const int keeper = fcntl(out->fd, F_DUPFD_CLOEXEC, 0);
    stored = keeper >= 0 && close_file(out->fd);
    if (keeper >= 0) out->fd = keeper;
  }
  const bool restored = stored || roll_back_output(path, *out);
  close(out->fd);
  out->fd = -1;
  release_signals();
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
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t wrote = write(fd, data, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    data += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return true;
}

std::int64_t file_length(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

bool close_file(int fd) { return close(fd) == 0 || errno == EINTR; }

void ignore_file_size_signal() { std::signal(SIGXFSZ, SIG_IGN); }
