/*
 * Gives tests a scratch folder, whole-file reads and writes, locks, terminals, pipes and small
 * disks, and runs the tool among them. The fixture makes its folder in SetUp and notes the bytes
 * of each table it adds, each process it starts and each disk it mounts; TearDown works through
 * those notes and then deletes the folder. Mounting first moves the test process into a mount
 * namespace of its own, while shell scripts get theirs from unshare(1). Functions that may be
 * impossible on a machine return the reason as text, with "" meaning success.
 */
#include "harness/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <pty.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "harness/strace.h"

// mkdtemp() writes the chosen name over the six X's, so the pattern has to be a writable string. A
// TMPDIR that is set but empty counts as unset. Returns "" on failure, which remove_tree()
// ignores.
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
  // FTW_DEPTH visits a folder after its contents, since remove() deletes only empty folders.
  // FTW_PHYS keeps the walk from following symbolic links, so a link goes and its target stays.
  if (!dir.empty()) nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

// A file that cannot be opened reads as "", the same as an empty one. Reading to the end instead
// of asking for the size also makes this work for files under /proc, which report size 0.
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

// lstat() looks at the name itself, so a symbolic link that points nowhere still exists here.
// file_length_of() follows links instead.
bool file_exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

long file_length_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// A name that cannot be resolved comes back unchanged. realpath() allocates its result, which is
// copied before it is freed; freeing null does nothing.
std::string real_path(const std::string& name) {
  char* resolved = realpath(name.c_str(), nullptr);
  const std::string result = resolved ? resolved : name;
  std::free(resolved);
  return result;
}

