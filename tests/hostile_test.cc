// Broken and hostile tables through the reader, the generator and the summary
// lines, in memory: whatever the header holds, the fragment keeps its frame.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fragment_invariants.h"
#include "gen/fragment.h"
#include "summary/summary.h"
#include "system/files.h"
#include "table_fixture.h"

namespace {

struct Generated {
  std::string text;
  TableSummary summary;
};

// Tables are large, so the one being looked at lives in static storage.
Table g_table;

// Parses head and composes from it, as a run does; the table stays in g_table.
Generated generate(const TableHead& head, const std::string& path) {
  parse_table(head, &g_table);
  Generated g;
  g.text = compose_fragment(g_table, path, utf8_conventions()).text;
  g.summary = summarise_table(g_table, static_cast<std::int64_t>(head.size));
  return g;
}

// No name can hold a line feed in the fragment, so every table's
// declaration lines are checked, and Clipper's 10 characters with them.
std::string broken_invariant(const std::string& path, const Generated& g) {
  const std::string broken = broken_fragment_invariant(g.text, path, g.summary.field_count, true);
  return broken.empty() ? broken_ten_character_rule(g.text, utf8_conventions()) : broken;
}

// The fields of many types and name shapes, so that every section has lines
// of every kind when the table is cut.
std::vector<FieldLayout> mixed_fields(int count) {
  const char types[] = {'C', 'N', 'D', 'L', 'M', 'F', 'c', '\0'};
  std::vector<FieldLayout> fields;
  for (int i = 0; i < count; ++i) {
    char name[12];
    std::snprintf(name, sizeof name, i % 3 == 0 ? "FIELD%05d" : "f%d", i);
    fields.push_back({name, types[i % 8], static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(i % 5)});
  }
  return fields;
}

// A temporary file to cut, read back through the run's own read.
struct ScratchFile {
  std::string path;
  int fd;
};

ScratchFile make_scratch(const std::string& bytes) {
  char name[] = "/tmp/dabforge_hostile_XXXXXX";
  ScratchFile f{std::string(), mkstemp(name)};
  if (f.fd >= 0) {
    f.path = name;
    EXPECT_EQ(write(f.fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  return f;
}

// How many of the fields it was made with a table cut to length bytes must
// give, from the layout alone: descriptor i starts at byte 32 + 32 i and
// counts once its first 18 bytes (name area to decimal count) are there.
std::size_t fields_in_prefix(std::size_t length, std::size_t made) {
  std::size_t count = 0;
  while (count < made && 32 + 32 * count + 18 <= length) ++count;
  return count;
}

// The structure-array line of a field, written out from the field as made.
std::string structure_line(const FieldLayout& field) {
  std::string name = field.name.substr(0, 10);
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  name.resize(10, ' ');
  const std::string type = field.type != '\0' ? std::string(1, field.type) : "";
  // A character field keeps the high byte of its length where the decimal
  // count would stand.
  const bool character = field.type == 'C';
  const unsigned length = field.length + (character ? 256u * field.decimals : 0u);
  char numbers[16];
  std::snprintf(numbers, sizeof numbers, "%3u,%3u", length, character ? 0u : unsigned{field.decimals});
  return "aadd(aDbf, { \"" + name + "\",\"" + type + "\"," + numbers + " } )\n";
}

std::string structure_section(const std::string& text) {
  const std::string begin = "aDbf  := {}\n\n";
  const std::size_t from = text.find(begin);
  if (from == std::string::npos) return "(no structure array)";
  return text.substr(from + begin.size(), text.find("\n/* dbcreate") - from - begin.size());
}

TEST(Truncation, EveryPrefixKeepsWholeFieldsAndTheFrame) {
  TableLayout layout;
  layout.version = 0x83;
  layout.records = 77;
  layout.fields = mixed_fields(70);
  const std::string whole = make_table(layout);
  ScratchFile file = make_scratch(whole);
  ASSERT_GE(file.fd, 0);
  static TableHead head;
  std::size_t previous = 70;
  for (std::size_t length = whole.size() + 1; length-- > 0;) {
    ASSERT_EQ(ftruncate(file.fd, static_cast<off_t>(length)), 0);
    ASSERT_TRUE(read_head(file.fd, head.bytes, kMaxHeadBytes, &head.size));
    ASSERT_EQ(head.size, length);
    const Generated g = generate(head, "C:\\DATA\\Cut.dbf");
    const std::string broken = broken_invariant("C:\\DATA\\Cut.dbf", g);
    const std::size_t count = g.summary.field_count;
    const std::size_t expected = fields_in_prefix(length, 70);
    EXPECT_EQ(count, expected) << "cut at " << length;
    EXPECT_LE(count, previous) << "cut at " << length;
    EXPECT_EQ(broken, "") << "cut at " << length;
    std::string lines;
    for (std::size_t i = 0; i < expected; ++i) lines += structure_line(layout.fields[i]);
    EXPECT_EQ(structure_section(g.text), lines) << "cut at " << length;
    if (length >= kFixedHeaderSize) {
      // Cutting only drops whole fields: the text is that of the table made
      // of the fields that must still be there, with the same fixed part.
      TableLayout kept = layout;
      kept.fields.resize(static_cast<std::size_t>(expected));
      kept.terminator = false;
      kept.header_length = static_cast<std::uint16_t>(whole.size());
      kept.record_length = static_cast<std::uint16_t>(static_cast<unsigned char>(whole[10]) |
                                                       static_cast<unsigned char>(whole[11]) << 8);
      EXPECT_EQ(g.text, generate(head_of(make_table(kept)), "C:\\DATA\\Cut.dbf").text) << "cut at " << length;
    }
    // One fault would fail thousands of prefixes alike: the first says it.
    if (HasFailure()) {
      ADD_FAILURE() << "stopped at the first failing prefix, " << length << " bytes long";
      break;
    }
    previous = count;
  }
  if (!HasFailure()) {
    EXPECT_EQ(previous, 0u);
  }
  close(file.fd);
  unlink(file.path.c_str());
}

struct MalformedCase {
  const char* what;
  std::string bytes;
  std::size_t fields;
  std::string in_fragment;  // a line the fragment must hold ("" for none)
  std::string in_summary;   // a summary line it must show ("" for none)
};

void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.what; }

std::string customer_table(std::uint16_t header_length, std::uint16_t record_length) {
  TableLayout layout;
  layout.fields = customer_fields();
  layout.header_length = header_length;
  layout.record_length = record_length;
  return make_table(layout);
}

std::string over_the_limit() {
  TableLayout layout;
  layout.fields = numbered_fields(1030);
  return make_table(layout);
}

const MalformedCase kMalformed[] = {
    // Files too short for the fixed part: every missing value reads 0.
    {"zero_bytes", "", 0, "", "Last Update        \x11\x10 00/00/00\n"},
    {"one_byte", "\x03", 0, "", "DBT File           \x11\x10 No\n"},
    {"thirty_one_bytes", fixed_part(0x03, 0x1234, 0x5678).substr(0, 31), 0, "",
     "Record Length      \x11\x10 22136\n"},
    {"thirty_two_bytes", fixed_part(), 0, "aDbf  := {}\n\n\n/* dbcreate", ""},
    // The file ends after two descriptors with no terminator.
    {"no_terminator", fixed_part() + descriptor("A", 'C') + descriptor("B", 'N'), 2,
     "aadd(aDbf, { \"b         \",\"N\", 10,  0 } )\n", ""},
    // Only 0x0D ends the walk: these bytes begin one more descriptor.
    {"nul_where_the_terminator_is", fixed_part() + descriptor("A", 'C') + std::string(32, '\0') + "\x0d", 2,
     "aadd(aDbf, { \"          \",\"\",  0,  0 } )\n", ""},
    {"line_feed_where_the_terminator_is", fixed_part() + descriptor("\n", 'C') + "\x0d", 1,
     "c_          := t->(fieldget(1))\n\n", ""},  // by its position: no name can be written for it
    {"eof_byte_where_the_terminator_is", fixed_part() + descriptor("\x1a", 'C') + "\x0d", 1,
     "c_          := spac(10)\n", ""},
    // A line feed and then the end of the file: too short for a descriptor.
    {"line_feed_then_end_of_file", fixed_part() + "\n", 0, "", ""},
    // Name areas.
    {"name_area_without_nul", fixed_part() + descriptor("ABCDEFGHIJK", 'D') + "\x0d", 1,
     "dAbcdefghij := ctod(\"\")\n", ""},
    {"garbage_after_the_nul", fixed_part() + descriptor(std::string("AB\0\xff\x0d\n", 6), 'L') + "\x0d", 1,
     "priv lAb \n\n", ""},
    {"high_bytes", fixed_part() + descriptor("\x80\xe9\xff", 'N') + "\x0d", 1, "t->\x80\xe9\xff        := n\x80\xe9\xff\n",
     ""},
    {"empty_name", fixed_part() + descriptor("", 'C') + descriptor("B", 'C') + "\x0d", 2,
     "priv c, cB \n", ""},
    // The limit: fields after the 1024th are never listed.
    {"more_than_1024_descriptors", over_the_limit(), 1024, "aadd(aDbf, { \"f1024     \",\"C\", 10,  0 } )\n",
     "Number Of Fields   \x11\x10 1024\n"},
    // Header and record lengths that disagree with the fields are shown as
    // stored and never steer the walk.
    {"header_length_too_small", customer_table(7, 0), 5, "", "Structure Length   \x11\x10 7\n"},
    {"header_length_too_large", customer_table(0xFFFF, 0), 5, "", "Structure Length   \x11\x10 65535\n"},
    {"record_length_disagrees", customer_table(0, 3), 5, "", "Record Length      \x11\x10 3\n"},
};

class Malformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(Malformed, IsGeneratedWithItsFrameWhole) {
  const MalformedCase& c = GetParam();
  const TableHead head = head_of(c.bytes);
  const Generated g = generate(head, "T.DBF");
  EXPECT_EQ(g.summary.field_count, c.fields);
  EXPECT_EQ(broken_invariant("T.DBF", g), "");
  if (!c.in_fragment.empty()) {
    EXPECT_NE(g.text.find(c.in_fragment), std::string::npos) << g.text;
  }
  TableSummary summary = g.summary;
  summary.file_size = static_cast<std::int64_t>(c.bytes.size());
  const std::string lines = compose_summary(summary, "T.DBF", "out.prg", false, utf8_conventions());
  EXPECT_EQ(broken_summary_invariant(lines, "T.DBF", "out.prg", false, c.fields), "");
  if (!c.in_summary.empty()) {
    EXPECT_NE(lines.find(c.in_summary), std::string::npos) << lines;
  }
}

INSTANTIATE_TEST_SUITE_P(Headers, Malformed, ::testing::ValuesIn(kMalformed),
                         [](const ::testing::TestParamInfo<MalformedCase>& param_info) {
                           return param_info.param.what;
                         });

// The fuzzer trusts these checks; each must catch the fault it names.
TEST(Invariants, EachCheckCatchesItsFault) {
  TableLayout layout;
  layout.fields = numbered_fields(20);
  const TableHead head = head_of(make_table(layout));
  const Generated g = generate(head, "a.dbf");
  ASSERT_EQ(broken_fragment_invariant(g.text, "a.dbf", 20, true), "");
  const std::string trailer = "/*================================================= End Of A.DBF */\n\n";
  const std::size_t declarations = g.text.find("priv ");
  struct Fault {
    const char* what;
    std::string text;
    std::size_t fields;
  };
  const Fault faults[] = {
      {"a NUL byte", std::string(g.text).insert(declarations, 1, '\0'), 20},
      {"a carriage return", std::string(g.text).insert(declarations, 1, '\r'), 20},
      {"an end-of-file byte", std::string(g.text).insert(g.text.find("aadd("), 1, '\x1a'), 20},
      {"no final line feed", g.text + "x", 20},
      {"no empty line after the trailer", g.text.substr(0, g.text.size() - 1), 20},
      {"trailer missing", g.text.substr(0, g.text.size() - trailer.size()), 20},
      {"a declaration line without priv", std::string(g.text).replace(declarations, 5, "priv\n"), 20},
      {"a structure line too many", std::string(g.text).insert(g.text.find("aadd("), "aadd(aDbf, { \"x\" } )\n"), 20},
      {"a listed count over the limit", g.text, 1025},
      {"the wrong path", g.text, 20},
      {"a heading missing", std::string(g.text).erase(g.text.find("/* put variables"), 3), 20},
  };
  for (const Fault& f : faults) {
    const std::string path = std::string(f.what) == "the wrong path" ? "b.dbf" : "a.dbf";
    EXPECT_NE(broken_fragment_invariant(f.text, path, f.fields, true), "") << f.what;
  }
  TableSummary summary = g.summary;
  summary.file_size = 1;
  const std::string lines = compose_summary(summary, "a.dbf", "out.prg", true, utf8_conventions());
  EXPECT_EQ(broken_summary_invariant(lines, "a.dbf", "out.prg", true, 20), "");
  EXPECT_NE(broken_summary_invariant(lines, "a.dbf", "out.prg", false, 20), "");
  EXPECT_NE(broken_summary_invariant(lines, "a.dbf", "out.prg", true, 21), "");
}

std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> files;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* entry = readdir(d)) {
      const std::string name = entry->d_name;
      if (name != "." && name != ".." && name != "README.md") files.push_back(dir + "/" + name);
    }
    closedir(d);
  }
  return files;
}

// The fuzzer's seeds and every input it once broke on hold in the ordinary
// suite too.
TEST(FuzzInputs, SeedsAndKeptRegressionsHoldEveryInvariant) {
  const std::string fuzz_dir = std::string(DABFORGE_SOURCE_DIR) + "/fuzz";
  const std::vector<std::string> seeds = files_in(fuzz_dir + "/corpus");
  EXPECT_GE(seeds.size(), 4u);
  std::vector<std::string> inputs = seeds;
  for (const std::string& kept : files_in(fuzz_dir + "/regressions")) inputs.push_back(kept);
  static TableHead head;
  for (const std::string& file : inputs) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream read;
    read << in.rdbuf();
    const std::string bytes = read.str();
    const FuzzInput input = split_fuzz_input(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    head = head_of(std::string(reinterpret_cast<const char*>(input.table), input.table_size));
    const Generated g = generate(head, input.input_path);
    EXPECT_EQ(broken_invariant(input.input_path, g), "") << file;
    EXPECT_EQ(broken_summary_invariant(compose_summary(g.summary, input.input_path, "o", input.appended, utf8_conventions()),
                                       input.input_path, "o", input.appended, g.summary.field_count),
              "")
        << file;
  }
}

}  // namespace
