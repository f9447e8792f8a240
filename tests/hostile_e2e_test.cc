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
#include "harness/expected.h"
#include "harness/folders.h"

namespace {

using Hostile = TableFolderTest;

std::string summary_line(const char* label, const std::string& value) {
  return std::string(label) + "\x11\x10 " + value + "\n";
}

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
    EXPECT_EQ(broken_fragment_invariant(text, input, static_cast<std::size_t>(c.fields), !line_feed_in_a_name), "");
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

}  // namespace
