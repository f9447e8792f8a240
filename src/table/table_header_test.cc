#include "table/table_header.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "table_fixture.h"

namespace {

std::vector<std::string> taken_names(const std::string& bytes) {
  const std::unique_ptr<Table> table = table_of(bytes);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < table->field_count; ++i)
    names.emplace_back(table->fields[i].name, table->fields[i].name_length);
  return names;
}

std::size_t field_count_of(const std::string& bytes) { return table_of(bytes)->field_count; }

TableHeader header_of(const std::string& bytes) { return table_of(bytes)->header; }

TEST(ParsedTable, TakesEveryFieldInOrderUpToTheTerminator) {
  TableLayout layout;
  layout.fields = customer_fields();
  const std::unique_ptr<Table> table = table_of(make_table(layout) + std::string(100, 'X'));  // records after it
  ASSERT_EQ(table->field_count, 5u);
  EXPECT_TRUE(table->has_dbase3_version);
  const FieldDescriptor& name = table->fields[0];
  EXPECT_STREQ(name.name, "NAME");
  EXPECT_EQ(name.type, 'C');
  EXPECT_EQ(name.length, 20);
  EXPECT_EQ(name.decimals, 0);
  const FieldDescriptor& balance = table->fields[1];
  EXPECT_STREQ(balance.name, "BALANCE");
  EXPECT_EQ(balance.type, 'N');
  EXPECT_EQ(balance.length, 10);
  EXPECT_EQ(balance.decimals, 2);
}

// Clipper and Harbour keep the high byte of a wide character field's length
// in its decimal count; no other type does.
TEST(ParsedTable, ACharacterFieldsLengthTakesBothBytes) {
  const std::unique_ptr<Table> table =
      table_of(fixed_part() + descriptor("WIDE", 'C', 0x10, 0x27) + descriptor("NUM", 'N', 0x10, 0x27) +
               descriptor("LOW", 'c', 200, 3) + "\x0d");
  ASSERT_EQ(table->field_count, 3u);
  EXPECT_EQ(table->fields[0].length, 0x2710);
  EXPECT_EQ(table->fields[0].decimals, 0);
  EXPECT_EQ(table->fields[1].length, 0x10);
  EXPECT_EQ(table->fields[1].decimals, 0x27);
  EXPECT_EQ(table->fields[2].length, 200);
  EXPECT_EQ(table->fields[2].decimals, 3);
}

TEST(ParsedTable, OnlyTheTwoDbaseThreeVersionsAreTables) {
  const std::pair<std::string, bool> cases[] = {
      {fixed_part(0x03), true}, {fixed_part(0x83), true}, {fixed_part(0x30), false},
      {fixed_part(0x8B), false}, {"", false}, {"\x03", true},
  };
  for (const auto& c : cases) EXPECT_EQ(table_of(c.first)->has_dbase3_version, c.second) << int(c.first[0]);
}

struct EndCase {
  const char* what;
  std::string bytes;
  std::vector<std::string> names;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.what; }

class WalkEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(WalkEnds, AtTheRightDescriptor) { EXPECT_EQ(taken_names(GetParam().bytes), GetParam().names); }

const EndCase kEndCases[] = {
    // Terminator straight after the fixed part: a table with no fields.
    {"no_fields", fixed_part() + "\x0d", {}},
    // Exactly 32 bytes: no descriptors and no terminator.
    {"only_fixed_part", fixed_part(), {}},
    // Shorter than the fixed part.
    {"five_bytes", fixed_part().substr(0, 5), {}},
    {"empty", "", {}},
    // Two descriptors and then the end of the file, no terminator.
    {"no_terminator", fixed_part() + descriptor("A", 'C') + descriptor("B", 'N'), {"A", "B"}},
    // A file that stops inside the third descriptor's first 18 bytes.
    {"cut_inside_descriptor",
     fixed_part() + descriptor("A", 'C') + descriptor("B", 'N') + descriptor("C", 'C').substr(0, 17),
     {"A", "B"}},
    // 18 bytes of the last descriptor are enough; the rest is never read.
    {"cut_after_decimal_count", fixed_part() + descriptor("A", 'C') + descriptor("B", 'N').substr(0, 18),
     {"A", "B"}},
    // Only 0x0D ends the walk; 0x00, 0x0A and 0x1A start descriptors.
    {"nul_is_not_a_terminator", fixed_part() + std::string(32, '\0') + "\x0d", {""}},
    {"line_feed_is_not_a_terminator", fixed_part() + descriptor("\n", 'C') + "\x0d", {"\n"}},
    {"eof_byte_is_not_a_terminator", fixed_part() + descriptor("\x1a", 'C') + "\x0d", {"\x1a"}},
    // Name areas: exactly 10 characters, no NUL at all, garbage after the NUL, high bytes.
    {"ten_character_name", fixed_part() + descriptor("ABCDEFGHIJ", 'C') + "\x0d", {"ABCDEFGHIJ"}},
    {"name_area_without_nul", fixed_part() + descriptor("ABCDEFGHIJK", 'C') + "\x0d", {"ABCDEFGHIJ"}},
    {"garbage_after_nul", fixed_part() + descriptor(std::string("AB\0XYZ", 6), 'C') + "\x0d", {"AB"}},
    {"high_bytes_kept", fixed_part() + descriptor("\x80\xe9\xff", 'C') + "\x0d", {"\x80\xe9\xff"}},
};

INSTANTIATE_TEST_SUITE_P(Fixtures, WalkEnds, ::testing::ValuesIn(kEndCases),
                         [](const ::testing::TestParamInfo<EndCase>& param_info) { return param_info.param.what; });

