// A small FUSE file system for the tests, holding its files in memory in one
// folder, whose faults are the ones no other tool can make real:
//   output_fs MOUNTPOINT failing-close  the close of a file that was opened
//                                       for appending and written fails (EIO),
//                                       as on a network file system whose
//                                       server refuses the data at the close;
//   output_fs MOUNTPOINT held-write     a write through a run's output (a
//                                       file opened for writing and not cut:
//                                       appended to, or written at its end
//                                       as wine does) takes half its
//                                       bytes, then the next one
//                                       says "writing" on standard output and
//                                       waits for a byte on standard input
//                                       before it goes on; interrupted
//                                       meanwhile (the writer was sent a
//                                       signal it does not block), it fails
//                                       at once with EINTR, and the write
//                                       that tries again is held the same
//                                       way.
// Its files may have a second name (a hard link), and belong to whoever
// made them. It says "ready" on standard output once mounted, and ends
// when unmounted.
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <fcntl.h>
#include <stdio.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {

enum class Fault { kFailingClose, kHeldWrite };
Fault g_fault;
std::mutex g_files_lock;
// A file's bytes and its owner, who made it: a run made as another user
// (nobody) owns its files, as on any file system, which the kernel's guard
// on hard links asks of whoever links one.
struct File {
  std::string bytes;
  uid_t owner;
  gid_t group;
};
std::map<std::string, std::shared_ptr<File>> g_files;  // "/name" -> the file; two names for a hard link

struct Handle {
  bool appending;
  // Opened for writing and not cut: a run's output, appended to as the
  // tool does on Linux, or written at its end as wine does for a Windows
  // run (the test's own writes of a file's first bytes cut it).
  bool kept;
  int writes = 0;
  int held_at = 2;  // the write that is held
};

Handle* handle_of(fuse_file_info* fi) { return reinterpret_cast<Handle*>(fi->fh); }

void say(const char* line) {
  const ssize_t wrote = write(STDOUT_FILENO, line, std::strlen(line));
  static_cast<void>(wrote);
}

void* init(fuse_conn_info*, fuse_config* config) {
  config->direct_io = 1;   // every write reaches the file system as it is made
  config->hard_remove = 1; // an open file removed is removed, not hidden under another name
  config->attr_timeout = 0;
  config->entry_timeout = 0;
  config->negative_timeout = 0;
  say("ready\n");
  return nullptr;
}

int get_attributes(const char* path, struct stat* st, fuse_file_info*) {
  std::memset(st, 0, sizeof *st);
  if (std::strcmp(path, "/") == 0) {
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
    return 0;
  }
  std::lock_guard<std::mutex> hold(g_files_lock);
  const auto file = g_files.find(path);
  if (file == g_files.end()) return -ENOENT;
  st->st_mode = S_IFREG | 0644;
  st->st_nlink = static_cast<nlink_t>(file->second.use_count());
  st->st_size = static_cast<off_t>(file->second->bytes.size());
  st->st_uid = file->second->owner;
  st->st_gid = file->second->group;
  return 0;
}

