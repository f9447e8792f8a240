#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/files.h"

namespace {

constexpr mode_t kNewFileMode = 0666;  // narrowed by the user's umask

}  // namespace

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

OutputOpening open_output(const char* path, int* fd) {
  // Exclusive creation: if the file appears between a test and a create, it
  // is still appended to, never replaced.
  *fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
  if (*fd >= 0) return OutputOpening::kCreated;
  if (errno != EEXIST) return OutputOpening::kCreateFailed;
  *fd = open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
  return *fd >= 0 ? OutputOpening::kAppending : OutputOpening::kAppendFailed;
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

void roll_back_output(const char* path, int fd, bool created, std::int64_t earlier_length) {
  if (created) {
    unlink(path);
    return;
  }
  // A device such as /dev/full cannot be cut back, and has nothing to undo.
  if (earlier_length < 0) return;
  const off_t length = static_cast<off_t>(earlier_length);
  if (fd >= 0 ? ftruncate(fd, length) != 0 : truncate(path, length) != 0) return;
}

bool close_file(int fd) { return close(fd) == 0 || errno == EINTR; }

void ignore_file_size_signal() { std::signal(SIGXFSZ, SIG_IGN); }
