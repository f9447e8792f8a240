/*
 * Checks the composed summary as exact text: once as a whole, then by searching for single lines
 * with wide values, unusual date bytes and very long paths. The input is built in memory by
 * summary_of, so no table is read and the tests share no state.
 */
#include "summary/summary.h"

#include <gtest/gtest.h>

namespace {

// The date goes in as year, month, day, but the summary prints month first: 91, 7, 15 shows as
// 07/15/91.
TableSummary summary_of(std::uint8_t version, std::uint8_t year, std::uint8_t month, std::uint8_t day,
                        std::uint32_t records, std::uint16_t header_length, std::uint16_t record_length,
                        std::size_t fields, std::int64_t size) {
  TableSummary s;
  s.header = TableHeader{version, year, month, day, records, header_length, record_length};
  s.field_count = fields;
  s.file_size = size;
  return s;
}

TEST(Summary, AllLinesInOrder) {
  // The space after \x10 also ends the hex escape; a C directly behind it would be read as another
  // hex digit.
  EXPECT_EQ(compose_summary(summary_of(0x83, 91, 7, 15, 1234, 194, 50, 5, 61894), "c:\\data\\cust.dbf",
                            "out.prg", false, utf8_conventions()),
            "File Name          \x11\x10 C:\\DATA\\CUST.DBF\n"
            "Number Of Fields   \x11\x10 5\n"
            "DBT File           \x11\x10 Yes\n"
            "Last Update        \x11\x10 07/15/91\n"
            "Number of Records  \x11\x10 1234\n"
            "Structure Length   \x11\x10 194\n"
            "Record Length      \x11\x10 50\n"
            "File Size          \x11\x10 61894\n"
            "\n"
            "Output written to out.prg\n");
}

// The numbers sit just beyond narrower types: 33000 overflows a signed 16-bit value, 4000000000 a
// signed 32-bit one and 5000000000 an unsigned 32-bit one.
TEST(Summary, WideValuesAreShownWhole) {
  const std::string text = compose_summary(
      summary_of(0x03, 124, 1, 2, 4000000000u, 33000, 65535, 0, 5000000000LL), "T", "sub/out.prg", true, utf8_conventions());
  EXPECT_NE(text.find("DBT File           \x11\x10 No\n"), std::string::npos);
  EXPECT_NE(text.find("Last Update        \x11\x10 01/02/124\n"), std::string::npos);
  EXPECT_NE(text.find("Number of Records  \x11\x10 4000000000\n"), std::string::npos);
  EXPECT_NE(text.find("Structure Length   \x11\x10 33000\n"), std::string::npos);
  EXPECT_NE(text.find("Record Length      \x11\x10 65535\n"), std::string::npos);
  EXPECT_NE(text.find("File Size          \x11\x10 5000000000\n\n"), std::string::npos);
  EXPECT_NE(text.find("Number Of Fields   \x11\x10 0\n"), std::string::npos);
  // Takes all that follows the first blank line, so extra text after the closing line fails too.
  EXPECT_EQ(text.substr(text.find("\n\n") + 2), "Output appended to sub/out.prg\n");
}

// The date bytes as stored, month/day/year, each with at least two digits.
TEST(Summary, LastUpdateShowsEachDateByteAsStored) {
  struct DateCase {
    std::uint8_t month, day, year;
    const char* shown;
  };
  // 10, 12 and 31 appear in rotated positions to catch swapped bytes; values no calendar has, such
  // as month 100 or day 0, must pass through unchanged.
  const DateCase cases[] = {
      {7, 15, 91, "07/15/91"},   {10, 12, 31, "10/12/31"},   {12, 31, 10, "12/31/10"},
      {31, 10, 12, "31/10/12"},  {9, 1, 0, "09/01/00"},      {0, 0, 99, "00/00/99"},
      {1, 2, 124, "01/02/124"},  {100, 255, 200, "100/255/200"},
  };
  for (const DateCase& c : cases) {
    const std::string text =
        compose_summary(summary_of(0x03, c.year, c.month, c.day, 0, 0, 0, 0, 0), "T", "O", false, utf8_conventions());
    // Matching from the newline before to the label after leaves no room for a stray digit at
    // either end.
    EXPECT_NE(text.find(std::string("\nLast Update        \x11\x10 ") + c.shown + "\nNumber of Records"),
              std::string::npos)
        << c.shown << "\n" << text;
  }
}

TEST(Summary, LongPathsAreShownWhole) {
  const std::string path(3000, 'p');
  const std::string text = compose_summary(summary_of(3, 1, 1, 1, 0, 0, 0, 0, 0), path, path, false, utf8_conventions());
  // rfind from position 0 can match only at the start, so this is a "begins with" test.
  EXPECT_EQ(text.rfind("File Name          \x11\x10 " + std::string(3000, 'P') + "\n", 0), 0u);
  // 3019 is 18 characters of "Output written to ", the 3000 of the path and the newline.
  EXPECT_EQ(text.substr(text.size() - 3019), "Output written to " + path + "\n");
}

}  // namespace
