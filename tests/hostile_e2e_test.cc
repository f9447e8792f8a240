// Broken tables and failing disks through the built dabforge: no input makes
// it crash or write garbage, no failing write leaves half a fragment, and the
// input table is never changed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "fragment_invariants.h"
#include "table_folder.h"

namespace {

const std::string kBinary = DABFORGE_BINARY;

std::string summary_line(const char* label, const std::string& value) {
  return std::string(label) + "\x11\x10 " + value + "\n";
}

class Hostile : public TableFolderTest {
 protected:
  // The fragment one run writes for table on its own, as the reference.
  std::string fragment_of(const std::string& table, const std::string& reference) {
    EXPECT_EQ(run({table, reference}).status, 0) << table;
    return read_file(path(reference));
  }
};

std::string with_version(std::uint8_t version) {
  TableLayout layout;
  layout.version = version;
  layout.fields = customer_fields();
  return make_table(layout);
}

std::string table_of(const std::vector<FieldLayout>& fields, std::uint16_t header_length = 0,
                     std::uint16_t record_length = 0) {
  TableLayout layout;
  layout.fields = fields;
  layout.header_length = header_length;
  layout.record_length = record_length;
  return make_table(layout);
}

struct ToolCase {
  const char* what;
  std::string bytes;
  // A table the tool takes: its field count and a summary line it shows.
  // A table it refuses: fields is -1.
  int fields;
  std::string summary;
};

// Each case is one file in the folder: name NN.DBF.
const ToolCase kToolCases[] = {
    // Accepted: a first byte of 0x03 or 0x83 is a table, whatever follows.
    {"one byte", "\x03", 0, summary_line("Last Update        ", "00/00/00")},
    {"thirty-one bytes", fixed_part(0x83).substr(0, 31), 0, summary_line("DBT File           ", "Yes")},
    {"thirty-two bytes", fixed_part(), 0, summary_line("File Size          ", "32")},
    {"no terminator", fixed_part() + descriptor("A", 'C') + descriptor("B", 'N'), 2, ""},
    {"NUL where the terminator is", fixed_part() + descriptor("A", 'C') + std::string(32, '\0'), 2, ""},
    {"line feed where the terminator is", fixed_part() + descriptor("\n", 'C') + "\x0d", 1, ""},
    {"end-of-file byte where the terminator is", fixed_part() + descriptor("\x1a", 'C') + "\x0d", 1, ""},
    {"name area without NUL", fixed_part() + descriptor("ABCDEFGHIJK", 'C') + "\x0d", 1, ""},
    {"garbage after the NUL", fixed_part() + descriptor(std::string("A\0\x0d\xff", 4), 'N') + "\x0d", 1, ""},
    {"high bytes and an empty name", fixed_part() + descriptor("\xe9\xff", 'C') + descriptor("", 'L') + "\x0d",
     2, ""},
    {"1030 descriptors", table_of(numbered_fields(1030)), 1024,
     summary_line("File Size          ", std::to_string(32 + 1030 * 32 + 1))},
    {"lengths that disagree with the fields", table_of(customer_fields(), 65535, 1), 5,
     summary_line("Structure Length   ", "65535") + summary_line("Record Length      ", "1")},
    // Refused: other xBase dialects and a zero first byte before a good table.
    {"FoxPro with memo", with_version(0xF5), -1, ""},
    {"dBASE II", with_version(0x02), -1, ""},
    {"dBASE IV without memo", with_version(0x04), -1, ""},
    {"zero version", with_version(0x00), -1, ""},
};

TEST_F(Hostile, MalformedTablesRunThroughTheTool) {
  for (std::size_t i = 0; i < sizeof kToolCases / sizeof kToolCases[0]; ++i) {
    const ToolCase& c = kToolCases[i];
    SCOPED_TRACE(c.what);
    const std::string input = (i < 10 ? "0" : "") + std::to_string(i) + ".DBF";
    const std::string output = "out" + std::to_string(i) + ".prg";
    add_table(input, c.bytes);
    const RunResult r = run({input, output});
    if (c.fields < 0) {
      EXPECT_EQ(r.output, failure("\n" + input + " is not an xBase file!\n"));
      EXPECT_EQ(r.status, 1);
      EXPECT_FALSE(file_exists(path(output)));
      continue;
    }
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find(summary_line("Number Of Fields   ", std::to_string(c.fields))), std::string::npos)
        << r.output;
    if (!c.summary.empty()) {
      EXPECT_NE(r.output.find(c.summary), std::string::npos) << r.output;
    }
    const std::string text = read_file(path(output));
    const bool line_feed_in_a_name = c.bytes.size() > 32 && c.bytes[32] == '\n';
    EXPECT_EQ(broken_fragment_invariant(text, input, c.fields, !line_feed_in_a_name), "");
  }
}

