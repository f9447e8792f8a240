// Runs the built dabforge on a real pseudo-terminal and checks every byte the
// terminal receives: the screen preparation, the colours in their order, the
// arrows as UTF-8, the bell and the reset at the very end. Beside each
// terminal run the same run through a pipe must carry no control sequence.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "harness/expected.h"
#include "harness/folders.h"
#include "harness/run.h"
#include "table_fixture.h"

namespace {

const std::string kBinary = DABFORGE_BINARY;

// What a user's terminal is sent for each console operation.
const std::string kBlackBackground = "\x1b[40m";
const std::string kLightGreyText = "\x1b[37m";
const std::string kYellowText = "\x1b[93m";
const std::string kBrightWhiteText = "\x1b[97m";
const std::string kEraseDisplayAndHome = "\x1b[2J\x1b[H";
const std::string kResetAttributes = "\x1b[0m";
const std::string kArrowsUtf8 = "\xe2\x97\x84\xe2\x96\xba";  // U+25C4 U+25BA

const std::string kScreenPrepared = kBlackBackground + kYellowText + kEraseDisplayAndHome;
const std::string kClosingOnTerminal = kLightGreyText + " \n" + "\a" + kResetAttributes;

struct TerminalRun {
  int status;          // exit status, or -1 if the child did not exit normally
  std::string screen;  // every byte the terminal received
};

// The terminal's line discipline sends each line feed as CR LF (ONLCR), as
// on any user's screen; the tool itself writes no carriage return.
std::string as_terminal_sends(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string with_utf8_arrows(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\x11')
      out += "\xe2\x97\x84";
    else if (c == '\x10')
      out += "\xe2\x96\xba";
    else
      out += c;
  }
  return out;
}

// Undoes what the terminal adds to the text: control sequence introducers
// with their parameters, the CR of each CR LF, and the UTF-8 arrows.
std::string text_without_terminal(const std::string& screen) {
  std::string out;
  for (std::size_t i = 0; i < screen.size(); ++i) {
    if (screen[i] == '\x1b' && i + 1 < screen.size() && screen[i + 1] == '[') {
      i += 2;
      while (i < screen.size() && (screen[i] < 0x40 || screen[i] > 0x7e)) ++i;
      continue;
    }
    if (screen.compare(i, 2, "\r\n") == 0) continue;
    if (screen.compare(i, 3, "\xe2\x97\x84") == 0) {
      out += '\x11';
      i += 2;
    } else if (screen.compare(i, 3, "\xe2\x96\xba") == 0) {
      out += '\x10';
      i += 2;
    } else {
      out += screen[i];
    }
  }
  return out;
}

std::size_t occurrences(const std::string& text, const std::string& piece) {
  std::size_t count = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Variables set for one terminal run, on top of TERM=xterm and no NO_COLOR,
// so that the runs do not depend on the terminal the tests are started from.
using Environment = std::vector<std::pair<std::string, std::string>>;

// Runs program with args in dir, its standard input, output and error all on
// the slave side of a fresh pseudo-terminal of 80 by 25.
TerminalRun run_on_terminal(const std::vector<std::string>& args, const std::string& dir,
                            const Environment& environment = {}) {
  struct winsize size = {};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return {-1, ""};
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    unsetenv("NO_COLOR");
    setenv("TERM", "xterm", 1);
    for (const auto& variable : environment) setenv(variable.first.c_str(), variable.second.c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(kBinary.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(kBinary.c_str(), argv.data());
    _exit(127);
  }
  TerminalRun result{-1, ""};
  char buffer[4096];
  for (;;) {
    struct pollfd ready = {master, POLLIN, 0};
    const int polled = poll(&ready, 1, 20000);
    if (polled < 0 && errno == EINTR) continue;
    if (polled == 0) {
      ADD_FAILURE() << "dabforge did not finish on the terminal";
      kill(pid, SIGKILL);
      break;
    }
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // EIO once the child has closed the slave side
    result.screen.append(buffer, static_cast<std::size_t>(got));
  }
  close(master);
  int wait_status = 0;
  while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
  return result;
}

class TerminalEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pipe runs would then drive another build of the tool (a Windows one
    // under wine) than the terminal runs, which always run this POSIX build.
    if (std::getenv("DABFORGE_E2E_BINARY") != nullptr || std::getenv("DABFORGE_E2E_RUNNER") != nullptr)
      GTEST_SKIP() << "the terminal mapping tested here is this build's";
    dir_ = make_temp_dir();
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { remove_tree(dir_); }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  void add_customer(const std::string& name) {
    TableLayout layout;
    layout.fields = customer_fields();
    write_file(path(name), make_table(layout));
  }

  std::string dir_;
};

// The control sequences of the failure display on a terminal, and the same
// message through a pipe without any of them.
TEST_F(TerminalEndToEnd, FailureMessagesInTheirColours) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{}, "\nSyntax : dabforge <inputDbf> <outputFile>\n"},
      {{"Missing.DBF", "OUT.PRG"}, "\nUnable to open missing.dbf!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const TerminalRun shown = run_on_terminal(c.args, dir_);
    EXPECT_EQ(shown.status, 1);
    EXPECT_EQ(shown.screen, as_terminal_sends(kScreenPrepared + kBannerText + kBrightWhiteText + c.message +
                                              kClosingOnTerminal));
    EXPECT_EQ(occurrences(shown.screen, "\a"), 1u);
    EXPECT_TRUE(ends_with(shown.screen, "\a" + kResetAttributes));

    const RunResult piped = run_program(kBinary, c.args, dir_);
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(piped.output, kBannerText + c.message + " \n\a");
    EXPECT_EQ(text_without_terminal(shown.screen), piped.output);
    EXPECT_FALSE(file_exists(path("OUT.PRG")));
  }
}

TEST_F(TerminalEndToEnd, SummaryWithUtf8ArrowsThenBellAndReset) {
  add_customer("CUSTOMER.DBF");
  const TerminalRun shown = run_on_terminal({"CUSTOMER.DBF", "VARS.PRG"}, dir_);
  EXPECT_EQ(shown.status, 0);
  const std::string summary = std::string(kCustomerSummary) + "Output written to vars.prg\n";
  // The summary ends with a blank in light grey, then the common exit sets
  // light grey again before its own " \n".
  EXPECT_EQ(shown.screen,
            as_terminal_sends(kScreenPrepared + kBrightWhiteText + with_utf8_arrows(summary) + kYellowText +
                              kBannerText + kLightGreyText + " " + kClosingOnTerminal));
  EXPECT_EQ(occurrences(shown.screen, kArrowsUtf8), 8u);
  EXPECT_EQ(shown.screen.find('\x11'), std::string::npos);
  EXPECT_EQ(shown.screen.find('\x10'), std::string::npos);
  EXPECT_EQ(occurrences(shown.screen, "\a"), 1u);
  EXPECT_TRUE(ends_with(shown.screen, "\a" + kResetAttributes));
  const std::string on_terminal = read_file(path("VARS.PRG"));
  EXPECT_EQ(on_terminal.find('\x1b'), std::string::npos);

  // The same run through a pipe, on a fresh output: the code page 437 bytes
  // as composed, no escape byte anywhere, the same fragment.
  ASSERT_EQ(std::rename(path("VARS.PRG").c_str(), path("TERMINAL.PRG").c_str()), 0);
  const RunResult piped = run_program(kBinary, {"CUSTOMER.DBF", "VARS.PRG"}, dir_);
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.output, summary + kBannerText + "  \n\a");
  EXPECT_EQ(piped.output.find('\x1b'), std::string::npos);
  EXPECT_EQ(text_without_terminal(shown.screen), piped.output);
  EXPECT_EQ(read_file(path("VARS.PRG")), on_terminal);
}

