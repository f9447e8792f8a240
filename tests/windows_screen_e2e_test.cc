// The screen of the Windows build when standard output is a character device
// that is not a console (a serial port, a printer): it gets the plain bytes,
// as a pipe does, with no colour, clearing or arrow glyph. Wine maps the
// device names to files of its prefix, here a pseudo-terminal the test reads.
// And on a console, which wine makes of a pseudo-terminal that the run is
// started on: a name shows as the code page has its characters.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "harness/expected.h"
#include "harness/folders.h"
#include "harness/run.h"
#include "table_fixture.h"

namespace {

const std::string kBinary = DABFORGE_BINARY;

std::string dos_devices() {
  const char* prefix = std::getenv("WINEPREFIX");
  const char* home = std::getenv("HOME");
  return (prefix && *prefix ? std::string(prefix) : std::string(home ? home : "") + "/.wine") + "/dosdevices";
}

// Everything the device has been sent so far; the run has ended, so all of
// it is waiting on the master side.
std::string drain(int master) {
  std::string got;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

class CharacterDeviceScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tool_runs_under_wine()) GTEST_SKIP() << "needs the Windows build under wine";
    dir_ = make_temp_dir();
    ASSERT_FALSE(dir_.empty());
    TableLayout layout;
    layout.fields = customer_fields();
    write_file(dir_ + "/CUSTOMER.DBF", make_table(layout));
  }
  void TearDown() override {
    if (!dir_.empty()) remove_tree(dir_);
  }

  std::string dir_;
};

TEST_F(CharacterDeviceScreen, ASerialPortOrAPrinterGetsThePlainBytes) {
  struct Device {
    const char* name;  // as cmd.exe redirects to it
    const char* link;  // its entry in the prefix
  };
  struct Case {
    std::vector<std::string> args;
    std::string screen;
    int status;
  };
  const std::string summary = std::string(kCustomerSummary) + "Output written to vars.prg\n";
  const Case cases[] = {
      {{"CUSTOMER.DBF", "VARS.PRG"}, summary + kBannerText + "  \n\a", 0},
      {{"MISSING.DBF", "VARS.PRG"}, kBannerText + "\nUnable to open missing.dbf!\n \n\a", 1},
  };
  // The runner's words before the tool, and the tool as cmd.exe names it.
  std::vector<std::string> command = tool_command(kBinary, {});
  const std::string tool = windows_spelling(command.back());
  command.pop_back();
  for (const Device device : {Device{"COM9", "com9"}, Device{"PRN", "lpt1"}}) {
    const std::string link = dos_devices() + "/" + device.link;
    if (file_exists(link)) {
      ADD_FAILURE() << link << " is there already; the test would not know where it leads";
      continue;
    }
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    // Raw, so the device receives exactly the bytes the tool writes.
    struct termios mode;
    ASSERT_EQ(tcgetattr(slave, &mode), 0);
    cfmakeraw(&mode);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &mode), 0);
    ASSERT_EQ(fcntl(master, F_SETFL, O_NONBLOCK), 0);
    ASSERT_EQ(symlink(ttyname(slave), link.c_str()), 0);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(device.name) + " " + c.args[0]);
      std::string line = tool;
      for (const std::string& arg : c.args) line += " " + arg;
      std::vector<std::string> run = command;
      run.insert(run.end(), {"cmd", "/c", line + " > " + device.name});
      const RunResult r = run_command(run, dir_);
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(drain(master), c.screen);
      std::remove((dir_ + "/VARS.PRG").c_str());
    }
    unlink(link.c_str());
    close(slave);
    close(master);
  }
}

// Everything a run shows on a console until it ends: the run is started on
// a new pseudo-terminal, which wine makes its console. Its exit status into
// *status.
std::string console_screen(const std::string& dir, const std::vector<std::string>& args, int* status) {
  const std::vector<std::string> command = tool_command(kBinary, args);
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    keep_wine_startable();
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  std::string screen;
  *status = -1;
  if (pid < 0) return screen;
  char buffer[4096];
  for (;;) {
    struct pollfd ready = {master, POLLIN, 0};
    const int polled = poll(&ready, 1, 60000);  // a deadline, should wine hang
    if (polled < 0 && errno == EINTR) continue;
    if (polled == 0) {
      ADD_FAILURE() << "the run did not end on its console";
      kill(pid, SIGKILL);
      break;
    }
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // EIO once every holder of the terminal has let go
    screen.append(buffer, static_cast<std::size_t>(got));
  }
  close(master);
  int wait_status = 0;
  if (waitpid(pid, &wait_status, 0) == pid && WIFEXITED(wait_status)) *status = WEXITSTATUS(wait_status);
  return screen;
}

// A C1 control as the console writes it to the terminal, in UTF-8.
bool holds_a_c1_control(const std::string& screen) {
  for (std::size_t at = 0; at + 1 < screen.size(); ++at)
    if (screen[at] == '\xc2' && static_cast<unsigned char>(screen[at + 1]) <= 0x9f) return true;
  return false;
}

// In code page 1252, 0x81, 0x8D, 0x8F, 0x90 and 0x9D are no characters: the
// conversion gives the C1 controls of those numbers, which a console would
// act on. They show as '?'; a letter of the code page shows as itself. The
// names are typed as UTF-8, which wine hands the program as UTF-16.
using WindowsConsole = CharacterDeviceScreen;

TEST_F(WindowsConsole, ANameShowsNoControlOfItsCodePage) {
  const std::string table = read_file(dir_ + "/CUSTOMER.DBF");
  struct Case {
    const char* name;   // as typed, in UTF-8
    const char* shown;  // in the summary's first line, in UTF-8
  };
  const Case cases[] = {
      {"T\xc2\x81\xc2\x8d\xc2\x8f\xc2\x90\xc2\x9d.DBF", "T?????.DBF"},
      {"T\xc3\xa9.DBF", "T\xc3\xa9.DBF"},  // é
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    write_file(dir_ + "/" + c.name, table);
    int status = -1;
    const std::string screen = console_screen(dir_, {c.name, "OUT.PRG"}, &status);
    EXPECT_EQ(status, 0) << screen;
    EXPECT_NE(screen.find(std::string("File Name          \xe2\x97\x84\xe2\x96\xba ") + c.shown + "\r"),
              std::string::npos)
        << screen;
    EXPECT_FALSE(holds_a_c1_control(screen)) << screen;
    std::remove((dir_ + "/OUT.PRG").c_str());
  }
}

// The fragment written to the console itself (CONOUT$) is converted as the
// screen is: a field name's letter of the ANSI code page (0xDC, Ü in 1252)
// shows as that letter, whatever the console's own code page.
TEST_F(WindowsConsole, AFragmentToTheConsoleShowsItsLettersAsTheScreenDoes) {
  TableLayout layout;
  layout.fields = {{"M\xdcLLER", 'C', 10, 0}};
  write_file(dir_ + "/T.DBF", make_table(layout));
  int status = -1;
  const std::string screen = console_screen(dir_, {"T.DBF", "CONOUT$"}, &status);
  EXPECT_EQ(status, 0) << screen;
  EXPECT_NE(screen.find("cM\xc3\x9cller"), std::string::npos) << screen;
  EXPECT_NE(screen.find("t->m\xc3\x9cller"), std::string::npos) << screen;
  EXPECT_FALSE(file_exists(dir_ + "/CONOUT$"));
}

}  // namespace