TEST(ParsedTable, StopsAfterThe1024thDescriptorWithoutLookingFurther) {
  TableLayout layout;
  layout.fields = numbered_fields(1030);
  std::string bytes = make_table(layout);
  EXPECT_EQ(head_of(bytes).size, kMaxHeadBytes);
  std::vector<std::string> names = taken_names(bytes);
  EXPECT_EQ(names.size(), 1024u);
  EXPECT_EQ(names.back(), "F1024");
}

TEST(ParsedTable, ExactlyTheLimitWithTerminator) {
  TableLayout layout;
  layout.fields = numbered_fields(1024);
  EXPECT_EQ(field_count_of(make_table(layout)), 1024u);
}

TEST(ParsedTable, CuttingATableNeverMakesMoreFields) {
  TableLayout layout;
  layout.fields = numbered_fields(40);
  const std::string whole = make_table(layout);
  std::size_t previous = field_count_of(whole);
  EXPECT_EQ(previous, 40u);
  for (std::size_t length = whole.size(); length-- > 0;) {
    const std::size_t count = field_count_of(whole.substr(0, length));
    EXPECT_LE(count, previous) << "cut at " << length;
    // A descriptor counts only once its first 18 bytes are there.
    const std::size_t expected = length < 32 + 18 ? 0 : (length - 32 - 18) / 32 + 1;
    EXPECT_EQ(count, expected < 40 ? expected : 40u) << "cut at " << length;
    // One fault would fail hundreds of prefixes alike: the first says it.
    if (HasFailure()) {
      ADD_FAILURE() << "stopped at the first failing prefix, " << length << " bytes long";
      break;
    }
    previous = count;
  }
}

TEST(HeaderRead, TakesEachFieldWithItsWidthLittleEndian) {
  TableLayout layout;
  layout.version = 0x83;
  layout.year = 124;
  layout.month = 12;
  layout.day = 31;
  layout.records = 0xA1B2C3D4u;
  layout.header_length = 33000;
  layout.record_length = 0xFFFF;
  TableHeader h = header_of(make_table(layout));
  EXPECT_EQ(h.version, 0x83);
  EXPECT_EQ(h.year, 124);
  EXPECT_EQ(h.month, 12);
  EXPECT_EQ(h.day, 31);
  EXPECT_EQ(h.record_count, 0xA1B2C3D4u);
  EXPECT_EQ(h.header_length, 33000);
  EXPECT_EQ(h.record_length, 0xFFFF);
}

TEST(HeaderRead, AShortFileKeepsWhatItHasInTheLowBytes) {
  TableLayout layout;
  layout.records = 0x04030201u;
  const std::string whole = make_table(layout);
  // Cut after two bytes of the record count.
  TableHeader h = header_of(whole.substr(0, 6));
  EXPECT_EQ(h.version, 0x03);
  EXPECT_EQ(h.record_count, 0x0201u);
  EXPECT_EQ(h.header_length, 0);
  EXPECT_EQ(h.record_length, 0);
  // Cut inside the header length.
  h = header_of(whole.substr(0, 9));
  EXPECT_EQ(h.record_count, 0x04030201u);
  EXPECT_EQ(h.header_length, static_cast<unsigned char>(whole[8]));
  h = header_of("");
  EXPECT_EQ(h.version, 0);
  EXPECT_EQ(h.record_count, 0u);
}

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(DABFORGE_SOURCE_DIR) + "/tests/fixtures/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The output refusal's test: a table's header, whole, at the start of a file,
// with its terminator as the header's last byte or where the descriptors end.
TEST(LooksLikeTable, AVersionByteAndTheTerminatorWhereTheHeaderLengthSaysItIs) {
  TableLayout layout;
  layout.fields = customer_fields();
  const std::string table = make_table(layout);  // header length 193
  TableLayout memo = layout;
  memo.version = 0x83;
  std::string no_terminator = table;
  no_terminator[192] = ' ';
  std::string other_version = table;
  other_version[0] = 0x30;
  // As Harbour and Clipper write it: 0x0D 0x00, the header one byte longer.
  std::string padded = table;
  padded.insert(193, 1, '\0');
  padded[8] = static_cast<char>(194);
  // The terminator as the header's last byte alone, one past where the
  // descriptors end.
  std::string terminator_last_only = no_terminator;
  terminator_last_only.insert(193, 1, '\x0D');
  terminator_last_only[8] = static_cast<char>(194);
  std::string terminator_inside_a_descriptor = no_terminator;
  terminator_inside_a_descriptor[40] = '\x0D';
  const std::string harbour = fixture("harbour_dbcreate.dbf");  // made by Harbour's dbCreate()
  ASSERT_EQ(harbour.size(), 99u);
  const std::pair<std::string, bool> cases[] = {
      {table, true},
      {padded, true},
      {terminator_last_only, true},
      {harbour, true},
      {harbour.substr(0, 97), false},  // the file ends inside the header
      {terminator_inside_a_descriptor, false},
      {table + std::string(50, 'R'), true},
      {make_table(memo), true},
      {make_table(TableLayout{}), true},  // no fields: the terminator at byte 33
      {table.substr(0, 192), false},    // the file ends before the terminator
      {no_terminator, false},
      {other_version, false},
      {"/* FILENAME: T.DBF */\n", false},
      {"\x03", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.first.data());
    EXPECT_EQ(looks_like_table(bytes, c.first.size()), c.second) << c.first.size() << " bytes";
  }
}

}  // namespace
