#include "harness/folders.h"

#include <fcntl.h>
#include <ftw.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "harness/strace.h"

std::string make_temp_dir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/dabforge_e2e_XXXXXX";
  if (mkdtemp(&pattern[0]) == nullptr) return "";
  return pattern;
}

namespace {
int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }
}  // namespace

void remove_tree(const std::string& dir) {
  if (!dir.empty()) nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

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

bool file_exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

long file_length_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

std::string real_path(const std::string& name) {
  char* resolved = realpath(name.c_str(), nullptr);
  const std::string result = resolved ? resolved : name;
  std::free(resolved);
  return result;
}

namespace {

bool write_whole(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool wrote = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return wrote;
}

// A fresh mount namespace whose mounts reach no other. Where / is no mount
// point (a chroot), its propagation cannot be changed, and the copy of the
// mount it lies on may still share mounts with the system's: a user
// namespace of its own on top, mapping this user to itself, turns every
// mount the namespace copied into one that receives but never sends.
std::string enter_private_mount_namespace() {
  if (unshare(CLONE_NEWNS) != 0) return "no mount namespace can be had here";
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) return "";
  const std::string uid = std::to_string(geteuid()), gid = std::to_string(getegid());
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !write_whole("/proc/self/setgroups", "deny") ||
      !write_whole("/proc/self/uid_map", uid + " " + uid + " 1") ||
      !write_whole("/proc/self/gid_map", gid + " " + gid + " 1"))
    return "/ is no mount point, and no user namespace can be had to keep the mounts apart";
  return "";
}

// unshare(1) makes / private, which fails where / is no mount point; there
// it is run with a user namespace of its own instead (see above).
const std::vector<std::string>& unshare_command() {
  static const std::vector<std::string> command = [] {
    if (std::system("unshare -m true >/dev/null 2>&1") == 0) return std::vector<std::string>{"unshare", "-m"};
    if (std::system("unshare -m -U --map-root-user --propagation unchanged true >/dev/null 2>&1") == 0)
      return std::vector<std::string>{"unshare", "-m", "-U", "--map-root-user", "--propagation", "unchanged"};
    return std::vector<std::string>{};
  }();
  return command;
}

}  // namespace

std::string private_mount_namespace() {
  static const std::string why_not = enter_private_mount_namespace();
  return why_not;
}

bool mount_tmpfs(const std::string& at, const std::string& size) {
  if (!private_mount_namespace().empty()) return false;
  if (mkdir(at.c_str(), 0755) != 0) return false;
  return mount("tmpfs", at.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
}

void unmount(const std::string& at) { umount2(at.c_str(), MNT_DETACH); }

int in_mount_namespace(const std::string& script, const std::string& dir, const std::string& program) {
  std::vector<std::string> command = unshare_command();
  if (command.empty()) return 77;
  command.insert(command.end(), {"/bin/sh", "-c", script, "sh"});
  const std::vector<std::string> tool = tool_command(program, {});
  command.insert(command.end(), tool.begin(), tool.end());
  return run_command(command, dir).status;
}

bool LockHolder::hold(const std::string& path) {
  release();
  fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) != 0) release();
  return fd_ >= 0;
}

void LockHolder::release() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void TableFolderTest::SetUp() {
  dir_ = make_temp_dir();
  ASSERT_FALSE(dir_.empty());
}

void TableFolderTest::TearDown() {
  lock_.release();
  for (const std::string& at : mounts_) unmount(at);
  for (const auto& table : tables_) EXPECT_EQ(read_file(path(table.first)), table.second) << table.first;
  remove_tree(dir_);
}

void TableFolderTest::add_table(const std::string& name, const std::string& bytes) {
  write_file(path(name), bytes);
  tables_.push_back({name, bytes});
}

void TableFolderTest::add_customer(const std::string& name, std::uint8_t version) {
  TableLayout layout;
  layout.version = version;
  layout.fields = customer_fields();
  add_table(name, make_table(layout));
}

void TableFolderTest::add_fields(const std::string& name, int count) {
  TableLayout layout;
  layout.fields = numbered_fields(count);
  add_table(name, make_table(layout));
}

std::string TableFolderTest::fragment_of(const std::string& table) {
  const std::string reference = "reference-" + table + ".prg";
  EXPECT_EQ(run({table, reference}).status, 0) << table;
  const std::string fragment = read_file(path(reference));
  unlink(path(reference).c_str());
  return fragment;
}

RunResult TableFolderTest::run(const std::vector<std::string>& args, long file_size_limit) {
  return run_program(DABFORGE_BINARY, args, dir_, file_size_limit);
}

RunResult TableFolderTest::run_wrapped(const std::vector<std::string>& wrapper, const std::vector<std::string>& args,
                                       long file_size_limit) {
  return ::run_wrapped(wrapper, DABFORGE_BINARY, args, dir_, file_size_limit);
}

int TableFolderTest::start(const std::vector<std::string>& wrapper, const std::vector<std::string>& args,
                           long file_size_limit, const std::string& screen, const std::string& errors) {
  Start how;
  how.screen = screen_fd_ >= 0 ? "" : path(screen);
  how.screen_fd = screen_fd_;
  how.errors = path(errors);
  how.own_group = true;
  how.file_size_limit = file_size_limit;
  return start_command(wrapped(wrapper, DABFORGE_BINARY, args), dir_, how);
}

int TableFolderTest::call_number(const std::string& trace_set, const std::vector<std::string>& args,
                                 const std::string& marker) {
  return ::call_number(DABFORGE_BINARY, args, dir_, trace_set, marker);
}

int TableFolderTest::openat_of_output(const std::string& table) {
  const int number = call_number("openat", {table, "probe.prg"}, "\"probe.prg\"");
  unlink(path("probe.prg").c_str());
  return number;
}

bool TableFolderTest::mount_small_disk(const std::string& name, const std::string& size) {
  if (!mount_tmpfs(path(name), size)) return false;
  mounts_.push_back(path(name));
  return true;
}