TEST_F(Hostile, ATableOfManyGigabytesShowsItsTrueSize) {
  const std::string head = table_of(customer_fields());
  write_file(path("HUGE.DBF"), head);
  // Sparse: the records are holes that read as zeros and take no disk.
  const off_t size = off_t{5} << 30;
  ASSERT_EQ(truncate(path("HUGE.DBF").c_str(), size), 0);
  const RunResult r = run({"HUGE.DBF", "huge.prg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find(summary_line("File Size          ", "5368709120")), std::string::npos) << r.output;
  struct stat st;
  ASSERT_EQ(stat(path("HUGE.DBF").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, size);
  const int fd = open(path("HUGE.DBF").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  std::string start(head.size(), '\0');
  EXPECT_EQ(read(fd, &start[0], start.size()), static_cast<ssize_t>(start.size()));
  close(fd);
  EXPECT_EQ(start, head);
}

// Faults while the fragment is stored. A run that fails shows the failure and
// leaves the output exactly as it was; one that ends at the limit succeeds.
enum class Fault { kFileSizeLimit, kFailingClose, kFullDevice };

// What stands at the output's name before the run.
enum class Earlier { kNothing, kEmptyFile, kHandWritten };

std::string earlier_text(Earlier earlier) {
  return earlier == Earlier::kHandWritten ? "procedure main\n" + std::string(3000, ';') + "\n" : "";
}

// How many bytes of the fragment a file-size limit leaves room for.
long half(long fragment) { return fragment / 2; }
long all_but_one(long fragment) { return fragment - 1; }
long all(long fragment) { return fragment; }
long none(long) { return 0; }

struct StoreCase {
  const char* what;
  Fault fault;
  Earlier earlier;
  long (*room)(long fragment);  // for kFileSizeLimit: the limit is what the output held and this
  int status;
};

void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.what; }

const StoreCase kStoreCases[] = {
    // A file-size limit: the write stops short, or cannot put in a byte.
    {"created_cut_in_the_middle", Fault::kFileSizeLimit, Earlier::kNothing, half, 1},
    {"created_one_byte_short", Fault::kFileSizeLimit, Earlier::kNothing, all_but_one, 1},
    {"created_with_exactly_room", Fault::kFileSizeLimit, Earlier::kNothing, all, 0},
    {"appended_cut_in_the_middle", Fault::kFileSizeLimit, Earlier::kHandWritten, half, 1},
    {"appended_one_byte_short", Fault::kFileSizeLimit, Earlier::kHandWritten, all_but_one, 1},
    {"appended_already_at_the_limit", Fault::kFileSizeLimit, Earlier::kHandWritten, none, 1},
    {"appended_with_exactly_room", Fault::kFileSizeLimit, Earlier::kHandWritten, all, 0},
    // An empty file is cut back to empty, not removed.
    {"empty_file_one_byte_short", Fault::kFileSizeLimit, Earlier::kEmptyFile, all_but_one, 1},
    // Every byte written, and then the output's close fails.
    {"created_close_fails", Fault::kFailingClose, Earlier::kNothing, nullptr, 1},
    {"appended_close_fails", Fault::kFailingClose, Earlier::kHandWritten, nullptr, 1},
    // A device that takes no byte, reached through a link in the folder.
    {"full_device_behind_a_link", Fault::kFullDevice, Earlier::kNothing, nullptr, 1},
};

bool is_full_device(const std::string& name) {
  struct stat st;
  return stat(name.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

std::string real_path(const std::string& name) {
  char* resolved = realpath(name.c_str(), nullptr);
  const std::string result = resolved ? resolved : name;
  std::free(resolved);
  return result;
}

class OutputFaults : public Hostile, public ::testing::WithParamInterface<StoreCase> {
 protected:
  // Runs the tool on T.DBF with the output's first close failing with EIO.
  // strace matches the close by the file its descriptor names, so closes of
  // other descriptors (the table, a sanitizer's) do not count.
  RunResult run_with_failing_close(const std::string& output) {
    const std::string log = path("strace.log");
    const RunResult r = run_wrapped(under_strace({"-f", "-qq", "-o", log, "-P", real_path(dir_) + "/" + output, "-e",
                                                  "trace=close", "-e", "inject=close:error=EIO:when=1"}),
                                    {"T.DBF", output});
    const std::string traced = read_file(log);
    EXPECT_NE(traced.find("(INJECTED)"), std::string::npos) << "no close of " << output << " failed:\n" << traced;
    return r;
  }
};

TEST_P(OutputFaults, LeaveTheOutputAsItWasOrWholeAtTheLimit) {
  const StoreCase& c = GetParam();
  if (c.fault == Fault::kFailingClose) {
    if (tool_runs_under_wine()) GTEST_SKIP() << "under wine the output is closed by wine's server, which strace does not trace";
    if (!strace_can_trace()) GTEST_SKIP() << "strace is missing or may not trace here";
  }
  add_table("T.DBF", table_of(numbered_fields(60)));
  const std::string fragment = fragment_of("T.DBF", "reference.prg");
  ASSERT_GT(fragment.size(), 1000u);

  if (c.fault == Fault::kFullDevice) {
    ASSERT_TRUE(is_full_device("/dev/full")) << "no /dev/full device on this machine";
    ASSERT_EQ(mkdir(path("Dev").c_str(), 0755), 0);
    ASSERT_EQ(symlink("/dev/full", path("Dev/Full.PRG").c_str()), 0);
    const RunResult r = run({"T.DBF", "Dev/Full.PRG"});
    EXPECT_EQ(r.output, failure("\nUnable to write dev/full.prg!\n"));
    EXPECT_EQ(r.status, 1);
    char target[64] = {};
    EXPECT_EQ(readlink(path("Dev/Full.PRG").c_str(), target, sizeof target - 1), 9);
    EXPECT_STREQ(target, "/dev/full");
    EXPECT_TRUE(is_full_device("/dev/full"));
    return;
  }

  const std::string output = "Out.PRG";
  const bool appended = c.earlier != Earlier::kNothing;
  const std::string earlier = earlier_text(c.earlier);
  if (appended) write_file(path(output), earlier);
  const RunResult r =
      c.fault == Fault::kFailingClose
          ? run_with_failing_close(output)
          : run({"T.DBF", output}, static_cast<long>(earlier.size()) + c.room(static_cast<long>(fragment.size())));
  EXPECT_EQ(r.status, c.status);
  if (c.status != 0) {
    EXPECT_EQ(r.output, failure("\nUnable to write out.prg!\n"));
    EXPECT_EQ(file_exists(path(output)), appended);
    EXPECT_EQ(read_file(path(output)), earlier);
  } else {
    const std::string shown = appended ? "Output appended to out.prg\n" : "Output written to out.prg\n";
    EXPECT_NE(r.output.find(shown), std::string::npos) << r.output;
    EXPECT_EQ(read_file(path(output)), earlier + fragment);
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, OutputFaults, ::testing::ValuesIn(kStoreCases),
                         [](const ::testing::TestParamInfo<StoreCase>& info) { return info.param.what; });

// Starts every run at the same moment: each child waits on a pipe that is
// closed once all are forked. Returns the exit statuses in order.
std::vector<int> run_all_at_once(const std::vector<std::vector<std::string>>& arg_lists,
                                 const std::vector<std::string>& screens, const std::string& dir) {
  // The same tool that run_program drives: another build, through its runner,
  // when the suite is pointed at one.
  std::vector<std::vector<std::string>> commands;
  for (const auto& args : arg_lists) commands.push_back(tool_command(kBinary, args));
  std::vector<std::vector<char*>> argvs;
  for (auto& command : commands) {
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    argvs.push_back(argv);
  }
  int gate[2];
  if (pipe(gate) != 0) return {};
  std::vector<pid_t> children;
  for (std::size_t i = 0; i < argvs.size(); ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(gate[1]);
      char byte;
      while (read(gate[0], &byte, 1) < 0 && errno == EINTR) {
      }
      const int screen = open(screens[i].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (screen < 0 || dup2(screen, STDOUT_FILENO) < 0 || chdir(dir.c_str()) != 0) _exit(126);
      execvp(argvs[i][0], argvs[i].data());
      _exit(127);
    }
    children.push_back(pid);
  }
  close(gate[0]);
  close(gate[1]);
  std::vector<int> statuses;
  for (const pid_t pid : children) {
    int status = 0;
    if (pid < 0) {
      statuses.push_back(-1);
      continue;
    }
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    statuses.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  return statuses;
}

TEST_F(Hostile, FortyRunsAppendingToOneFileLeaveFortyWholeFragments) {
  // The runs take turns under the output's lock. Under wine that is all that
  // keeps them apart: it writes an append at the end offset it has just read,
  // so unlocked runs there overwrite each other.
  constexpr int kRuns = 40;
  std::vector<std::string> fragments;
  std::vector<std::vector<std::string>> arg_lists;
  std::vector<std::string> screens;
  for (int i = 0; i < kRuns; ++i) {
    // Different tables, so every fragment can be told apart; large ones, so
    // pieces of two runs would interleave if a fragment took several writes.
    const std::string table = "T" + std::to_string(i) + ".DBF";
    add_table(table, table_of(numbered_fields(300 + i)));
    fragments.push_back(fragment_of(table, "reference" + std::to_string(i) + ".prg"));
    arg_lists.push_back({table, "shared.prg"});
    screens.push_back(path("screen" + std::to_string(i)));
  }
  const std::vector<int> statuses = run_all_at_once(arg_lists, screens, dir_);
  ASSERT_EQ(statuses.size(), static_cast<std::size_t>(kRuns));
  int created = 0;
  for (int i = 0; i < kRuns; ++i) {
    EXPECT_EQ(statuses[i], 0) << "run " << i;
    const std::string screen = read_file(screens[i]);
    if (screen.find("Output written to shared.prg\n") != std::string::npos) {
      ++created;
    } else {
      EXPECT_NE(screen.find("Output appended to shared.prg\n"), std::string::npos) << screen;
    }
  }
  // Exclusive creation: exactly one run made the file, the rest appended.
  EXPECT_EQ(created, 1);

  const std::string shared = read_file(path("shared.prg"));
  std::vector<bool> found(kRuns, false);
  std::size_t at = 0;
  while (at < shared.size()) {
    int which = -1;
    for (int i = 0; i < kRuns && which < 0; ++i)
      if (!found[i] && shared.compare(at, fragments[i].size(), fragments[i]) == 0) which = i;
    ASSERT_GE(which, 0) << "no whole fragment starts at byte " << at;
    found[which] = true;
    at += fragments[which].size();
  }
  for (int i = 0; i < kRuns; ++i) EXPECT_TRUE(found[i]) << "fragment of run " << i << " missing";
}

TEST_F(Hostile, LinksThatLeadNowhereGetAMessage) {
  add_table("T.DBF", table_of(customer_fields()));
  ASSERT_EQ(symlink("target.prg", path("dangling.prg").c_str()), 0);
  ASSERT_EQ(symlink("self.prg", path("self.prg").c_str()), 0);
  ASSERT_EQ(symlink("loopb", path("loopa").c_str()), 0);
  ASSERT_EQ(symlink("loopa", path("loopb").c_str()), 0);
  write_file(path("real.prg"), "kept\n");
  ASSERT_EQ(symlink("real.prg", path("Link.PRG").c_str()), 0);
  struct Case {
    std::string output;
    std::string message;  // "" when the run succeeds
  };
  const Case cases[] = {
      // Its target could be created, but a dangling link counts as existing:
      // nothing is created where it points.
      {"dangling.prg", "\nUnable to truncate dangling.prg!\n"},
      {"self.prg", "\nUnable to truncate self.prg!\n"},
      // A loop in a folder of the path: the file cannot be created.
      {"loopa/Out.PRG", "\nUnable to create loopa/out.prg!\n"},
      // A link to a file is that file, appended to.
      {"Link.PRG", ""},
  };
  for (const Case& c : cases) {
    const RunResult r = run({"T.DBF", c.output});
    if (c.message.empty()) {
      EXPECT_EQ(r.status, 0) << c.output;
    } else {
      EXPECT_EQ(r.output, failure(c.message)) << c.output;
      EXPECT_EQ(r.status, 1) << c.output;
    }
  }
  EXPECT_FALSE(file_exists(path("target.prg")));
  const std::string appended = read_file(path("real.prg"));
  EXPECT_EQ(appended.rfind("kept\n/* FILENAME: T.DBF */\n", 0), 0u);
  struct stat st;
  ASSERT_EQ(lstat(path("Link.PRG").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// Permission bits do not bind root, so as root the runs are made as nobody
// (setpriv); anyone else makes them as themselves. The wrapper for that, or
// why no such user can be had.
struct Unprivileged {
  std::vector<std::string> wrapper;
  std::string why_not;
};

Unprivileged unprivileged_user() {
  if (geteuid() != 0) return {{}, ""};
  if (tool_runs_under_wine()) return {{}, "wine's prefix belongs to root"};
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr || nobody->pw_uid == 0) return {{}, "no user nobody"};
  const std::vector<std::string> wrapper = {"setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
                                            "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups"};
  std::string probe;
  for (const std::string& word : wrapper) probe += word + " ";
  if (std::system((probe + "true >/dev/null 2>&1").c_str()) != 0) return {{}, "setpriv cannot run a command as nobody"};
  return {wrapper, ""};
}

// True when others may pass through every folder on the way to name and
// through name itself (search it as a folder, or run it as a program).
bool others_may_enter(const std::string& name) {
  for (std::size_t end = name.find('/', 1);; end = name.find('/', end + 1)) {
    struct stat st;
    if (stat(name.substr(0, end).c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
    if (end == std::string::npos) return true;
  }
}

TEST_F(Hostile, PermissionsThatForbidTheRun) {
  const Unprivileged user = unprivileged_user();
  if (!user.why_not.empty()) GTEST_SKIP() << "no unprivileged user to run as: " << user.why_not;
  // As root the tool runs as nobody from a copy in the test's folder, since
  // the build may sit where nobody cannot go (a clone under /root).
  std::vector<std::string> tool_run = user.wrapper;
  if (!user.wrapper.empty()) {
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    if (!others_may_enter(real_path(dir_)))
      GTEST_SKIP() << "nobody cannot reach the test's folder " << dir_ << " (set TMPDIR to a folder others may enter)";
    ASSERT_EQ(mkdir(path("tool").c_str(), 0755), 0);
    const std::string copy = path("tool/dabforge");
    write_file(copy, read_file(tool_binary(kBinary)));
    ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
    tool_run.push_back(copy);
  }
  const auto run_as_user = [&](const std::vector<std::string>& args) {
    if (user.wrapper.empty()) return run_wrapped({}, args);
    std::vector<std::string> command = tool_run;
    command.insert(command.end(), args.begin(), args.end());
    return run_command(command, dir_);
  };
  add_table("T.DBF", table_of(customer_fields()));
  ASSERT_EQ(chmod(path("T.DBF").c_str(), 0644), 0);
  add_table("Secret.DBF", table_of(customer_fields()));
  ASSERT_EQ(chmod(path("Secret.DBF").c_str(), 0200), 0);
  write_file(path("ReadOnly.PRG"), "kept\n");
  ASSERT_EQ(chmod(path("ReadOnly.PRG").c_str(), 0444), 0);
  ASSERT_EQ(mkdir(path("Locked").c_str(), 0555), 0);
  ASSERT_EQ(chmod(path("Locked").c_str(), 0555), 0);
  ASSERT_EQ(mkdir(path("Open").c_str(), 0777), 0);
  ASSERT_EQ(chmod(path("Open").c_str(), 0777), 0);

  // The same user can run where the bits allow it, so each failure below is
  // the bit it meets.
  RunResult r = run_as_user({"T.DBF", "Open/Out.PRG"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find("Output written to open/out.prg\n"), std::string::npos) << r.output;
  r = run_as_user({"Secret.DBF", "out.prg"});
  EXPECT_EQ(r.output, failure("\nUnable to open secret.dbf!\n"));
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(file_exists(path("out.prg")));
  r = run_as_user({"T.DBF", "ReadOnly.PRG"});
  EXPECT_EQ(r.output, failure("\nUnable to truncate readonly.prg!\n"));
  EXPECT_EQ(r.status, 1);
  r = run_as_user({"T.DBF", "Locked/Out.PRG"});
  EXPECT_EQ(r.output, failure("\nUnable to create locked/out.prg!\n"));
  EXPECT_EQ(r.status, 1);

  // Readable again, so the unchanged-input check and the clean-up can work.
  chmod(path("Secret.DBF").c_str(), 0644);
  chmod(path("Locked").c_str(), 0755);
  EXPECT_EQ(read_file(path("ReadOnly.PRG")), "kept\n");
  EXPECT_FALSE(file_exists(path("Locked/Out.PRG")));
}

}  // namespace
