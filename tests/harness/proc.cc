/*
 * Answers questions about a live process by reading its /proc entries afresh on each call. No
 * answer is kept, so each one describes a past moment and suits a caller that polls. Text files
 * are read whole through read_file and parsed by word or by line prefix, while executables and
 * open files are compared by device and inode, not by name. command_of joins the two ways: it
 * finds children by their parent pid, then compares the programs they run.
 */
#include "harness/proc.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "harness/folders.h"

char state_of(int pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  // The program name stands in parentheses and may itself hold spaces or parentheses, so the last
  // ')' is the one that ends it. In "7 (a) b) S 1" that is index 7, and the state letter is at
  // index 9.
  const std::size_t name_end = stat.rfind(')');
  return name_end == std::string::npos || name_end + 2 >= stat.size() ? 0 : stat[name_end + 2];
}

bool stopped(int pid) {
  const char state = state_of(pid);
  return state == 'T' || state == 't';
}

std::vector<long> syscall_of(int pid) {
  std::istringstream in(read_file("/proc/" + std::to_string(pid) + "/syscall"));
  std::vector<long> numbers;
  std::string word;
  // An empty read gives no first word; it ends up as an empty list, like "running".
  if (!(in >> word) || word == "running") return numbers;
  // Base 0 takes both spellings the kernel uses: the call number in decimal, the arguments in hex
  // with 0x.
  do numbers.push_back(std::strtol(word.c_str(), nullptr, 0));
  while (in >> word);
  return numbers;
}

bool in_syscall(int pid, long number) {
  const std::vector<long> call = syscall_of(pid);
  return !call.empty() && call[0] == number;
}

// The call number alone would also match a process stopped inside the call; the letter S leaves
// only an interruptible sleep.
bool sleeps_in_syscall(int pid, long number) { return in_syscall(pid, number) && state_of(pid) == 'S'; }

bool has_open(int pid, const std::string& path) {
  // A child not yet past its exec still has the test's own descriptors.
  struct stat test_program, program;
  if (stat("/proc/self/exe", &test_program) != 0 ||
      stat(("/proc/" + std::to_string(pid) + "/exe").c_str(), &program) != 0 ||
      (program.st_dev == test_program.st_dev && program.st_ino == test_program.st_ino))
    return false;
  struct stat wanted;
  if (stat(path.c_str(), &wanted) != 0) return false;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* listing = opendir(fds.c_str());
  if (listing == nullptr) return false;
  bool found = false;
  while (const dirent* entry = readdir(listing)) {
    struct stat st;
    // stat follows the descriptor's link to the open file itself, so another spelling of path or a
    // hard link matches too. The dot test skips "." and "..".
    if (entry->d_name[0] != '.' && stat((fds + "/" + entry->d_name).c_str(), &st) == 0 &&
        st.st_dev == wanted.st_dev && st.st_ino == wanted.st_ino)
      found = true;
  }
  closedir(listing);
  return found;
}

std::set<int> threads_of(int pid) {
  std::set<int> threads;
  DIR* tasks = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
  if (tasks == nullptr) return threads;
  // atoi gives 0 for "." and "..", which are no thread ids.
  while (const dirent* entry = readdir(tasks))
    if (std::atoi(entry->d_name) > 0) threads.insert(std::atoi(entry->d_name));
  closedir(tasks);
  return threads;
}

bool signal_held_back(int pid, int signal) {
  std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
  bool pending = false, blocked = false;
  for (std::string line; std::getline(status, line);) {
    // ShdPnd holds signals sent to the whole process, SigPnd those sent to the one thread; either
    // counts as pending.
    const bool is_pending = line.rfind("ShdPnd:", 0) == 0 || line.rfind("SigPnd:", 0) == 0;
    const bool is_blocked = line.rfind("SigBlk:", 0) == 0;
    if (!is_pending && !is_blocked) continue;
    // The three labels are seven characters long, and a hex mask follows, with signal n at bit n -
    // 1. SIGTERM is 15, so 0000000000004000 shifted right by 14 leaves 1.
    const bool set = (std::strtoull(line.c_str() + 7, nullptr, 16) >> (signal - 1)) & 1;
    if (is_pending) pending = pending || set;
    if (is_blocked) blocked = set;
  }
  return pending && blocked;
}

bool holds_a_lock(int pid) {
  // "1: FLOCK  ADVISORY  WRITE 1987 00:2c:4 0 EOF": the fifth word is the holder.
  std::istringstream locks(read_file("/proc/locks"));
  for (std::string line; std::getline(locks, line);) {
    std::istringstream words(line);
    std::string number, kind, mode, access, holder;
    // A waiter's line has "->" as its second word, which moves the mode into fifth place: the
    // comparison is then with "WRITE", not a pid, and only holders match.
    if (words >> number >> kind >> mode >> access >> holder && holder == std::to_string(pid)) return true;
  }
  return false;
}

namespace {

// The parent's pid of the process, or -1 when it cannot be read.
int parent_of(const std::string& pid) {
  std::istringstream status(read_file("/proc/" + pid + "/status"));
  for (std::string line; std::getline(status, line);)
    if (line.rfind("PPid:", 0) == 0) return std::atoi(line.c_str() + 5);
  return -1;
}

// The file the process runs; false when it is gone.
bool program_of(const std::string& pid, struct stat* program) {
  return stat(("/proc/" + pid + "/exe").c_str(), program) == 0;
}

}  // namespace

int command_of(int wrapper) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return -1;
  int command = -1;
  while (const dirent* entry = readdir(proc)) {
    const std::string pid = entry->d_name;
    // Entries of /proc that are not processes give 0 here. A process that ended since the listing
    // has parent -1 and is passed over.
    if (std::atoi(pid.c_str()) <= 0 || parent_of(pid) != wrapper) continue;
    // The wrapper's program looked at only once it has a child, so after
    // its own exec: before it, it still ran the test's program.
    struct stat program, wrapper_program;
    // A child between its fork and its exec still runs the wrapper's program, so it is skipped and
    // may be found by a later call.
    if (!program_of(pid, &program) || !program_of(std::to_string(wrapper), &wrapper_program) ||
        (program.st_dev == wrapper_program.st_dev && program.st_ino == wrapper_program.st_ino))
      continue;
    command = std::atoi(pid.c_str());
    break;
  }
  closedir(proc);
  return command;
}