int read_folder(const char* path, void* entries, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
  if (std::strcmp(path, "/") != 0) return -ENOTDIR;
  fill(entries, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  fill(entries, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  std::lock_guard<std::mutex> hold(g_files_lock);
  for (const auto& file : g_files) fill(entries, file.first.c_str() + 1, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  return 0;
}

int open_handle(fuse_file_info* fi) {
  const bool writing = (fi->flags & O_ACCMODE) != O_RDONLY;
  fi->fh = reinterpret_cast<uint64_t>(
      new Handle{(fi->flags & O_APPEND) != 0, writing && ((fi->flags & O_APPEND) != 0 || (fi->flags & O_TRUNC) == 0)});
  return 0;
}

int create(const char* path, mode_t, fuse_file_info* fi) {
  {
    std::lock_guard<std::mutex> hold(g_files_lock);
    if (g_files.count(path) != 0 && (fi->flags & O_EXCL) != 0) return -EEXIST;
    std::shared_ptr<File>& file = g_files[path];
    if (!file) file = std::make_shared<File>(File{"", fuse_get_context()->uid, fuse_get_context()->gid});
  }
  return open_handle(fi);
}

int open_file(const char* path, fuse_file_info* fi) {
  {
    std::lock_guard<std::mutex> hold(g_files_lock);
    const auto file = g_files.find(path);
    if (file == g_files.end()) return -ENOENT;
    if ((fi->flags & O_TRUNC) != 0) file->second->bytes.clear();
  }
  return open_handle(fi);
}

int read_file(const char* path, char* bytes, size_t size, off_t at, fuse_file_info*) {
  std::lock_guard<std::mutex> hold(g_files_lock);
  const auto file = g_files.find(path);
  if (file == g_files.end()) return -ENOENT;
  const std::string& held = file->second->bytes;
  if (static_cast<size_t>(at) >= held.size()) return 0;
  const size_t got = std::min(size, held.size() - static_cast<size_t>(at));
  std::memcpy(bytes, held.data() + at, got);
  return static_cast<int>(got);
}

// The second write of a run's output handle waits for the test's word, or
// for an interrupt of the request, which the kernel sends and another
// thread of ours takes in: it is looked for every millisecond.
bool held_until_released() {
  say("writing\n");
  for (;;) {
    if (fuse_interrupted() != 0) return false;
    struct pollfd word = {STDIN_FILENO, POLLIN, 0};
    if (poll(&word, 1, 1) == 1) break;  // a poll cut short by the interrupt's own signal is seen above
  }
  char byte;
  while (read(STDIN_FILENO, &byte, 1) < 0 && errno == EINTR) {
  }
  return true;
}

int write_file(const char* path, const char* bytes, size_t size, off_t at, fuse_file_info* fi) {
  Handle* handle = handle_of(fi);
  ++handle->writes;
  if (g_fault == Fault::kHeldWrite && handle->kept) {
    if (handle->writes == 1 && size > 1) {
      size /= 2;
    } else if (handle->writes == handle->held_at && !held_until_released()) {
      handle->held_at = handle->writes + 1;  // a writer that tries again is held again
      return -EINTR;
    }
  }
  std::lock_guard<std::mutex> hold(g_files_lock);
  const auto file = g_files.find(path);
  if (file == g_files.end()) return -ENOENT;
  std::string& held = file->second->bytes;
  if (held.size() < static_cast<size_t>(at) + size) held.resize(static_cast<size_t>(at) + size);
  held.replace(static_cast<size_t>(at), size, bytes, size);
  return static_cast<int>(size);
}

int truncate(const char* path, off_t size, fuse_file_info*) {
  std::lock_guard<std::mutex> hold(g_files_lock);
  const auto file = g_files.find(path);
  if (file == g_files.end()) return -ENOENT;
  file->second->bytes.resize(static_cast<size_t>(size));
  return 0;
}

int remove_file(const char* path) {
  std::lock_guard<std::mutex> hold(g_files_lock);
  return g_files.erase(path) == 1 ? 0 : -ENOENT;
}

// A new output is named so, and never over another file.
int rename_file(const char* from, const char* to, unsigned int flags) {
  if ((flags & ~static_cast<unsigned int>(RENAME_NOREPLACE)) != 0) return -EINVAL;
  std::lock_guard<std::mutex> hold(g_files_lock);
  const auto file = g_files.find(from);
  if (file == g_files.end()) return -ENOENT;
  if ((flags & RENAME_NOREPLACE) != 0 && g_files.count(to) != 0) return -EEXIST;
  std::shared_ptr<File> moved = std::move(file->second);
  g_files.erase(file);
  g_files[to] = std::move(moved);
  return 0;
}

// A second name for the file, as a Windows run names a new output.
int link_file(const char* from, const char* to) {
  std::lock_guard<std::mutex> hold(g_files_lock);
  const auto file = g_files.find(from);
  if (file == g_files.end()) return -ENOENT;
  if (g_files.count(to) != 0) return -EEXIST;
  const std::shared_ptr<File> same = file->second;
  g_files[to] = same;
  return 0;
}

// Called at every close of a descriptor of the file.
int flush(const char*, fuse_file_info* fi) {
  const Handle* handle = handle_of(fi);
  return g_fault == Fault::kFailingClose && handle->appending && handle->writes > 0 ? -EIO : 0;
}

int release(const char*, fuse_file_info* fi) {
  delete handle_of(fi);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[2], "failing-close") != 0 && std::strcmp(argv[2], "held-write") != 0)) {
    std::fprintf(stderr, "usage: output_fs MOUNTPOINT failing-close|held-write\n");
    return 2;
  }
  g_fault = std::strcmp(argv[2], "failing-close") == 0 ? Fault::kFailingClose : Fault::kHeldWrite;
  fuse_operations operations = {};
  operations.init = init;
  operations.getattr = get_attributes;
  operations.readdir = read_folder;
  operations.create = create;
  operations.open = open_file;
  operations.read = read_file;
  operations.write = write_file;
  operations.truncate = truncate;
  operations.unlink = remove_file;
  operations.rename = rename_file;
  operations.link = link_file;
  operations.flush = flush;
  operations.release = release;
  // In the foreground, and with a thread for each request, so that an
  // interrupt reaches the file system while a write is held; open to every
  // user, so that a run made as another (a Windows run under wine as nobody)
  // reaches it too.
  char* fuse_argv[] = {argv[0], const_cast<char*>("-f"), const_cast<char*>("-o"),
                       const_cast<char*>("max_threads=8,allow_other"), argv[1], nullptr};
  return fuse_main(5, fuse_argv, &operations, nullptr);
}