// Only standard output decides: with standard input on a terminal and
// standard output a pipe, the screen is the plain text, whatever the
// terminal that ctest itself was started from.
TEST_F(TerminalEndToEnd, AScreenIntoAPipeIsPlainWhenStandardInputIsATerminal) {
  add_customer("CUSTOMER.DBF");
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const std::string terminal = ttyname(slave);
  const RunResult piped = run_program(DABFORGE_BINARY, {"CUSTOMER.DBF", "PIPED.PRG"}, dir_);
  const RunResult r = run_wrapped({"env", "-u", "NO_COLOR", "TERM=xterm", "/bin/sh", "-c",
                                   "exec \"$@\" <" + terminal, "sh"},
                                  DABFORGE_BINARY, {"CUSTOMER.DBF", "VARS.PRG"}, dir_);
  close(slave);
  close(master);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, std::string(kCustomerSummary) + "Output written to vars.prg\n" + kBannerText + "  \n\a");
  EXPECT_EQ(r.output.find('\x1b'), std::string::npos);
  EXPECT_EQ(read_file(path("VARS.PRG")), read_file(path("PIPED.PRG")));
  EXPECT_EQ(piped.status, 0);
}

// The customer summary for a table of that name, as composed.
std::string summary_of(const std::string& listed_name, const std::string& output_line) {
  const std::string customer = kCustomerSummary;
  return "File Name          \x11\x10 " + listed_name + customer.substr(customer.find('\n')) + output_line;
}

