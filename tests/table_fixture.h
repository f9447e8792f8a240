// Builds dBASE III tables as bytes, for tests and for the shipped sample.
#ifndef DABFORGE_TESTS_TABLE_FIXTURE_H
#define DABFORGE_TESTS_TABLE_FIXTURE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "table/table_header.h"

struct FieldLayout {
  std::string name;  // up to 11 bytes; shorter names are NUL-padded
  char type;
  std::uint8_t length;
  std::uint8_t decimals;
};

struct TableLayout {
  std::uint8_t version = 0x03;
  std::uint8_t year = 91;
  std::uint8_t month = 7;
  std::uint8_t day = 15;
  std::uint32_t records = 0;
  // 0 means the value that matches the fields.
  std::uint16_t header_length = 0;
  std::uint16_t record_length = 0;
  std::vector<FieldLayout> fields;
  bool terminator = true;
};

// Header, descriptors and (if asked) the terminator, with no records.
std::string make_table(const TableLayout& layout);

// The 32-byte fixed part of a table as make_table writes it for a layout with
// no fields (a header length of 0 stands for 33, as with the terminator).
std::string fixed_part(std::uint8_t version = 0x03, std::uint16_t header_length = 0,
                       std::uint16_t record_length = 0);

// One 32-byte field descriptor, for tables put together by hand: name_area
// from byte 0 (at most 11 bytes, NUL after), then the type, length and
// decimal count at their offsets, every other byte NUL.
std::string descriptor(const std::string& name_area, char type, std::uint8_t length = 10,
                       std::uint8_t decimals = 0);

// The fields of the customer example: NAME C 20, BALANCE N 10.2, JOINED D 8,
// ACTIVE L 1, NOTES M 10.
std::vector<FieldLayout> customer_fields();

// The summary lines a run shows for the customer table as make_table writes
// it when opened as CUSTOMER.DBF, up to the line that names the output.
extern const char kCustomerSummary[];

// A field list of count numbered character fields F0001, F0002, ...
std::vector<FieldLayout> numbered_fields(int count);

// Copies bytes into a head as read_head() would from such a file.
TableHead head_of(const std::string& bytes);

// The table parsed from such a head (large, so on the heap).
std::unique_ptr<Table> table_of(const std::string& bytes);

#endif