namespace {

// The mount id of the mount the root directory lies on, as /proc shows it
// for a descriptor of it; "" where it cannot be read.
std::string mount_id_of_root() {
  // O_PATH yields a descriptor without opening the folder for reading, which is enough for its
  // fdinfo entry.
  const int root = open("/", O_PATH | O_CLOEXEC);
  if (root < 0) return "";
  std::istringstream info(read_file("/proc/self/fdinfo/" + std::to_string(root)));
  close(root);
  for (std::string line; std::getline(info, line);)
    if (line.rfind("mnt_id:", 0) == 0) return std::to_string(std::atol(line.c_str() + 7));
  return "";
}

// readlink() adds no terminating zero, so the string is built from the returned size. An
// unreadable link gives "".
std::string link_of(const std::string& path) {
  char target[256];
  const ssize_t size = readlink(path.c_str(), target, sizeof target);
  return size > 0 ? std::string(target, static_cast<std::size_t>(size)) : "";
}

// The line of mountinfo for the mount of that id, as a process of this
// mount namespace outside the chroot sees it; "" when none shows it.
std::string mountinfo_line_outside(const std::string& id) {
  // The link's text identifies the namespace, so two processes with equal text share one.
  // Processes in another namespace are skipped, because their mount ids describe other mounts.
  const std::string own_namespace = link_of("/proc/self/ns/mnt");
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return "";
  std::string found;
  while (const dirent* entry = readdir(proc)) {
    // atoi() gives 0 for names such as "self" or "..", leaving only the numbered process folders.
    if (std::atoi(entry->d_name) <= 0) continue;
    const std::string process = std::string("/proc/") + entry->d_name;
    if (link_of(process + "/ns/mnt") != own_namespace) continue;
    std::istringstream mounts(read_file(process + "/mountinfo"));
    // The space after the id is part of the match, so that id 25 does not find the line of mount
    // 251.
    for (std::string line; found.empty() && std::getline(mounts, line);)
      if (line.compare(0, id.size() + 1, id + " ") == 0) found = line;
    if (!found.empty()) break;
  }
  closedir(proc);
  return found;
}

// Where / is no mount point (a chroot), the mount it lies on is out of
// sight and its propagation cannot be changed: a mount made under it in a
// new namespace reaches the namespace it came from if the two share mounts.
// A process outside the chroot sees whether it does; "" when it does not.
// A user namespace would cut them apart, but none can be made in a chroot.
std::string why_mounts_would_reach_out() {
  const std::string id = mount_id_of_root();
  const std::string line = id.empty() ? "" : mountinfo_line_outside(id);
  if (line.empty()) return "/ is no mount point, and the mount it lies on cannot be seen to share nothing";
  // The propagation tags stand before the " - " separator; cutting there keeps a device name or
  // mount option from matching. In "25 1 8:1 / / rw shared:1 - ext4 /dev/sda1 rw" the tag is found
  // and the reason is returned. A "master:" tag alone passes, since such a mount receives mounts
  // but sends none back.
  return line.substr(0, line.find(" - ")).find(" shared:") == std::string::npos
             ? ""
             : "/ is no mount point, and the mount it lies on shares its mounts with the system's";
}

// A fresh mount namespace whose mounts reach no other: every mount made
// private, or, where / is no mount point, every mount in sight, once the
// mount / lies on is known to share nothing.
std::string enter_private_mount_namespace() {
  // Must be asked before unshare(): afterwards this process has a namespace of its own, and no
  // process outside would match it any more.
  const std::string why_not = why_mounts_would_reach_out();
  if (unshare(CLONE_NEWNS) != 0) return "no mount namespace can be had here";
  // Succeeds only where / is a mount point, and then covers the whole tree at once. The reason
  // found above matters only when this fails.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) return "";
  if (!why_not.empty()) return why_not;
  std::istringstream mounts(read_file("/proc/self/mountinfo"));
  for (std::string line; std::getline(mounts, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    // The fifth field is the mount point: "36 35 98:0 /a /b rw" gives "/b".
    fields >> id >> parent >> device >> root >> point;
    if (mount(nullptr, point.c_str(), nullptr, MS_PRIVATE, nullptr) != 0) return "cannot make " + point + " private";
  }
  return "";
}

// unshare(1) makes / private, which fails where / is no mount point; there
// the script makes every mount in sight private itself, as above.
struct ScriptNamespace {
  std::vector<std::string> command;  // empty when none can be had
  std::string why_not;
};

// Probed once and kept for the life of the process. The probes run in child shells, so this
// process's own namespace does not change.
const ScriptNamespace& script_namespace() {
  static const ScriptNamespace chosen = []() -> ScriptNamespace {
    if (std::system("unshare -m true >/dev/null 2>&1") == 0) return {{"unshare", "-m"}, ""};
    // With propagation left alone, unshare(1) does not touch /, so this second probe tells a
    // machine that allows no namespace from one where only / stands in the way.
    if (std::system("unshare -m --propagation unchanged true >/dev/null 2>&1") != 0)
      return {{}, "no mount namespace can be had here"};
    const std::string why_not = why_mounts_would_reach_out();
    if (!why_not.empty()) return {{}, why_not};
    return {{"unshare", "-m", "--propagation", "unchanged"}, ""};
  }();
  return chosen;
}

// The loop reads by redirection and not through a pipe, so exit ends the whole script and not just
// a subshell. Its status 77 is the one in_mount_namespace() returns when there is no namespace at
// all.
const char kEveryMountPrivate[] =
    "while read -r id parent device root point rest; do mount --make-private \"$point\" || exit 77; done"
    " < /proc/self/mountinfo\n";

}  // namespace

// The static runs the move once; later calls repeat the first verdict. The process stays in the
// new namespace, and the children it starts inherit it.
std::string private_mount_namespace() {
  static const std::string why_not = enter_private_mount_namespace();
  return why_not;
}

bool mount_tmpfs(const std::string& at, const std::string& size) {
  // Comes before anything is mounted, so that a disk cannot show up in the system's own mounts.
  if (!private_mount_namespace().empty()) return false;
  if (mkdir(at.c_str(), 0755) != 0) return false;
  return mount("tmpfs", at.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
}

// MNT_DETACH takes the disk out of the tree even while something still uses it, so the folder can
// then be deleted.
void unmount(const std::string& at) { umount2(at.c_str(), MNT_DETACH); }

std::string why_scripts_cannot_mount() { return script_namespace().why_not; }

int in_mount_namespace(const std::string& script, const std::string& dir, const std::string& program) {
  std::vector<std::string> command = script_namespace().command;
  if (command.empty()) return 77;
  // The longer command is the one with propagation unchanged (four words against two), and only
  // there must the script make the mounts private itself.
  const std::string prologue = command.size() > 2 ? kEveryMountPrivate : "";
  // The last "sh" becomes $0, so the tool's command, appended next, is what the script sees as
  // "$@".
  command.insert(command.end(), {"/bin/sh", "-c", prologue + script, "sh"});
  const std::vector<std::string> tool = tool_command(program, {});
  command.insert(command.end(), tool.begin(), tool.end());
  return run_command(command, dir).status;
}

bool LockHolder::hold(const std::string& path) {
  release();
  // Close-on-exec keeps programs started later from inheriting the descriptor, which would hold
  // the lock after release().
  fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // LOCK_NB makes a lock held elsewhere fail at once instead of waiting. release() then sets fd_
  // to -1, which turns the result into false.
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

// The order matters: processes end first, so that none writes during the checks, and disks are
// unmounted before the tree is deleted. Tables are compared after unmounting, so one added with
// add_table() has to lie outside the mounted disks or it reads as "".
void TableFolderTest::TearDown() {
  for (const int pid : started_) end_if_left(pid);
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

std::string customer_the_table_check_lets_through() {
  TableLayout layout;
  layout.fields = customer_fields();
  layout.terminator = false;
  return make_table(layout);
}

void TableFolderTest::add_customer_the_table_check_lets_through(const std::string& name) {
  add_table(name, customer_the_table_check_lets_through());
}

void TableFolderTest::add_fields(const std::string& name, int count) {
  TableLayout layout;
  layout.fields = numbered_fields(count);
  add_table(name, make_table(layout));
}

std::string TableFolderTest::fragment_of(const std::string& table) {
  const std::string reference = "reference-" + table + ".prg";
  const RunResult r = run({table, reference});
  EXPECT_EQ(r.status, 0) << table << "\n" << r.output;
  const std::string fragment = read_file(path(reference));
  unlink(path(reference).c_str());
  return fragment;
}

RunResult TableFolderTest::run(const std::vector<std::string>& args, long file_size_limit) {
  return run_program(DABFORGE_BINARY, args, dir_, file_size_limit);
}

RunResult TableFolderTest::run_wrapped(const std::vector<std::string>& wrapper, const std::vector<std::string>& args,
                                       long file_size_limit) {
  // The leading :: reaches the free function, which the method of the same name would otherwise
  // hide.
  return ::run_wrapped(wrapper, DABFORGE_BINARY, args, dir_, file_size_limit);
}

int TableFolderTest::start(const std::vector<std::string>& wrapper, const std::vector<std::string>& args,
                           long file_size_limit, const std::string& screen, const std::string& errors) {
  Start how;
  // A descriptor set beforehand in screen_fd_ or errors_fd_ takes precedence, and the file name is
  // then left empty.
  how.screen = screen_fd_ >= 0 ? "" : path(screen);
  how.screen_fd = screen_fd_;
  how.errors = errors_fd_ >= 0 ? "" : path(errors);
  how.errors_fd = errors_fd_;
  how.own_group = true;
  how.file_size_limit = file_size_limit;
  const int pid = start_command(wrapped(wrapper, DABFORGE_BINARY, args), dir_, how);
  if (pid > 0) started_.push_back(pid);
  return pid;
}

int TableFolderTest::call_number(const std::string& trace_set, const std::vector<std::string>& args,
                                 const std::string& marker) {
  return ::call_number(DABFORGE_BINARY, args, dir_, trace_set, marker);
}

// Looks first for an unnamed O_TMPFILE open, then for one of a ".dabforge-" name. The output is
// deleted before each trace, because the first run may leave it behind and the second would then
// meet an existing file.
int TableFolderTest::openat_of_new_output(const std::string& table) {
  unlink(path("probe.prg").c_str());
  int number = call_number("openat", {table, "probe.prg"}, "O_TMPFILE");
  unlink(path("probe.prg").c_str());
  if (number < 0) number = call_number("openat", {table, "probe.prg"}, ".dabforge-");
  unlink(path("probe.prg").c_str());
  return number;
}

int TableFolderTest::openat_of_existing_output(const std::string& table) {
  write_file(path("probe.prg"), "");
  // The quotes in the marker match the whole argument as the trace prints it, not a longer path
  // ending in that name.
  const int number = call_number("openat", {table, "probe.prg"}, "\"probe.prg\"");
  unlink(path("probe.prg").c_str());
  return number;
}

// Both prefixes are 10 characters long. A folder that cannot be opened gives an empty list, as
// does one with no such names.
std::vector<std::string> TableFolderTest::private_names_left(const std::string& folder) const {
  std::vector<std::string> left;
  DIR* listing = opendir(path(folder).c_str());
  if (listing == nullptr) return left;
  while (const dirent* entry = readdir(listing))
    if (std::strncmp(entry->d_name, ".dabforge-", 10) == 0 || std::strncmp(entry->d_name, "~dabforge-", 10) == 0)
      left.push_back(entry->d_name);
  closedir(listing);
  return left;
}

namespace {

// True when others may pass through every folder on the way to name and
// through name itself (search it as a folder, or run it as a program).
bool others_may_enter(const std::string& name) {
  // Checks each longer prefix in turn: for "/tmp/x" first "/tmp", then "/tmp/x". The search starts
  // at 1 to step over the leading slash, so name must be absolute.
  for (std::size_t end = name.find('/', 1);; end = name.find('/', end + 1)) {
    struct stat st;
    if (stat(name.substr(0, end).c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
    if (end == std::string::npos) return true;
  }
}

}  // namespace

std::string TableFolderTest::as_unprivileged_user() {
  const Unprivileged user = unprivileged_user();
  if (!user.why_not.empty()) return "no unprivileged user to run as: " + user.why_not;
  if (user.wrapper.empty()) return "";
  // mkdtemp() makes the folder for its owner alone, so it is opened to others first. The resolved
  // path is checked because a link in TMPDIR could lead through other folders.
  if (chmod(dir_.c_str(), 0755) != 0 || !others_may_enter(real_path(dir_)))
    return "nobody cannot reach the test's folder " + dir_ + " (set TMPDIR to a folder others may enter)";
  const std::string copy = path(tool_runs_under_wine() ? "tool/dabforge.exe" : "tool/dabforge");
  mkdir(path("tool").c_str(), 0755);
  write_file(copy, read_file(tool_binary(DABFORGE_BINARY)));
  if (chmod(copy.c_str(), 0755) != 0) return "cannot copy the tool for nobody";
  // Set only once the copy is ready; until then it is empty, and run_unprivileged() and
  // start_unprivileged() run the tool the ordinary way.
  unprivileged_ = user.wrapper;
  const std::vector<std::string> tool = command_running(copy, {});
  unprivileged_.insert(unprivileged_.end(), tool.begin(), tool.end());
  return "";
}

int TableFolderTest::start_unprivileged(const std::vector<std::string>& args) {
  std::vector<std::string> command = unprivileged_.empty() ? tool_command(DABFORGE_BINARY, {}) : unprivileged_;
  command.insert(command.end(), args.begin(), args.end());
  Start how;
  how.screen = path("screen");
  how.errors = path("errors");
  how.own_group = true;
  const int pid = start_command(command, dir_, how);
  if (pid > 0) started_.push_back(pid);
  return pid;
}

RunResult TableFolderTest::run_unprivileged(const std::vector<std::string>& args, long file_size_limit) {
  if (unprivileged_.empty()) return run(args, file_size_limit);
  std::vector<std::string> command = unprivileged_;
  command.insert(command.end(), args.begin(), args.end());
  return run_command(command, dir_, file_size_limit);
}

bool TableFolderTest::mount_small_disk(const std::string& name, const std::string& size) {
  if (!mount_tmpfs(path(name), size)) return false;
  // Noted only after the mount succeeded, so TearDown unmounts nothing that was not mounted here.
  mounts_.push_back(path(name));
  return true;
}

bool open_raw_terminal(int* master, int* slave) {
  if (openpty(master, slave, nullptr, nullptr, nullptr) != 0) return false;
  struct termios raw;
  if (tcgetattr(*slave, &raw) != 0) return false;
  // Raw mode turns off output processing, so a line feed arrives at the master as written and not
  // as carriage return and line feed.
  cfmakeraw(&raw);
  return tcsetattr(*slave, TCSANOW, &raw) == 0;
}

bool open_full_error_pipe(FullErrorPipe* pipe) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  // The kernel may round the capacity up, so the real size is asked for afterwards and kept as
  // room.
  const int room = fcntl(ends[1], F_SETPIPE_SZ, 4096) >= 4096 ? fcntl(ends[1], F_GETPIPE_SZ) : -1;
  if (room < 4096) {
    close(ends[0]);
    close(ends[1]);
    return false;
  }
  pipe->read_end = ends[0];
  pipe->write_end = ends[1];
  pipe->room = static_cast<std::size_t>(room);
  // Repeated "./" lengthens the path while it still means out.prg. With room 4096 the loop stops
  // at 4056 characters and the name ends at 4063, so a message quoting it needs just 33 more bytes
  // to fill the pipe.
  pipe->name.clear();
  while (pipe->name.size() < pipe->room - 40) pipe->name += "./";
  pipe->name += "out.prg";
  return true;
}

bool error_pipe_is_full(const FullErrorPipe& pipe) {
  int queued = 0;
  // FIONREAD counts the unread bytes without taking them, so a writer blocked on the full pipe
  // stays blocked. The sign is checked before the cast to an unsigned type.
  return ioctl(pipe.read_end, FIONREAD, &queued) == 0 && queued >= 0 &&
         static_cast<std::size_t>(queued) >= pipe.room;
}