// NO_COLOR drops every colour sequence, the final reset included, and keeps
// the clearing; an empty NO_COLOR counts as unset; a dumb terminal gets no
// sequence at all. The arrows stay UTF-8 and the bell rings in every case,
// and the fragment is the same.
TEST_F(TerminalEndToEnd, NoColourAndDumbTerminal) {
  add_customer("CUSTOMER.DBF");
  const std::string summary = summary_of("CUSTOMER.DBF", "Output written to vars.prg\n");
  const std::string syntax = "\nSyntax : dabforge <inputDbf> <outputFile>\n";
  const std::string coloured = kScreenPrepared + kBrightWhiteText + with_utf8_arrows(summary) + kYellowText +
                               kBannerText + kLightGreyText + " " + kClosingOnTerminal;
  const std::string uncoloured = kEraseDisplayAndHome + with_utf8_arrows(summary) + kBannerText + "  \n\a";
  const std::string plain = with_utf8_arrows(summary) + kBannerText + "  \n\a";
  struct Case {
    Environment environment;
    std::vector<std::string> args;
    std::string screen;  // as the tool writes it, before the line discipline
    int status;
  };
  const std::vector<Case> cases = {
      {{{"NO_COLOR", "1"}}, {"CUSTOMER.DBF", "VARS.PRG"}, uncoloured, 0},
      {{{"NO_COLOR", ""}}, {"CUSTOMER.DBF", "VARS.PRG"}, coloured, 0},
      {{{"TERM", "dumb"}}, {"CUSTOMER.DBF", "VARS.PRG"}, plain, 0},
      {{{"TERM", "dumb"}, {"NO_COLOR", "1"}}, {"CUSTOMER.DBF", "VARS.PRG"}, plain, 0},
      {{{"NO_COLOR", "1"}}, {}, kEraseDisplayAndHome + kBannerText + syntax + " \n\a", 1},
      {{{"TERM", "dumb"}}, {}, kBannerText + syntax + " \n\a", 1},
  };
  const RunResult piped = run_program(kBinary, {"CUSTOMER.DBF", "PIPED.PRG"}, dir_);
  ASSERT_EQ(piped.status, 0);
  const std::string fragment = read_file(path("PIPED.PRG"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment[0].first + "=" + c.environment[0].second + (c.args.empty() ? " syntax" : ""));
    const TerminalRun shown = run_on_terminal(c.args, dir_, c.environment);
    EXPECT_EQ(shown.status, c.status);
    EXPECT_EQ(shown.screen, as_terminal_sends(c.screen));
    EXPECT_EQ(read_file(path("VARS.PRG")), c.status == 0 ? fragment : "");
    std::remove(path("VARS.PRG").c_str());
  }
}

