// The screen of the Windows build when standard output is a character device
// that is not a console (a serial port, a printer): it gets the plain bytes,
// as a pipe does, with no colour, clearing or arrow glyph. Wine maps the
// device names to files of its prefix, here a pseudo-terminal the test reads.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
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

}  // namespace
