// Stopping a run, through the built dabforge: a run waiting for another
// program's lock hears every signal and says that it waits; a signal ends a
// run at once before its first byte and only after its last; a reader that
// goes makes a failing write, not a death; an opening never spins; a rollback
// takes off this run's bytes and nothing else; and no table is appended to,
// whatever file system shows it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "table_folder.h"

namespace {

const char kWaiting[] = ", locked by another program (Ctrl+C to stop)\n";

std::string waiting_line(const std::string& shown) { return "dabforge: waiting for " + shown + kWaiting; }

std::vector<std::string> words_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The system call the process is in: its number and arguments as
// /proc/PID/syscall gives them; empty while it runs in user space.
std::vector<long> syscall_of(int pid) {
  const std::vector<std::string> words = words_of(read_file("/proc/" + std::to_string(pid) + "/syscall"));
  std::vector<long> numbers;
  if (words.empty() || words[0] == "running") return numbers;
  for (const std::string& word : words) numbers.push_back(std::strtol(word.c_str(), nullptr, 0));
  return numbers;
}

bool in_syscall(int pid, long number) {
  const std::vector<long> call = syscall_of(pid);
  return !call.empty() && call[0] == number;
}

// The state letter of /proc/PID/stat: R, S, T (stopped), t (stopped while traced)...
char state_of(int pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

bool stopped(int pid) {
  const char state = state_of(pid);
  return state == 'T' || state == 't';
}

// Ends by signal within ten seconds; SIGKILL otherwise, so a test never hangs.
bool ends_within_ten_seconds(int pid) {
  const bool ended = wait_until([&] { return has_exited(pid); });
  if (!ended) kill(pid, SIGKILL);
  return ended;
}

std::vector<std::string> strace_injecting(const std::string& injection) {
  return under_strace({"-o", "/dev/null", "-e", "inject=" + injection});
}

// strace with its log at log and the injections given (one per system
// call), so that a test can see in the log when a SIGSTOP it injected has
// stopped the run.
std::vector<std::string> strace_logging(const std::string& log, const std::vector<std::string>& injections) {
  std::vector<std::string> options = {"-o", log};
  for (const std::string& injection : injections) {
    options.push_back("-e");
    options.push_back("inject=" + injection);
  }
  return under_strace(options);
}

// The wrapper with the file-size limit put on the tool alone, so that
// strace's own log is not cut by it.
std::vector<std::string> limited(std::vector<std::string> wrapper, long file_size_limit) {
  wrapper.push_back("prlimit");
  wrapper.push_back("--fsize=" + std::to_string(file_size_limit));
  return wrapper;
}

bool stopped_by_sigstop(const std::string& log) {
  return read_file(log).find("--- stopped by SIGSTOP ---") != std::string::npos;
}

// Continues the stopped tool under tracer until the tracer ends: a SIGCONT
// that comes before strace has the run stopped for good is lost.
bool continue_until_ended(int tracer) {
  const int tool = child_of(tracer);
  return tool > 0 && wait_until([&] { return kill(tool, SIGCONT) != 0 || has_exited(tracer); });
}

long file_length_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

class Stopping : public TableFolderTest {
 protected:
  void SetUp() override {
    if (tool_runs_under_wine()) GTEST_SKIP() << "signals, FIFOs and mounts of a POSIX system";
    TableFolderTest::SetUp();
  }
  void TearDown() override {
    if (lock_fd_ >= 0) close(lock_fd_);
    TableFolderTest::TearDown();
  }

  // The run with standard output into screen and standard error into errors
  // (files in the folder), in a process group of its own so that a stop
  // signal stops it as in a shell. Not waited for.
  int start(const std::vector<std::string>& wrapper, const std::vector<std::string>& args, long file_size_limit = 0,
            const std::string& screen = "screen", const std::string& errors = "errors") {
    std::vector<std::string> command = wrapper;
    const std::vector<std::string> tool = tool_command(DABFORGE_BINARY, args);
    command.insert(command.end(), tool.begin(), tool.end());
    const std::string screen_path = path(screen), errors_path = path(errors);
    const pid_t pid = fork();
    if (pid == 0) {
      setpgid(0, 0);
      const int out = screen_fd_ >= 0 ? dup(screen_fd_) : open(screen_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open(errors_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
      if (chdir(dir_.c_str()) != 0) _exit(126);
      if (file_size_limit > 0) {
        struct rlimit limit = {static_cast<rlim_t>(file_size_limit), static_cast<rlim_t>(file_size_limit)};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      std::vector<char*> argv;
      for (std::string& word : command) argv.push_back(&word[0]);
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    return pid;
  }

  // Holds the lock on the file at name, as another run would, until release().
  void hold_lock(const std::string& name) {
    lock_fd_ = open(path(name).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(lock_fd_, 0);
    ASSERT_EQ(flock(lock_fd_, LOCK_EX), 0);
  }
  void release() {
    close(lock_fd_);
    lock_fd_ = -1;
  }

  std::string fragment_of(const std::string& table) {
    const std::string reference = "reference-" + table + ".prg";
    EXPECT_EQ(run({table, reference}).status, 0) << table;
    const std::string fragment = read_file(path(reference));
    unlink(path(reference).c_str());
    return fragment;
  }

  void add_fields(const std::string& name, int count) {
    TableSpec layout;
    layout.fields = numbered_fields(count);
    add_table(name, make_table(layout));
  }

  // Which call of one kind (trace_set, e.g. "openat") the line that contains
  // marker is, counting from 1, in a probe run of args; -1 if none.
  int call_number(const std::string& trace_set, const std::vector<std::string>& args, const std::string& marker) {
    const std::string log = path("probe.log");
    run_wrapped(under_strace({"-o", log, "-e", "trace=" + trace_set}), args);
    std::istringstream lines(read_file(log));
    unlink(log.c_str());
    int count = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("+++", 0) == 0 || line.rfind("---", 0) == 0) continue;
      ++count;
      if (line.find(marker) != std::string::npos) return count;
    }
    return -1;
  }

  int lock_fd_ = -1;
  int screen_fd_ = -1;  // when set, the next start() writes its screen there
};

bool strace_can_run() { return strace_can_trace(); }

// A lock that comes at once says nothing on standard error.
TEST_F(Stopping, ALockHadAtOnceSaysNothing) {
  add_customer("T.DBF");
  const std::string fragment = fragment_of("T.DBF");
  const std::string before = "procedure main\n";
  write_file(path("Out.PRG"), before);
  const int pid = start({}, {"T.DBF", "Out.PRG"});
  EXPECT_EQ(wait_for(pid), 0);
  EXPECT_EQ(read_file(path("errors")), "");
  EXPECT_EQ(read_file(path("Out.PRG")), before + fragment);
}

// A run waiting for the lock says so on standard error once, after about a
// second, and leaves standard output as it is; any signal that ends a run
// ends it there, the output untouched. 0 stands for the holder letting go.
// One test per signal, since each that waits for the line takes a second.
class WaitingRun : public Stopping, public ::testing::WithParamInterface<int> {};

TEST_P(WaitingRun, SaysSoAndHearsTheSignal) {
  const int signal = GetParam();
  add_customer("T.DBF");
  const std::string fragment = fragment_of("T.DBF");
  const std::string before = "procedure main\n";
  write_file(path("Out.PRG"), before);
  const RunResult at_once = run({"T.DBF", "Out.PRG"});
  ASSERT_EQ(at_once.status, 0);
  const std::string summary = at_once.output;
  // The line is waited for with a few; the others are sent as soon as the
  // run waits, the line said or not.
  const bool said = signal == 0 || signal == SIGINT || signal == SIGTERM || signal == SIGHUP;
  write_file(path("Out.PRG"), before);
  ASSERT_NO_FATAL_FAILURE(hold_lock("Out.PRG"));
  // No core file from SIGQUIT or SIGXCPU in the folder.
  const int pid = start({"prlimit", "--core=0"}, {"T.DBF", "Out.PRG"});
  // With the test holding the lock, a run that has the output open waits for it.
  ASSERT_TRUE(wait_until([&] { return has_open(pid, path("Out.PRG")); })) << "the run never opened its output";
  if (said) {
    ASSERT_TRUE(wait_until([&] { return read_file(path("errors")) == waiting_line("Out.PRG"); }))
        << read_file(path("errors"));
    EXPECT_FALSE(has_exited(pid));
  }
  EXPECT_EQ(read_file(path("Out.PRG")), before);
  if (signal == 0) {
    release();
    EXPECT_EQ(wait_for(pid), 0);
    EXPECT_EQ(read_file(path("screen")), summary);
    EXPECT_EQ(read_file(path("Out.PRG")), before + fragment);
  } else {
    kill(pid, signal);
    ASSERT_TRUE(ends_within_ten_seconds(pid)) << "the waiting run did not hear the signal";
    int ended_by = 0;
    EXPECT_EQ(wait_for(pid, &ended_by), -1);
    EXPECT_EQ(ended_by, signal);
    EXPECT_EQ(read_file(path("screen")), "");
    EXPECT_EQ(read_file(path("Out.PRG")), before);
    release();
  }
  const std::string errors = read_file(path("errors"));
  if (said) {
    EXPECT_EQ(errors, waiting_line("Out.PRG"));
  } else {
    EXPECT_TRUE(errors.empty() || errors == waiting_line("Out.PRG")) << errors;
  }
}

INSTANTIATE_TEST_SUITE_P(EverySignal, WaitingRun,
                         ::testing::Values(0, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                                           SIGPROF, SIGXCPU, SIGIO, SIGPWR, SIGRTMIN + 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 0 ? std::string("HolderLetsGo")
                                                  : "Signal" + std::to_string(info.param);
                         });

// timeout(1) ends a waiting run when its time is up, with nothing written,
// and a script that retries on its status gets one fragment.
TEST_F(Stopping, TimeoutEndsAWaitingRun) {
  add_customer("T.DBF");
  write_file(path("out.prg"), "");
  ASSERT_NO_FATAL_FAILURE(hold_lock("out.prg"));
  const int pid = start({"timeout", "1"}, {"T.DBF", "out.prg"});
  ASSERT_TRUE(ends_within_ten_seconds(pid)) << "the run waited out the holder";
  EXPECT_EQ(wait_for(pid), 124);
  EXPECT_EQ(read_file(path("out.prg")), "");
}

// Ctrl+Z while a run waits stops it holding nothing: another run goes on
// meanwhile, and the stopped one, continued, writes its own fragment after.
TEST_F(Stopping, ARunStoppedWhileWaitingHoldsNothing) {
  add_customer("T.DBF");
  const std::string fragment = fragment_of("T.DBF");
  write_file(path("out.prg"), "");
  ASSERT_NO_FATAL_FAILURE(hold_lock("out.prg"));
  const int waiting = start({}, {"T.DBF", "out.prg"});
  ASSERT_TRUE(wait_until([&] { return has_open(waiting, path("out.prg")); }));
  kill(waiting, SIGTSTP);
  ASSERT_TRUE(wait_until([&] { return stopped(waiting); })) << "Ctrl+Z did not stop the waiting run";
  release();
  const int other = start({}, {"T.DBF", "out.prg"}, 0, "other.screen", "other.errors");
  ASSERT_TRUE(ends_within_ten_seconds(other)) << "the stopped run kept the lock";
  EXPECT_EQ(wait_for(other), 0);
  EXPECT_EQ(read_file(path("out.prg")), fragment);
  kill(waiting, SIGCONT);
  EXPECT_EQ(wait_for(waiting), 0);
  EXPECT_EQ(read_file(path("out.prg")), fragment + fragment);
}

// The places of a run where a signal is sent, as strace's syscall[:when=N]
// (the output's openat is found in a probe run), and what the output holds
// after a signal there that ends the run.
enum class Left { kUntouched, kWhole };
struct Place {
  const char* what;
  const char* call;  // "openat" stands for the output's own openat
  long file_size_limit;
  Left left;
};
const Place kPlaces[] = {
    {"BeforeTheOutputIsOpened", "pread64:when=1", 0, Left::kUntouched},
    {"AtTheOutputsOpening", "openat", 0, Left::kUntouched},
    {"AtItsLock", "flock", 0, Left::kUntouched},
    {"InsideTheWrite", "write:when=1", 0, Left::kWhole},
    {"InsideAWriteStoppedPartway", "write:when=1", 5000, Left::kUntouched},
};

class SignalAtPlace : public Stopping, public ::testing::WithParamInterface<Place> {
 protected:
  // The place's injection point, with the output's openat numbered.
  std::string call_of(const Place& place) {
    if (std::string(place.call) != "openat") return place.call;
    const int output_open = call_number("openat", {"T.DBF", "probe.prg"}, "\"probe.prg\"");
    unlink(path("probe.prg").c_str());
    EXPECT_GT(output_open, 0);
    return "openat:when=" + std::to_string(output_open);
  }
};

// Each signal the run holds, at each place of a run: before the output is
// opened it ends the run with the output untouched; at its opening and its
// lock, with nothing written (a created file removed); inside the write,
// after the whole fragment; inside a write that the file-size limit stops
// partway, after the rollback.
TEST_P(SignalAtPlace, EveryHeldSignalLeavesTheOutputWholeOrAsItWas) {
  if (!strace_can_run()) GTEST_SKIP() << "needs strace";
  const Place& place = GetParam();
  add_fields("T.DBF", 200);
  const std::string fragment = fragment_of("T.DBF");
  const std::string before = "procedure main\n";
  const std::string call = call_of(place);
  const int ending[] = {SIGINT, SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,     SIGALRM,
                        SIGVTALRM, SIGPROF, SIGXCPU, SIGIO, SIGPWR, SIGRTMIN + 1};
  for (const bool existing : {false, true}) {
    for (const int signal : ending) {
      SCOPED_TRACE(std::string(existing ? "appending, " : "creating, ") + strsignal(signal));
      unlink(path("out.prg").c_str());
      if (existing) write_file(path("out.prg"), before);
      std::vector<std::string> wrapper = {"prlimit", "--core=0"};
      for (const std::string& word : strace_injecting(call + ":signal=" + std::to_string(signal)))
        wrapper.push_back(word);
      const int pid = start(wrapper, {"T.DBF", "out.prg"}, place.file_size_limit);
      int ended_by = 0;
      EXPECT_EQ(wait_for(pid, &ended_by), -1);
      EXPECT_EQ(ended_by, signal);
      EXPECT_EQ(read_file(path("screen")), "");
      const std::string expected = (existing ? before : "") + (place.left == Left::kWhole ? fragment : "");
      if (existing || place.left == Left::kWhole) {
        EXPECT_EQ(read_file(path("out.prg")), expected);
      } else {
        EXPECT_FALSE(file_exists(path("out.prg")));
      }
    }
  }
}

// The stop signals, inside the write: the run stops only when its output is
// whole or as it was, and goes on to its usual end when continued.
using StopInsideTheWrite = SignalAtPlace;

TEST_P(StopInsideTheWrite, StopsTheRunOnlyOnceTheOutputIsDone) {
  if (!strace_can_run()) GTEST_SKIP() << "needs strace";
  const Place& place = GetParam();
  add_fields("T.DBF", 200);
  const std::string fragment = fragment_of("T.DBF");
  const std::string before = "procedure main\n";
  for (const int signal : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    SCOPED_TRACE(strsignal(signal));
    write_file(path("out.prg"), before);
    const int tracer = start(strace_injecting(std::string(place.call) + ":signal=" + std::to_string(signal)),
                             {"T.DBF", "out.prg"}, place.file_size_limit);
    // Stopped where the signals are let go, after the close or the rollback
    // (strace stops it at every call, so the state alone is not enough).
    int tool = -1;
    ASSERT_TRUE(wait_until([&] {
      tool = child_of(tracer);
      const std::vector<long> call = tool > 0 ? syscall_of(tool) : std::vector<long>();
      return stopped(tool) && call.size() > 1 && call[0] == SYS_rt_sigprocmask && call[1] == SIG_SETMASK;
    })) << "the run never stopped";
    EXPECT_EQ(read_file(path("out.prg")), before + (place.left == Left::kWhole ? fragment : ""));
    // Continued until it goes on: a SIGCONT sent before strace has it
    // stopped for good would be lost.
    EXPECT_TRUE(wait_until([&] {
      kill(tool, SIGCONT);
      return has_exited(tracer);
    }));
    EXPECT_EQ(wait_for(tracer), place.left == Left::kWhole ? 0 : 1);
  }
}

std::string place_name(const ::testing::TestParamInfo<Place>& info) { return info.param.what; }

INSTANTIATE_TEST_SUITE_P(EveryPlace, SignalAtPlace, ::testing::ValuesIn(kPlaces), place_name);
INSTANTIATE_TEST_SUITE_P(WritePlaces, StopInsideTheWrite, ::testing::Values(kPlaces[3], kPlaces[4]), place_name);

// A FIFO or a terminal as the output, with a fragment larger than a pipe's
// buffer: a slow reader gets every byte, and the run exits 0.
TEST_F(Stopping, ASlowReaderOfAFifoOrATerminalGetsEveryByte) {
  add_fields("WIDE.DBF", 1024);
  const std::string fragment = fragment_of("WIDE.DBF");
  ASSERT_GT(fragment.size(), 65536u * 2);
  struct Case {
    const char* what;
    bool terminal;
  };
  for (const Case c : {Case{"a FIFO", false}, Case{"a terminal", true}}) {
    SCOPED_TRACE(c.what);
    unlink(path("device.prg").c_str());
    int reader = -1;
    int slave = -1;  // kept open, so the terminal has no hang-up before the run opens it
    if (c.terminal) {
      ASSERT_EQ(openpty(&reader, &slave, nullptr, nullptr, nullptr), 0);
      struct termios raw;
      tcgetattr(slave, &raw);
      cfmakeraw(&raw);  // the bytes as written, no line ends changed
      tcsetattr(slave, TCSANOW, &raw);
      // Reached through a link in the folder.
      ASSERT_EQ(symlink(ttyname(slave), path("device.prg").c_str()), 0);
    } else {
      ASSERT_EQ(mkfifo(path("device.prg").c_str(), 0644), 0);
    }
    const int pid = start({}, {"WIDE.DBF", "device.prg"});
    if (!c.terminal) reader = open(path("device.prg").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    std::string got;
    char chunk[4096];
    while (got.size() < fragment.size()) {
      // Slow: the writer finds the buffer full and waits before each read.
      ASSERT_TRUE(wait_until([&] { return sleeps_in_syscall(pid, SYS_write) || has_exited(pid); }));
      const ssize_t n = read(reader, chunk, sizeof chunk);
      if (n <= 0) break;
      got.append(chunk, static_cast<std::size_t>(n));
    }
    ASSERT_TRUE(ends_within_ten_seconds(pid)) << "the run's write never ended";
    EXPECT_EQ(wait_for(pid), 0);
    close(reader);
    if (slave >= 0) close(slave);
    EXPECT_EQ(got.size(), fragment.size());
    EXPECT_TRUE(got == fragment);
    EXPECT_EQ(read_file(path("errors")), "");
  }
}

// A FIFO whose reader stalls: Ctrl+C ends the stalled write. One whose
// reader goes: "Unable to write", status 1, no death by SIGPIPE.
TEST_F(Stopping, AFifoWhoseReaderStallsOrGoes) {
  add_fields("WIDE.DBF", 1024);
  ASSERT_EQ(mkfifo(path("pipe.prg").c_str(), 0644), 0);
  {
    SCOPED_TRACE("the reader stalls");
    const int pid = start({}, {"WIDE.DBF", "pipe.prg"});
    const int reader = open(path("pipe.prg").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(wait_until([&] { return in_syscall(pid, SYS_write); }));
    kill(pid, SIGINT);
    ASSERT_TRUE(ends_within_ten_seconds(pid)) << "Ctrl+C did not end the stalled write";
    int ended_by = 0;
    EXPECT_EQ(wait_for(pid, &ended_by), -1);
    EXPECT_EQ(ended_by, SIGINT);
    close(reader);
  }
  {
    SCOPED_TRACE("the reader goes");
    const int pid = start({}, {"WIDE.DBF", "pipe.prg"});
    const int reader = open(path("pipe.prg").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(wait_until([&] { return in_syscall(pid, SYS_write); }));
    close(reader);
    EXPECT_EQ(wait_for(pid), 1);
    EXPECT_EQ(read_file(path("screen")), failure("\nUnable to write pipe.prg!\n"));
  }
}

// A standard output whose reader went: the fragment is written and the run
// exits 0; the usage or the version that standard output refuses (a gone
// pipe, a full disk, the file-size limit) exits 1.
TEST_F(Stopping, AStandardOutputThatRefusesTheText) {
  add_customer("T.DBF");
  const std::string fragment = fragment_of("T.DBF");
  struct Case {
    const char* what;
    bool gone_pipe;                     // standard output is a pipe nobody reads
    std::vector<std::string> wrapper;   // otherwise into the screen file, through this
    std::vector<std::string> args;
    int status;
  };
  const std::vector<std::string> onto_full_disk = {"/bin/sh", "-c", "exec \"$@\" >/dev/full", "sh"};
  const Case cases[] = {
      {"a run into a gone pipe", true, {}, {"T.DBF", "out.prg"}, 0},
      {"--version into a gone pipe", true, {}, {"--version"}, 1},
      {"--help into a gone pipe", true, {}, {"--help"}, 1},
      {"--version onto a full disk", false, onto_full_disk, {"--version"}, 1},
      {"a run onto a full disk", false, onto_full_disk, {"T.DBF", "out.prg"}, 0},
      {"-h past the file-size limit", false, {"prlimit", "--fsize=0"}, {"-h"}, 1},
      {"--version past the file-size limit", false, {"prlimit", "--fsize=0"}, {"--version"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(path("out.prg").c_str());
    int ends[2] = {-1, -1};
    if (c.gone_pipe) {
      ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
      close(ends[0]);
      screen_fd_ = ends[1];
    }
    const int pid = start(c.wrapper, c.args);
    screen_fd_ = -1;
    if (c.gone_pipe) close(ends[1]);
    int ended_by = 0;
    EXPECT_EQ(wait_for(pid, &ended_by), c.status) << "ended by signal " << ended_by;
    if (c.args.size() == 2) {
      EXPECT_EQ(read_file(path("out.prg")), fragment);
    }
  }
}

// An output reached through a name of a file that has none left
// (/proc/self/fd of a removed file, /dev/fd, a memfd) is written to once; an
// fstat that keeps failing ends the run with the opening's message.
TEST_F(Stopping, AnOpeningNeverSpins) {
  add_customer("T.DBF");
  const std::string fragment = fragment_of("T.DBF");
  for (const char* through : {"/proc/self/fd/", "/dev/fd/"}) {
    SCOPED_TRACE(through);
    // The shell keeps the removed file open as descriptor 7 for the run.
    const std::string script = std::string(": > gone; exec 7>>gone; rm gone; \"$@\" ") + through +
                               "7 >/dev/null; echo $? > status; cat " + through + "7 > left";
    std::vector<std::string> command = {"timeout", "20", "/bin/sh", "-c", script, "sh"};
    const std::vector<std::string> tool = tool_command(DABFORGE_BINARY, {"T.DBF"});
    command.insert(command.end(), tool.begin(), tool.end());
    run_command(command, dir_);
    EXPECT_EQ(read_file(path("status")), "0\n");
    EXPECT_EQ(read_file(path("left")), fragment);
  }
  {
    SCOPED_TRACE("a memfd");
    const int memory = memfd_create("dabforge-output", 0);
    ASSERT_GE(memory, 0);
    const int pid = start({"timeout", "20"}, {"T.DBF", "/proc/self/fd/" + std::to_string(memory)});
    EXPECT_EQ(wait_for(pid), 0);
    std::string left(fragment.size() + 1, '\0');
    EXPECT_EQ(pread(memory, &left[0], left.size(), 0), static_cast<ssize_t>(fragment.size()));
    left.resize(fragment.size());
    EXPECT_TRUE(left == fragment);
    close(memory);
  }
  if (!strace_can_run()) GTEST_SKIP() << "the failing fstat needs strace";
  // Every stat from the one after the lock on fails.
  const int after_lock = call_number("flock,fstat,newfstatat,statx", {"T.DBF", "probe.prg"}, "flock(") + 1;
  unlink(path("probe.prg").c_str());
  ASSERT_GT(after_lock, 1);
  const std::string injection = "fstat,newfstatat,statx:error=EIO:when=" + std::to_string(after_lock - 1) + "+";
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "appending, fstat failing" : "creating, fstat failing");
    unlink(path("out.prg").c_str());
    if (existing) write_file(path("out.prg"), "* kept\n");
    std::vector<std::string> wrapper = {"timeout", "20"};
    for (const std::string& word :
         under_strace({"-o", "/dev/null", "-e", "trace=flock,fstat,newfstatat,statx", "-e", "inject=" + injection}))
      wrapper.push_back(word);
    const int pid = start(wrapper, {"T.DBF", "out.prg"});
    EXPECT_EQ(wait_for(pid), 1);
    EXPECT_EQ(read_file(path("screen")),
              failure(existing ? "\nUnable to truncate out.prg!\n" : "\nUnable to create out.prg!\n"));
    if (existing) {
      EXPECT_EQ(read_file(path("out.prg")), "* kept\n");
    } else {
      EXPECT_FALSE(file_exists(path("out.prg")));
    }
  }
}

// A run whose append-open finds the file gone (a failing creator removed
// it between the run's look at the name and its open) creates it and exits 0.
TEST_F(Stopping, AFileGoneBetweenTheLookAndTheOpenIsCreated) {
  if (!strace_can_run()) GTEST_SKIP() << "needs strace";
  add_customer("T.DBF");
  const std::string fragment = fragment_of("T.DBF");
  const int look = call_number("newfstatat", {"T.DBF", "probe.prg"}, "\"probe.prg\"");
  unlink(path("probe.prg").c_str());
  ASSERT_GT(look, 0);
  write_file(path("out.prg"), "");
  // Stopped right after the look has found the file, before its open.
  const std::string log = path("trace.log");
  const int tracer = start(strace_logging(log, {"newfstatat:signal=SIGSTOP:when=" + std::to_string(look)}),
                           {"T.DBF", "out.prg"});
  ASSERT_TRUE(wait_until([&] { return stopped_by_sigstop(log); })) << "the run never came to its look";
  const std::string traced = read_file(log);
  const std::size_t look_line = traced.rfind("newfstatat(AT_FDCWD, \"out.prg\"");
  ASSERT_NE(look_line, std::string::npos) << traced;
  EXPECT_NE(traced.find("= 0", look_line), std::string::npos) << traced;
  ASSERT_EQ(unlink(path("out.prg").c_str()), 0);
  ASSERT_TRUE(continue_until_ended(tracer));
  EXPECT_EQ(wait_for(tracer), 0);
  EXPECT_EQ(read_file(path("out.prg")), fragment);
  EXPECT_NE(read_file(path("screen")).find("\nOutput written to out.prg\n"), std::string::npos);
}

// The rollback of a failed write takes off what this run wrote and nothing
// else: a file someone put at the output's name survives whole; a file
// someone shortened is left as they left it, with "Unable to restore"; and
// without a lock (a network mount without a lock manager), a fragment
// another run appended meanwhile stays.
TEST_F(Stopping, TheRollbackNeverTakesWhatThisRunDidNotWrite) {
  if (!strace_can_run()) GTEST_SKIP() << "needs strace";
  add_fields("T.DBF", 60);
  add_customer("SMALL.DBF");
  const std::string small = fragment_of("SMALL.DBF");
  const std::string before = "procedure main\n* kept\n";
  // The file-size limit stops the first write partway; the second fails
  // (with no room left, made sure of by strace), and the run is stopped
  // there while someone else changes the file.
  struct Case {
    const char* what;
    bool existing;
    std::function<void()> meanwhile;
    std::string left;
    std::string message;
  };
  const std::string output = path("out.prg");
  const Case cases[] = {
      {"someone puts a file at the name", false,
       [&] {
         unlink(output.c_str());
         write_file(output, "theirs\n");
       },
       "theirs\n", "\nUnable to write out.prg!\n"},
      {"someone shortens the file", true, [&] { ASSERT_EQ(truncate(output.c_str(), 5), 0); }, before.substr(0, 5),
       "\nUnable to write out.prg!\nUnable to restore out.prg!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(output.c_str());
    if (c.existing) write_file(output, before);
    const long limit = static_cast<long>(c.existing ? before.size() : 0) + 1000;
    // Stopped once its second write has failed, before the rollback.
    const std::string log = path("trace.log");
    unlink(log.c_str());
    const int tracer =
        start(limited(strace_logging(log, {"write:error=ENOSPC:signal=SIGSTOP:when=2"}), limit), {"T.DBF", "out.prg"});
    ASSERT_TRUE(wait_until([&] { return stopped_by_sigstop(log); })) << "the run never came to its failing write";
    ASSERT_EQ(file_length_of(output), limit);
    c.meanwhile();
    ASSERT_TRUE(continue_until_ended(tracer));
    EXPECT_EQ(wait_for(tracer), 1);
    EXPECT_EQ(read_file(path("screen")), failure(c.message));
    EXPECT_EQ(read_file(output), c.left);
  }
  {
    SCOPED_TRACE("no lock, and another run appends during the write");
    write_file(output, before);
    const long limit = static_cast<long>(before.size() + small.size()) + 1000;
    const std::string log = path("trace.log");
    unlink(log.c_str());
    // Stopped once its first write, stopped partway by the limit, is in.
    const int held =
        start(limited(strace_logging(log, {"flock:error=ENOLCK", "write:signal=SIGSTOP:when=1"}), limit), {"T.DBF", "out.prg"});
    ASSERT_TRUE(wait_until([&] { return stopped_by_sigstop(log); })) << "the run never came to its write";
    const std::string written = read_file(output).substr(before.size());
    ASSERT_EQ(written.size(), small.size() + 1000);
    const RunResult other = run({"SMALL.DBF", "out.prg"});
    EXPECT_EQ(other.status, 0);
    ASSERT_TRUE(continue_until_ended(held));
    EXPECT_EQ(wait_for(held), 1);
    // The file no longer ends with what the run wrote: it is left alone.
    EXPECT_EQ(read_file(path("screen")), failure("\nUnable to write out.prg!\nUnable to restore out.prg!\n"));
    EXPECT_EQ(read_file(output), before + written + small);
  }
}

// Runs a shell script in a private mount namespace, so that whatever it
// mounts goes with it, even if the test is killed. Its status; 77 when the
// namespace or a mount cannot be had here.
int in_mount_namespace(const std::string& script, const std::string& dir) {
  std::vector<std::string> command = {"unshare", "-m", "/bin/sh", "-c", script, "sh"};
  const std::vector<std::string> tool = tool_command(DABFORGE_BINARY, {});
  command.insert(command.end(), tool.begin(), tool.end());
  return run_command(command, dir).status;
}

// A created file in a folder that lets nothing be removed (chattr +a): a
// failed write cuts it to 0 bytes and says "Unable to restore", since the
// name remains.
TEST_F(Stopping, ACreatedFileThatCannotBeRemovedIsEmptied) {
  add_fields("T.DBF", 60);
  const std::string script =
      "mkdir disk && mount -t tmpfs -o size=1m tmpfs disk && chattr +a disk || exit 77\n"
      "prlimit --fsize=1000 \"$@\" T.DBF disk/out.prg > screen; echo $? > status\n"
      "cp disk/out.prg left; ls disk > listed\n";
  const int status = in_mount_namespace(script, dir_);
  if (status == 77) GTEST_SKIP() << "no private mount namespace, tmpfs or chattr +a here";
  EXPECT_EQ(read_file(path("status")), "1\n");
  EXPECT_EQ(read_file(path("screen")), failure("\nUnable to write disk/out.prg!\nUnable to restore disk/out.prg!\n"));
  EXPECT_EQ(read_file(path("listed")), "out.prg\n");
  EXPECT_TRUE(file_exists(path("left")));
  EXPECT_EQ(read_file(path("left")), "");
}

// An existing output that is a dBASE III table is refused before anything
// is written, however it is reached: another table named by a slip, or the
// input itself through a file system that shows it under two identities.
TEST_F(Stopping, ATableIsNeverAppendedTo) {
  add_customer("T.DBF");
  add_customer("OTHER.DBF", 0x83);
  TableSpec long_header;
  long_header.fields = customer_fields();
  long_header.header_length = 40001;  // the terminator far past the descriptors
  std::string padded = make_table(long_header);
  padded.resize(40001, ' ');
  padded[40000] = '\x0D';
  add_table("LONG.DBF", padded);
  const std::string fragment = fragment_of("T.DBF");
  const std::string refused = failure("\nAre you out of your mind?\n");
  struct Case {
    const char* what;
    const char* output;
    std::string before;  // "" for one of the tables above, compared after the test
    bool is_table;
  };
  // Text that begins as a table does but ends before the terminator, or has
  // none there: appended to as any file.
  std::string no_terminator = fixed_part(0x03, 100) + std::string(80, 'x');
  std::string past_the_end = fixed_part(0x83, 200) + std::string(20, 'x');
  const Case cases[] = {
      {"another table", "OTHER.DBF", "", true},
      {"a table with a header longer than the tool reads of an input", "LONG.DBF", "", true},
      {"a version byte but no terminator", "no_terminator.prg", no_terminator, false},
      {"a header longer than the file", "past_the_end.prg", past_the_end, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.is_table) write_file(path(c.output), c.before);
    const RunResult r = run({"T.DBF", c.output});
    if (c.is_table) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.output, refused);
    } else {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(read_file(path(c.output)), c.before + fragment);
    }
  }
  if (tool_runs_under_wine()) return;
  // The input through overlayfs, the output through its lower folder, and
  // the other way round: two st_dev for one table.
  ASSERT_EQ(mkdir(path("lower").c_str(), 0755), 0);
  add_customer("lower/T.DBF");
  const std::string script =
      "mkdir upper work merged && mount -t overlay overlay -o lowerdir=lower,upperdir=upper,workdir=work merged"
      " || exit 77\n"
      "\"$@\" merged/T.DBF lower/T.DBF > screen1; echo $? > status1\n"
      "\"$@\" lower/T.DBF merged/T.DBF > screen2; echo $? > status2\n"
      "cmp -s lower/T.DBF merged/T.DBF && echo same > compared\n";
  const int status = in_mount_namespace(script, dir_);
  if (status == 77) GTEST_SKIP() << "overlayfs cannot be mounted here";
  for (const char* n : {"1", "2"}) {
    SCOPED_TRACE(std::string("overlay, way ") + n);
    EXPECT_EQ(read_file(path(std::string("status") + n)), "1\n");
    EXPECT_EQ(read_file(path(std::string("screen") + n)), refused);
  }
  // lower/T.DBF is compared with its bytes when the test ends; opening the
  // merged one for appending copies it up, as any open for writing does.
  EXPECT_EQ(read_file(path("compared")), "same\n");
}

}  // namespace