// On the terminal a control byte in a name is shown as '?', whatever the
// letter case done to the name; through a pipe the bytes are as typed, and
// the fragment holds the input's path in its neutral form either way.
TEST_F(TerminalEndToEnd, ControlBytesInNamesAreShownAsQuestionMarks) {
  const std::string table = "T\x11\x1b[2J\x7f.dbf";
  const std::string output = "o\x1b]0;owned\x07.prg";
  add_customer(table);
  write_file(path("n\x1b[0m.txt"), "hello\n");
  struct Case {
    std::vector<std::string> args;
    std::string on_terminal;  // the text as shown, before any sequence is added
    std::string through_pipe;
    int status;
  };
  const std::vector<Case> cases = {
      {{table, output},
       summary_of("T??[2J?.DBF", "Output written to o?]0;owned?.prg\n"),
       summary_of("T\x11\x1b[2J\x7f.DBF", "Output written to o\x1b]0;owned\x07.prg\n"), 0},
      {{"M\x1b[31m\t.DBF", output}, "\nUnable to open m?[31m?.dbf!\n", "\nUnable to open m\x1b[31m\t.dbf!\n", 1},
      {{"n\x1b[0m.txt", output},
       "\nN?[0M.TXT is not an xBase file!\n",
       "\nN\x1b[0M.TXT is not an xBase file!\n", 1},
      {{table, "no\x01" "dir/O\x1b.prg"},
       "\nUnable to create no?dir/o?.prg!\n",
       "\nUnable to create no\x01" "dir/o\x1b.prg!\n", 1},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE("case " + std::to_string(i));
    const TerminalRun shown = run_on_terminal(c.args, dir_);
    EXPECT_EQ(shown.status, c.status);
    const std::string expected =
        c.status == 0 ? kScreenPrepared + kBrightWhiteText + with_utf8_arrows(c.on_terminal) + kYellowText +
                            kBannerText + kLightGreyText + " " + kClosingOnTerminal
                      : kScreenPrepared + kBannerText + kBrightWhiteText + c.on_terminal + kClosingOnTerminal;
    EXPECT_EQ(shown.screen, as_terminal_sends(expected));
    const std::string on_terminal = read_file(path(output));
    std::remove(path(output).c_str());

    const RunResult piped = run_program(kBinary, c.args, dir_);
    EXPECT_EQ(piped.status, c.status);
    EXPECT_EQ(piped.output, c.status == 0 ? c.through_pipe + kBannerText + "  \n\a" : kBannerText + c.through_pipe + " \n\a");
    if (c.status == 0) {
      EXPECT_EQ(on_terminal.rfind("/* FILENAME: T__[2J_.DBF */\n\n", 0), 0u);
      EXPECT_EQ(read_file(path(output)), on_terminal);
    } else {
      EXPECT_FALSE(file_exists(path(output)));
    }
    std::remove(path(output).c_str());
  }
}

