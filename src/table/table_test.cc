/*
 * Checks the reading of a table's header: the walk over its 32-byte field descriptors and the
 * numbers in front of them. Byte strings built by the fixture helpers go through head_of, and the
 * head then goes to start_walk, count_descriptors or parse_table_header. A walk carries its own
 * progress, so one head can serve several. The different endings run as a parameterised suite over
 * kEndCases, while the limit and the cuts have tests of their own.
 */
#include "table/table_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "table_fixture.h"

namespace {

// Walks to the end and returns the names, checking that walk.taken, the number of names and
// count_descriptors agree, so a case that uses it tests both ways of counting.
std::vector<std::string> walked_names(const std::string& bytes) {
  TableHead head = head_of(bytes);
  std::vector<std::string> names;
  DescriptorWalk walk = start_walk(head);
  FieldDescriptor field;
  while (next_descriptor(&walk, &field)) names.emplace_back(field.name, field.name_length);
  EXPECT_EQ(static_cast<int>(names.size()), walk.taken);
  EXPECT_EQ(count_descriptors(head), walk.taken);
  return names;
}

std::string two_field_table() {
  TableSpec layout;
  layout.fields = {{"FIRST", 'C', 5, 0}, {"SECOND", 'N', 8, 2}};
  return make_table(layout);
}

TEST(DescriptorWalk, HandsOnEveryFieldInOrderUpToTheTerminator) {
  TableSpec layout;
  layout.fields = customer_fields();
  std::string bytes = make_table(layout) + std::string(100, 'X');  // records after the header
  TableHead head = head_of(bytes);
  DescriptorWalk walk = start_walk(head);
  FieldDescriptor f;
  ASSERT_TRUE(next_descriptor(&walk, &f));
  EXPECT_STREQ(f.name, "NAME");
  EXPECT_EQ(f.type, 'C');
  EXPECT_EQ(f.length, 20);
  EXPECT_EQ(f.decimals, 0);
  ASSERT_TRUE(next_descriptor(&walk, &f));
  EXPECT_STREQ(f.name, "BALANCE");
  EXPECT_EQ(f.type, 'N');
  EXPECT_EQ(f.length, 10);
  EXPECT_EQ(f.decimals, 2);
  // The 100 X bytes after the table have room for three more descriptors, so 5 holds only if the
  // count stops at the terminator.
  EXPECT_EQ(count_descriptors(head), 5);
}

TEST(DescriptorWalk, EveryWalkStartsAgainFromTheFirstDescriptor) {
  TableHead head = head_of(two_field_table());
  for (int pass = 0; pass < 3; ++pass) {
    DescriptorWalk walk = start_walk(head);
    FieldDescriptor f;
    ASSERT_TRUE(next_descriptor(&walk, &f));
    EXPECT_STREQ(f.name, "FIRST");
  }
}

struct EndCase {
  // Also the suffix of the test's name, for which GoogleTest accepts only ASCII letters, digits
  // and underscores, without duplicates in the suite.
  const char* what;
  std::string bytes;
  std::vector<std::string> names;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// EndCase. A failure then prints the label rather than a dump of the object's bytes.
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.what; }

class WalkEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(WalkEnds, AtTheRightDescriptor) { EXPECT_EQ(walked_names(GetParam().bytes), GetParam().names); }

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
                         [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.what; });

TEST(DescriptorWalk, StopsAfterThe1024thDescriptorWithoutLookingFurther) {
  TableSpec layout;
  layout.fields = numbered_fields(1030);
  std::string bytes = make_table(layout);
  TableHead head = head_of(bytes);
  EXPECT_EQ(head.size, kMaxHeadBytes);
  EXPECT_EQ(count_descriptors(head), 1024);
  std::vector<std::string> names = walked_names(bytes);
  // The numbering starts at 1, so the 1024th name is F1024; the count alone would not show a
  // skipped descriptor.
  EXPECT_EQ(names.back(), "F1024");
}

TEST(DescriptorWalk, ExactlyTheLimitWithTerminator) {
  TableSpec layout;
  layout.fields = numbered_fields(1024);
  EXPECT_EQ(count_descriptors(head_of(make_table(layout))), 1024);
}

TEST(DescriptorWalk, CuttingATableNeverMakesMoreFields) {
  TableSpec layout;
  layout.fields = numbered_fields(40);
  const std::string whole = make_table(layout);
  int previous = count_descriptors(head_of(whole));
  EXPECT_EQ(previous, 40);
  // The decrement sits in the condition, so the lengths run from one byte short of the whole down
  // to 0 without using a wrapped counter.
  for (std::size_t length = whole.size(); length-- > 0;) {
    const int count = count_descriptors(head_of(whole.substr(0, length)));
    EXPECT_LE(count, previous) << "cut at " << length;
    // A descriptor counts only once its first 18 bytes are there.
    const int expected = length < 32 + 18 ? 0 : static_cast<int>((length - 32 - 18) / 32 + 1);
    // The first descriptor needs 32 + 18 = 50 bytes and each further one 32 more: 49 bytes give 0,
    // 50 to 81 give 1, 82 give 2. Below 50 the unsigned subtraction would wrap, hence the separate
    // branch.
    EXPECT_EQ(count, expected < 40 ? expected : 40) << "cut at " << length;
    previous = count;
  }
}

TEST(HeaderRead, TakesEachFieldWithItsWidthLittleEndian) {
  TableSpec layout;
  layout.version = 0x83;
  layout.year = 124;
  layout.month = 12;
  layout.day = 31;
  // Four different bytes, the highest with its top bit set, so a swapped byte order or a sign
  // extension would show. 33000 and 0xFFFF likewise lie above 32767, where a signed 16-bit read
  // would turn negative.
  layout.records = 0xA1B2C3D4u;
  layout.header_length = 33000;
  layout.record_length = 0xFFFF;
  TableHeader h = parse_table_header(head_of(make_table(layout)));
  EXPECT_EQ(h.version, 0x83);
  EXPECT_EQ(h.year, 124);
  EXPECT_EQ(h.month, 12);
  EXPECT_EQ(h.day, 31);
  EXPECT_EQ(h.record_count, 0xA1B2C3D4u);
  EXPECT_EQ(h.header_length, 33000);
  EXPECT_EQ(h.record_length, 0xFFFF);
}

TEST(HeaderRead, AShortFileKeepsWhatItHasInTheLowBytes) {
  TableSpec layout;
  layout.records = 0x04030201u;
  const std::string whole = make_table(layout);
  // Cut after two bytes of the record count.
  TableHeader h = parse_table_header(head_of(whole.substr(0, 6)));
  EXPECT_EQ(h.version, 0x03);
  // The count starts at offset 4, so six bytes hold only its two low ones, 01 and 02; with zeros
  // for the rest they give 0x0201.
  EXPECT_EQ(h.record_count, 0x0201u);
  EXPECT_EQ(h.header_length, 0);
  EXPECT_EQ(h.record_length, 0);
  // Cut inside the header length.
  h = parse_table_header(head_of(whole.substr(0, 9)));
  EXPECT_EQ(h.record_count, 0x04030201u);
  // Offset 8 is the low byte of the header length and the last byte present. The cast keeps a
  // value of 0x80 or more from turning negative where char is signed.
  EXPECT_EQ(h.header_length, static_cast<unsigned char>(whole[8]));
  h = parse_table_header(head_of(""));
  EXPECT_EQ(h.version, 0);
  EXPECT_EQ(h.record_count, 0u);
}

}  // namespace
