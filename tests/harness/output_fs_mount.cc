/*
 * Runs the output_fs program as a child process for the life of one object, with pipes on its
 * standard input and output. The constructor goes step by step and stops at the first one that
 * fails, leaving the reason in why_not_, so a test asks why_not() before it uses the mount. From
 * then on the pipes carry the whole exchange: lines such as "ready" come in, and a single byte
 * sent out lets a held write go on.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>

#include "harness/folders.h"
#include "harness/output_fs.h"
#include "harness/run.h"

OutputFs::OutputFs(const std::string& mount_point, const std::string& fault) : mount_point_(mount_point) {
  // A file system that ended early must fail the test, not kill it.
  signal(SIGPIPE, SIG_IGN);
  const std::string program = DABFORGE_OUTPUT_FS;
  if (program.empty()) {
    why_not_ = "the test file system was not built (on Debian: apt-get install libfuse3-dev fuse3)";
    return;
  }
  if (access("/dev/fuse", R_OK | W_OK) != 0) {
    why_not_ = "no /dev/fuse here";
    return;
  }
  why_not_ = private_mount_namespace();
  if (!why_not_.empty()) return;
  int to[2], from[2];
  // The mount point must not exist yet, or mkdir fails. O_CLOEXEC keeps these pipe ends out of
  // executed programs; the copies dup2 makes below do not carry the flag.
  if (mkdir(mount_point.c_str(), 0755) != 0 || pipe2(to, O_CLOEXEC) != 0 || pipe2(from, O_CLOEXEC) != 0) {
    why_not_ = "cannot make the mount point or the pipes";
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    dup2(to[0], STDIN_FILENO);
    dup2(from[1], STDOUT_FILENO);
    Start how;
    become({program, mount_point, fault}, "/", how);
  }
  close(to[0]);
  close(from[1]);
  to_fs_ = to[1];
  from_fs_ = from[0];
  if (pid_ < 0 || !line_is("ready\n")) why_not_ = "the test file system cannot be mounted here";
}

OutputFs::~OutputFs() {
  if (pid_ > 0) {
    umount2(mount_point_.c_str(), MNT_DETACH);
    if (to_fs_ >= 0) close(to_fs_);  // a write still held goes on
    if (!ends_in_time(pid_)) kill(pid_, SIGKILL);
    // ends_in_time() leaves the child unreaped, so this wait collects it.
    wait_for(pid_);
  }
  if (from_fs_ >= 0) close(from_fs_);
}

// Takes one byte at a time and no more than expected holds, so a later line stays in the pipe. The
// deadline is for each byte, not the whole line.
bool OutputFs::line_is(const std::string& expected) {
  std::string line;
  while (line.size() < expected.size()) {
    struct pollfd ready = {from_fs_, POLLIN, 0};
    const int polled = poll(&ready, 1, 10000);  // the harness's deadline
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return false;
    char byte;
    if (read(from_fs_, &byte, 1) != 1) return false;
    line += byte;
  }
  return line == expected;
}

bool OutputFs::write_is_held() { return line_is("writing\n"); }

void OutputFs::release_write() {
  const char byte = 'g';
  const ssize_t wrote = write(to_fs_, &byte, 1);
  static_cast<void>(wrote);
}