// The C1 controls as UTF-8 (CSI, OSC, ST) and bytes that are no part of
// valid UTF-8 are '?' on the terminal too, one for each control and each
// stray byte; valid characters stay. Through a pipe the bytes are as typed.
TEST_F(TerminalEndToEnd, C1ControlsAndStrayBytesInNamesAreShownAsQuestionMarks) {
  const std::string table = "T\xc2\x9b" "2J\xc2\x9d" "0;x\xc2\x9c\xff\xc3\xa9.dbf";
  const std::string output = "o\xc2\x9b" "31m\xe6\x97\xa5\xe6\x97.prg";
  add_customer(table);
  const TerminalRun shown = run_on_terminal({table, output}, dir_);
  EXPECT_EQ(shown.status, 0);
  const std::string on_terminal =
      summary_of("T?2J?0;X??\xc3\xa9.DBF", "Output written to o?31m\xe6\x97\xa5??.prg\nCannot compile: alias\n");
  EXPECT_EQ(shown.screen, as_terminal_sends(kScreenPrepared + kBrightWhiteText + with_utf8_arrows(on_terminal) +
                                            kYellowText + kBannerText + kLightGreyText + " " + kClosingOnTerminal));
  const std::string fragment = read_file(path(output));
  EXPECT_EQ(fragment.rfind("/* FILENAME: T\xc2\x9b" "2J\xc2\x9d" "0;X\xc2\x9c\xff\xc3\xa9.DBF */\n\n", 0), 0u);
  std::remove(path(output).c_str());

  const RunResult piped = run_program(kBinary, {table, output}, dir_);
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.output, summary_of("T\xc2\x9b" "2J\xc2\x9d" "0;X\xc2\x9c\xff\xc3\xa9.DBF",
                                     "Output written to " + output + "\nCannot compile: alias\n") +
                              kBannerText + "  \n\a");
  EXPECT_EQ(read_file(path(output)), fragment);
}

// The line after the summary that names the forms written another way holds
// bytes of the field names: on the terminal a C1 control in it is '?', as in
// any name, and the line keeps its own line feed; through a pipe it is as
// composed.
TEST_F(TerminalEndToEnd, TheLineOfNamesWrittenAnotherWayShowsControlsAsQuestionMarks) {
  TableLayout layout;
  // The first field's variable is the second field's name, so it is written
  // through m->, and the note names it, and both fields, whose names hold
  // bytes of 0x80-0xFF, as lines that cannot compile.
  layout.fields = {{"E\xc2\x9bX", 'C', 10, 0}, {"CE\xc2\x9bX", 'C', 5, 0}};
  write_file(path("T.DBF"), make_table(layout));
  const std::string summary =
      "File Name          \x11\x10 T.DBF\n"
      "Number Of Fields   \x11\x10 2\n"
      "DBT File           \x11\x10 No\n"
      "Last Update        \x11\x10 07/15/91\n"
      "Number of Records  \x11\x10 0\n"
      "Structure Length   \x11\x10 97\n"
      "Record Length      \x11\x10 16\n"
      "File Size          \x11\x10 97\n"
      "\n"
      "Output written to o.prg\n";
  const TerminalRun shown = run_on_terminal({"T.DBF", "O.PRG"}, dir_);
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.screen,
            as_terminal_sends(kScreenPrepared + kBrightWhiteText +
                              with_utf8_arrows(summary + "Written another way: m->cE?x (field); cannot compile: field 1, 2\n") + kYellowText +
                              kBannerText + kLightGreyText + " " + kClosingOnTerminal));
  const std::string on_terminal = read_file(path("O.PRG"));
  EXPECT_NE(on_terminal.find("m->cE\xc2\x9bx       := t->e\xc2\x9bx\n"), std::string::npos);
  std::remove(path("O.PRG").c_str());

  const RunResult piped = run_program(kBinary, {"T.DBF", "O.PRG"}, dir_);
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.output,
            summary + "Written another way: m->cE\xc2\x9bx (field); cannot compile: field 1, 2\n" + kBannerText + "  \n\a");
  EXPECT_EQ(read_file(path("O.PRG")), on_terminal);
}

// The usage and the version on a terminal: the text alone, with no colour,
// no clearing, no reset and no bell.
TEST_F(TerminalEndToEnd, HelpAndVersionArePlainText) {
  for (const std::string option : {"--help", "-h", "--version"}) {
    SCOPED_TRACE(option);
    const TerminalRun shown = run_on_terminal({option}, dir_);
    const RunResult piped = run_program(kBinary, {option}, dir_);
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(shown.screen, as_terminal_sends(piped.output));
    EXPECT_EQ(piped.output.find_first_of("\x1b\a"), std::string::npos);
    EXPECT_EQ(piped.output.rfind(option == "--version" ? "dabforge " : "Usage: dabforge <inputDbf> <outputFile>\n", 0), 0u);
  }
}

}  // namespace
