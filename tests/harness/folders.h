// Files and folders for the tests: a temporary folder per test with tables
// in it, reading and writing whole files, and mounts made in a private mount
// namespace.
// Never hand a run a system path as output: reach a failing device through a
// link in the folder.
#ifndef DABFORGE_TESTS_HARNESS_FOLDERS_H
#define DABFORGE_TESTS_HARNESS_FOLDERS_H

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "harness/run.h"
#include "table_fixture.h"

// A fresh temporary directory, removed with everything in it by remove_tree.
std::string make_temp_dir();
void remove_tree(const std::string& dir);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);  // without following a final link
long file_length_of(const std::string& path);  // -1 when there is no file
std::string real_path(const std::string& name);  // every link resolved; name itself where it cannot be

// Why this process cannot have a mount namespace of its own whose mounts
// no one else sees; "" once it has one. Entered once, on the first call; the
// children it starts share it. Where / is no mount point (a chroot), only
// where the mount / lies on shares nothing with the system's namespace.
std::string private_mount_namespace();

// Mounts a tmpfs of size bytes (as mount's size= takes it) at the directory
// at, which it makes, in this process's private mount namespace. False where
// there is none or the mount fails.
bool mount_tmpfs(const std::string& at, const std::string& size);
void unmount(const std::string& at);

// Runs the shell script in dir in a private mount namespace of its own, so
// that whatever it mounts goes with it even if the test is killed, with the
// tool's whole command as "$@". Its status; 77 when no namespace can be had
// (the script exits 77 itself when a mount cannot be had).
int in_mount_namespace(const std::string& script, const std::string& dir, const std::string& program);
// Why in_mount_namespace() can have no namespace here; "" when it can.
std::string why_scripts_cannot_mount();

// The customer example without the terminator its header length points
// at: a table the tool reads, which the table check does not refuse as an
// output, so that only the same-file check can.
std::string customer_the_table_check_lets_through();

// Holds the lock on the file at path as another run would, until release().
class LockHolder {
 public:
  LockHolder() = default;
  explicit LockHolder(const std::string& path) { hold(path); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  ~LockHolder() { release(); }
  // False when the file cannot be opened or another holds its lock.
  bool hold(const std::string& path);
  bool held() const { return fd_ >= 0; }
  void release();

 private:
  int fd_ = -1;
};

// A temporary folder with tables in it, for tests that run the built tool.
// Every table added is compared with its first bytes after the test: no run
// may ever change its input.
class TableFolderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  void add_table(const std::string& name, const std::string& bytes);
  // The customer example, with that version byte.
  void add_customer(const std::string& name, std::uint8_t version = 0x03);
  // Adds customer_the_table_check_lets_through().
  void add_customer_the_table_check_lets_through(const std::string& name);
  // A table of count numbered character fields.
  void add_fields(const std::string& name, int count);
  // The fragment one run writes for table on its own, as the reference.
  std::string fragment_of(const std::string& table);

  RunResult run(const std::vector<std::string>& args, long file_size_limit = 0);
  RunResult run_wrapped(const std::vector<std::string>& wrapper, const std::vector<std::string>& args,
                        long file_size_limit = 0);
  // The tool with wrapper before it, not waited for: standard output into
  // the file screen and standard error into errors (in the folder), in a
  // process group of its own so that a stop signal stops it as in a shell.
  int start(const std::vector<std::string>& wrapper, const std::vector<std::string>& args, long file_size_limit = 0,
            const std::string& screen = "screen", const std::string& errors = "errors");
  // As start(), with standard error onto errors_fd instead (a pipe, a terminal).
  int start_with_errors_to(int errors_fd, const std::vector<std::string>& wrapper,
                           const std::vector<std::string>& args) {
    errors_fd_ = errors_fd;
    const int pid = start(wrapper, args);
    errors_fd_ = -1;
    return pid;
  }
  // The lock of the file at name is free: nobody, a stopped run included, holds it.
  bool lock_is_free(const std::string& name) {
    LockHolder probe;
    return probe.hold(path(name));
  }
  // Which call of trace_set the line with marker is, in a probe run of args.
  int call_number(const std::string& trace_set, const std::vector<std::string>& args, const std::string& marker);
  // Which openat of a run on table makes its new output, or opens its
  // existing one (1 for the first).
  int openat_of_new_output(const std::string& table);
  int openat_of_existing_output(const std::string& table);
  // The private names of new outputs left in the folder (in the test's
  // folder when folder is "."): none, whatever a run met.
  std::vector<std::string> private_names_left(const std::string& folder = ".") const;
  // Permission bits do not bind root, so as root the runs of
  // run_unprivileged() are made as nobody, from a copy of the tool in the
  // folder (the build may sit where nobody cannot go, a clone under /root);
  // anyone else makes them as themselves (under wine, as nobody in a wine
  // prefix of nobody's own: unprivileged_user()). Why that cannot be had; ""
  // once it can.
  std::string as_unprivileged_user();
  RunResult run_unprivileged(const std::vector<std::string>& args, long file_size_limit = 0);
  // As start() with no wrapper, for a run of run_unprivileged().
  int start_unprivileged(const std::vector<std::string>& args);
  // Holds the lock on the file at name, as another run would, until release().
  void hold_lock(const std::string& name) { ASSERT_TRUE(lock_.hold(path(name))) << "cannot lock " << name; }
  void release() { lock_.release(); }
  // A tmpfs of size bytes at name in the folder, taken down after the test;
  // false where it cannot be mounted.
  bool mount_small_disk(const std::string& name, const std::string& size);

  std::string dir_;
  std::vector<std::pair<std::string, std::string>> tables_;
  std::vector<std::string> mounts_;
  std::vector<int> started_;  // by start(); ended after the test if still there
  LockHolder lock_;
  std::vector<std::string> unprivileged_;  // the command before the arguments; empty: as oneself
  int screen_fd_ = -1;  // when set, the next start() writes its screen there
  int errors_fd_ = -1;  // and its errors there
};

// The tests of signals, FIFOs, terminals and mounts of a POSIX system:
// skipped under wine.
class PosixTableFolderTest : public TableFolderTest {
 protected:
  void SetUp() override {
    if (tool_runs_under_wine()) GTEST_SKIP() << "signals, FIFOs, terminals and mounts of a POSIX system";
    TableFolderTest::SetUp();
  }
};

// A pseudo-terminal in raw mode, so that what is written to *slave reaches
// *master byte for byte. False if none can be had.
bool open_raw_terminal(int* master, int* slave);

// A pipe of one page that nobody reads, and an output name so long that the
// waiting line naming it cannot go into the pipe whole: a standard error
// that the line's start fills.
struct FullErrorPipe {
  int read_end = -1;
  int write_end = -1;
  std::size_t room = 0;  // bytes the pipe holds
  std::string name;      // the output's name, "./" repeated before out.prg
};
// False if no such pipe can be had.
bool open_full_error_pipe(FullErrorPipe* pipe);
// The pipe holds all it can: the run has begun to say that it waits.
bool error_pipe_is_full(const FullErrorPipe& pipe);

#endif
