// The output as a run holds it, through dabforge.exe under wine: runs on one
// output take turns under its lock, Ctrl+C is held back while the output is
// open, and a run started with no standard handles at all writes its
// fragment alone. A small Windows program (tests/windows_helper.cc) holds the
// lock as another run would, or starts the run without handles; wine turns a
// SIGINT into the Ctrl+C a console sends. Skipped against the Linux tool.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "table_folder.h"

namespace {

// Windows ends a run on Ctrl+C with STATUS_CONTROL_C_EXIT, 0xC000013A; wine
// passes its low byte on as the exit status.
constexpr int kControlCExit = 0x3A;

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The process has the file at path open: wine keeps a descriptor for each
// file a program has read or written.
bool has_open(int pid, const std::string& path) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = opendir(fds.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (const dirent* entry = readdir(dir)) {
    char target[PATH_MAX];
    const ssize_t length = readlink((fds + "/" + entry->d_name).c_str(), target, sizeof target);
    if (length > 0 && path.compare(0, std::string::npos, target, static_cast<std::size_t>(length)) == 0) found = true;
  }
  closedir(dir);
  return found;
}

bool still_running(int pid) { return !has_exited(pid); }

std::string link_of(const std::string& path) {
  char target[PATH_MAX];
  const ssize_t length = readlink(path.c_str(), target, sizeof target);
  return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : "";
}

std::vector<std::string> words_in(const std::string& path) {
  std::istringstream in(read_file(path));
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The threads of the process, by their ids.
std::vector<std::string> threads_of(int pid) {
  std::vector<std::string> threads;
  DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
  if (dir == nullptr) return threads;
  while (const dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.') threads.push_back(entry->d_name);
  closedir(dir);
  return threads;
}

// Under wine a thread that waits on a Windows object (a lock, an event)
// sleeps reading the pipe wine gave it for waits, whose two ends the process
// holds; a call into wine's server reads instead a pipe whose other end only
// the server holds. True when every thread of the process so waits.
bool waits_on_windows_objects(int pid) {
  const std::string process = "/proc/" + std::to_string(pid);
  const std::vector<std::string> threads = threads_of(pid);
  if (threads.empty()) return false;
  for (const std::string& thread : threads) {
    const std::string task = process + "/task/" + thread;
    const std::vector<std::string> call = words_in(task + "/syscall");
    const std::string stat = read_file(task + "/stat");
    const std::size_t name_end = stat.rfind(')');
    if (call.size() < 2 || call[0] != std::to_string(SYS_read) || name_end == std::string::npos ||
        stat.compare(name_end, 3, ") S") != 0)
      return false;
    const std::string pipe = link_of(process + "/fd/" + std::to_string(std::stol(call[1], nullptr, 16)));
    if (pipe.rfind("pipe:", 0) != 0) return false;
    int ends = 0;
    DIR* fds = opendir((process + "/fd").c_str());
    if (fds == nullptr) return false;
    while (const dirent* entry = readdir(fds))
      if (link_of(process + "/fd/" + entry->d_name) == pipe) ++ends;
    closedir(fds);
    if (ends < 2) return false;
  }
  return true;
}

// The signal is neither pending for the process nor for its first thread:
// it has been taken, and its handler has run or runs.
bool signal_taken(int pid, int signal) {
  std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
  const unsigned long long bit = 1ull << (signal - 1);
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigPnd:", 0) != 0 && line.rfind("ShdPnd:", 0) != 0) continue;
    if (std::stoull(line.substr(7), nullptr, 16) & bit) return false;
  }
  return true;
}

class WindowsHeldOutput : public TableFolderTest {
 protected:
  void SetUp() override {
    if (!tool_runs_under_wine()) GTEST_SKIP() << "needs the Windows build under wine";
    helper_ = environment("DABFORGE_E2E_WINDOWS_HELPER");
    ASSERT_FALSE(helper_.empty()) << "DABFORGE_E2E_WINDOWS_HELPER names the helper .exe (.ci/windows.sh sets it)";
    TableFolderTest::SetUp();
  }

  // Whatever a test ends with, the holder lets go and is waited for.
  void TearDown() override {
    if (holder_ > 0) {
      write_file(path("release"), "");
      wait_for(holder_);
    }
    TableFolderTest::TearDown();
  }

  // Locks all of the output until release() (tests/windows_helper.cc).
  void hold(const std::string& output) {
    unlink(path("release").c_str());
    unlink(path("holder.screen").c_str());
    holder_ = start_command({"wine", helper_, "hold", output, "release"}, dir_, path("holder.screen"));
    ASSERT_TRUE(wait_until([&] { return read_file(path("holder.screen")) == "locked\n"; }));
  }

  int release() {
    write_file(path("release"), "");
    const int status = wait_for(holder_);
    holder_ = -1;
    return status;
  }

  std::string fragment_of(const std::string& table) {
    EXPECT_EQ(run({table, "reference.prg"}).status, 0) << table;
    const std::string fragment = read_file(path("reference.prg"));
    unlink(path("reference.prg").c_str());
    return fragment;
  }

  std::string helper_;
  int holder_ = -1;
};

// Another holder of the lock keeps the run waiting with its output open;
// a Ctrl+C meanwhile ends the run only once its fragment is in.
TEST_F(WindowsHeldOutput, ARunWaitsForTheLockAndHoldsCtrlCUntilItsFragmentIsWritten) {
  add_customer("CUSTOMER.DBF");
  const std::string fragment = fragment_of("CUSTOMER.DBF");
  const std::string before = "procedure main\n";
  for (const bool interrupted : {false, true}) {
    SCOPED_TRACE(interrupted ? "Ctrl+C while it waits" : "left to wait");
    write_file(path("out.prg"), before);
    ASSERT_NO_FATAL_FAILURE(hold("out.prg"));
    const int run = start_wrapped({}, DABFORGE_BINARY, {"CUSTOMER.DBF", "out.prg"}, dir_, path("screen"));
    // The table is read just before the output is opened and Ctrl+C held;
    // then the run waits for the lock, before wine has handed it a
    // descriptor of the output for a write (a write into the range another
    // holds would wait too).
    EXPECT_TRUE(wait_until([&] {
      return has_open(run, path("CUSTOMER.DBF")) && !has_open(run, path("out.prg")) && waits_on_windows_objects(run);
    })) << "the run did not wait for the lock";
    EXPECT_TRUE(still_running(run)) << "the run did not wait for the lock";
    EXPECT_EQ(read_file(path("out.prg")), before);
    if (interrupted) {
      kill(run, SIGINT);
      // Wine's handler starts a thread for the Ctrl+C, which runs the run's
      // handlers and ends, or ends the run. Once the signal is taken and the
      // run waits with no thread but its own, the Ctrl+C has been dealt with.
      EXPECT_TRUE(wait_until([&] {
        return !still_running(run) ||
               (signal_taken(run, SIGINT) && threads_of(run).size() == 1 && waits_on_windows_objects(run));
      }));
      EXPECT_TRUE(still_running(run)) << "Ctrl+C ended the run while it held its output";
    }
    EXPECT_EQ(release(), 0);
    EXPECT_EQ(wait_for(run), interrupted ? kControlCExit : 0);
    EXPECT_EQ(read_file(path("screen")),
              interrupted ? "" : std::string(kCustomerSummary) + "Output appended to out.prg\n" + kBannerText + "  \n\a");
    EXPECT_EQ(read_file(path("out.prg")), before + fragment);
  }
}

// A process started without a console may have no standard handles at all;
// the run still writes its fragment alone, or leaves everything as it was.
// The usage and the version, with nowhere to show them, still succeed.
TEST_F(WindowsHeldOutput, RunsWithNoStandardHandlesTouchOnlyTheirOutput) {
  add_customer("x.dbf");
  add_customer("t.dbf");
  const std::string fragment = fragment_of("t.dbf");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* before;  // what out.prg holds before the run; nullptr for no file
    long file_size_limit;
    int status;
    bool written;  // out.prg then holds the fragment
  };
  const Case cases[] = {
      {"the input by another spelling", {"x.dbf", ".\\x.dbf"}, nullptr, 0, 1, false},
      {"a write over the file-size limit", {"t.dbf", "out.prg"}, "", 600, 1, false},
      {"a run that succeeds", {"t.dbf", "out.prg"}, nullptr, 0, 0, true},
      {"--help", {"--help"}, nullptr, 0, 0, false},
      {"--version", {"--version"}, nullptr, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(path("out.prg").c_str());
    if (c.before != nullptr) write_file(path("out.prg"), c.before);
    std::vector<std::string> command = {"wine", helper_, "bare", windows_spelling(tool_binary(DABFORGE_BINARY))};
    command.insert(command.end(), c.args.begin(), c.args.end());
    const RunResult r = run_command(command, dir_, c.file_size_limit);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.output, "");
    if (c.written) {
      EXPECT_EQ(read_file(path("out.prg")), fragment);
    } else if (c.before != nullptr) {
      EXPECT_EQ(read_file(path("out.prg")), c.before);
    } else {
      EXPECT_FALSE(file_exists(path("out.prg")));
    }
  }
  // x.dbf is compared with its bytes when the test ends.
}

}  // namespace
