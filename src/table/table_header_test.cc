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

bool looks_like(const std::string& bytes) {
  return looks_like_table(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// What the refusal does with a file: the fixed part first, then only as
// many bytes as that says.
bool refused_reading_what_it_needs(const std::string& file) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.data());
  const std::size_t first = file.size() < kFixedHeaderSize ? file.size() : kFixedHeaderSize;
  const std::size_t needed = header_bytes_to_check(bytes, first);
  if (needed == 0) return false;
  return looks_like_table(bytes, file.size() < needed ? file.size() : needed);
}

std::size_t declared_header_length(const std::string& bytes) {
  return std::size_t{static_cast<unsigned char>(bytes[8])} | std::size_t{static_cast<unsigned char>(bytes[9])} << 8;
}

// Every producer's header, alone or with records after it, whatever its
// version byte; and reading the fixed part tells exactly how much more the
// test needs.
TEST(LooksLikeTable, EveryProducersHeader) {
  for (const NamedBytes& header : producer_headers()) {
    SCOPED_TRACE(header.what);
    EXPECT_TRUE(looks_like(header.bytes));
    EXPECT_TRUE(looks_like(header.bytes + std::string(50, ' ') + "\x1a"));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(header.bytes.data());
    EXPECT_EQ(header_bytes_to_check(bytes, kFixedHeaderSize), header.bytes.size());
    EXPECT_TRUE(refused_reading_what_it_needs(header.bytes + std::string(70000, ' ')));
  }
}

// Made by Harbour's dbCreate() and filled with three records: DBFNTX with no
// memo (0x03, 0x0D 0x00 after the descriptors), DBFCDX with a memo (0xF5),
// and DBFCDX as Visual FoxPro (0x30, the backlink area); the last two with a
// character field 300 wide.
TEST(LooksLikeTable, TablesMadeByHarbour) {
  const std::pair<const char*, std::uint8_t> tables[] = {
      {"harbour_dbcreate.dbf", 0x03}, {"harbour_dbfcdx_memo.dbf", 0xF5}, {"harbour_vfp_memo.dbf", 0x30}};
  for (const auto& table : tables) {
    SCOPED_TRACE(table.first);
    const std::string bytes = fixture(table.first);
    ASSERT_GT(bytes.size(), kFixedHeaderSize);
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[0]), table.second);
    EXPECT_TRUE(looks_like(bytes));
    EXPECT_TRUE(refused_reading_what_it_needs(bytes));
  }
}

TEST(LooksLikeTable, NoProgramText) {
  for (const NamedBytes& text : program_texts()) {
    SCOPED_TRACE(text.what);
    EXPECT_FALSE(looks_like(text.bytes));
    EXPECT_FALSE(refused_reading_what_it_needs(text.bytes));
    // The case it is there for: the carriage return where a terminator could be.
    if (text.what == "dos_source") {
      EXPECT_EQ(text.bytes[32], '\r');
    }
  }
}

// Each a producer's header with one thing of its structure wrong.
TEST(LooksLikeTable, NotWithAnyPartOfTheStructureWrong) {
  const std::vector<FieldLayout> fields = {
      {"NAME", 'C', 20, 0}, {"WIDE", 'C', 300 % 256, 300 / 256}, {"BALANCE", 'N', 10, 2}, {"NOTES", 'M', 10, 0}};
  TableLayout layout;
  layout.version = 0xF5;
  layout.fields = fields;
  layout.record_length = record_length_of(fields);  // 1 + 20 + 300 + 10 + 10
  const std::string table = make_table(layout);     // the terminator at 160, the header 161 long
  ASSERT_TRUE(looks_like(table));
  const auto with_record_length = [&](unsigned length) {
    std::string bytes = table;
    bytes[10] = static_cast<char>(length & 0xff);
    bytes[11] = static_cast<char>(length >> 8);
    return bytes;
  };
  const auto with_header_length = [&](std::string bytes, unsigned length) {
    bytes[8] = static_cast<char>(length & 0xff);
    bytes[9] = static_cast<char>(length >> 8);
    return bytes;
  };
  std::string no_terminator = table;
  no_terminator[160] = ' ';
  // The terminator as the header's last byte, one past where the
  // descriptors end (they end in a blank).
  const std::string terminator_off_the_boundary = with_header_length(no_terminator + "\x0d", 162);
  std::string terminator_inside_a_descriptor = no_terminator;
  terminator_inside_a_descriptor[40] = '\x0d';
  // A descriptor with no room for the terminator after it.
  const std::string descriptor_up_to_the_header_end = with_header_length(no_terminator, 160);
  const std::pair<const char*, std::string> cases[] = {
      {"record length one short", with_record_length(340)},
      {"record length one over", with_record_length(342)},
      {"wide field counted by its low byte", with_record_length(1 + 20 + 44 + 10 + 10)},
      {"numeric decimals counted as length", with_record_length(341 + 2 * 256)},
      {"record length 0", with_record_length(0)},
      {"no terminator", no_terminator},
      {"terminator off the descriptor boundary", terminator_off_the_boundary},
      {"terminator inside a descriptor", terminator_inside_a_descriptor},
      {"descriptor up to the header's end", descriptor_up_to_the_header_end},
      {"header length past the file", with_header_length(table, 162)},
      {"header length of the fixed part alone", with_header_length(table, 32)},
      {"header length 0", with_header_length(table, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_FALSE(looks_like(c.second));
    EXPECT_FALSE(refused_reading_what_it_needs(c.second));
  }
}

// A file that ends inside a header is no table, however far it gets.
TEST(LooksLikeTable, NotAHeaderCutAtAnyLength) {
  for (const NamedBytes& header : producer_headers()) {
    ASSERT_EQ(declared_header_length(header.bytes), header.bytes.size());
    for (std::size_t length = 0; length < header.bytes.size(); ++length) {
      EXPECT_FALSE(looks_like(header.bytes.substr(0, length))) << header.what << " cut at " << length;
      EXPECT_FALSE(refused_reading_what_it_needs(header.bytes.substr(0, length)))
          << header.what << " cut at " << length;
      if (HasFailure()) return;  // one fault fails every shorter cut alike
    }
  }
}

}  // namespace
