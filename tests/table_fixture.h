// Builds xBase tables as bytes, for tests and for the shipped sample, and
// the program texts an output may start with.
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

struct NamedBytes {
  std::string what;  // a name a test can carry: letters, digits, '_'
  std::string bytes;
};

// The record length a producer declares for these fields: the deletion flag
// and each field's length, a character field's high byte in its decimals.
std::uint16_t record_length_of(const std::vector<FieldLayout>& fields);

// The header of a table as each producer writes it, with no records: every
// version byte of dBASE III (0x03, 0x83), dBASE IV and later (0x04, 0x8B,
// 0x7B, 0x43, 0xCB, 0xE5), FoxBASE, dBASE V, FoxPro and Visual FoxPro (0x02,
// 0x05, 0x30, 0x31, 0x32, 0xFB, 0xF5), each with the terminator as the
// header's last byte, with 0x0D 0x00 as Harbour and Clipper end it, and with
// Visual FoxPro's 263-byte backlink area after it; fields of every type, a
// character field 300 wide among them; and tables with no fields.
std::vector<NamedBytes> producer_headers();

// Real program texts, none of them a table: xBase, C and shell sources, a
// fragment as the tool writes it, and plain text, among them ones that start
// with digits, with a version byte of a table ('0' is 0x30, 'C' 0x43, '{'
// 0x7B, and in code page 1252 or Latin-1 0x83, 0x8B, 0xCB, 0xE5, 0xF5, 0xFB),
// a DOS source whose first line's carriage return falls where a terminator
// could; each as written and repeated past 65535 bytes, so that any header
// length its first bytes declare lies inside it.
std::vector<NamedBytes> program_texts();

#endif
