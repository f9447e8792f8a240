#include "table_fixture.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace {

void put16(std::string* out, std::size_t at, unsigned value) {
  (*out)[at] = static_cast<char>(value & 0xff);
  (*out)[at + 1] = static_cast<char>(value >> 8 & 0xff);
}

void put32(std::string* out, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) (*out)[at + i] = static_cast<char>(value >> (8 * i) & 0xff);
}

}  // namespace

std::string make_table(const TableLayout& layout) {
  std::string out(32, '\0');
  out[0] = static_cast<char>(layout.version);
  out[1] = static_cast<char>(layout.year);
  out[2] = static_cast<char>(layout.month);
  out[3] = static_cast<char>(layout.day);
  put32(&out, 4, layout.records);
  unsigned record_length = 1;  // the deletion flag
  for (const FieldLayout& f : layout.fields) {
    std::string d(32, '\0');
    // A name of 11 bytes or more fills the area with no NUL after it.
    std::memcpy(&d[0], f.name.data(), f.name.size() < 11 ? f.name.size() : 11);
    d[11] = f.type;
    d[16] = static_cast<char>(f.length);
    d[17] = static_cast<char>(f.decimals);
    out += d;
    record_length += f.length;
  }
  if (layout.terminator) out += '\x0d';
  // Must follow the terminator, which counts towards the size: five fields give 32 + 5 * 32 + 1 =
  // 193. A nonzero layout value is written as it is, even if it contradicts the fields.
  put16(&out, 8, layout.header_length ? layout.header_length : static_cast<unsigned>(out.size()));
  put16(&out, 10, layout.record_length ? layout.record_length : record_length);
  return out;
}

std::string fixed_part(std::uint8_t version, std::uint16_t header_length, std::uint16_t record_length) {
  TableLayout layout;
  layout.version = version;
  layout.header_length = header_length;
  layout.record_length = record_length;
  return make_table(layout).substr(0, kFixedHeaderSize);
}

std::string descriptor(const std::string& name_area, char type, std::uint8_t length, std::uint8_t decimals) {
  std::string d(kDescriptorSize, '\0');
  const std::size_t name_bytes = name_area.size() < 11 ? name_area.size() : 11;
  d.replace(0, name_bytes, name_area, 0, name_bytes);
  d[11] = type;
  d[16] = static_cast<char>(length);
  d[17] = static_cast<char>(decimals);
  return d;
}

std::vector<FieldLayout> customer_fields() {
  return {{"NAME", 'C', 20, 0},
          {"BALANCE", 'N', 10, 2},
          {"JOINED", 'D', 8, 0},
          {"ACTIVE", 'L', 1, 0},
          {"NOTES", 'M', 10, 0}};
}

// Tied to customer_fields(): the record length is 1 + 20 + 10 + 8 + 1 + 10 = 50, and with no
// records the file size equals the structure length.
const char kCustomerSummary[] =
    "File Name          \x11\x10 CUSTOMER.DBF\n"
    "Number Of Fields   \x11\x10 5\n"
    "DBT File           \x11\x10 No\n"
    "Last Update        \x11\x10 07/15/91\n"
    "Number of Records  \x11\x10 0\n"
    "Structure Length   \x11\x10 193\n"
    "Record Length      \x11\x10 50\n"
    "File Size          \x11\x10 193\n\n";

std::vector<FieldLayout> numbered_fields(int count) {
  std::vector<FieldLayout> fields;
  for (int i = 1; i <= count; ++i) {
    // Room for the F, the ten digits of the largest 32-bit int and the NUL.
    char name[12];
    std::snprintf(name, sizeof name, "F%04d", i);
    fields.push_back({name, 'C', 10, 0});
  }
  return fields;
}

TableHead head_of(const std::string& bytes) {
  TableHead head;
  // Longer input is cut to the limit; shorter input sets a smaller size.
  head.size = bytes.size() < kMaxHeadBytes ? bytes.size() : kMaxHeadBytes;
  std::memcpy(head.bytes, bytes.data(), head.size);
  return head;
}

std::unique_ptr<Table> table_of(const std::string& bytes) {
  const std::unique_ptr<TableHead> head(new TableHead(head_of(bytes)));
  std::unique_ptr<Table> table(new Table);
  parse_table(*head, table.get());
  return table;
}

std::uint16_t record_length_of(const std::vector<FieldLayout>& fields) {
  unsigned length = 1;  // the deletion flag
  for (const FieldLayout& f : fields) length += f.type == 'C' ? f.length + 256u * f.decimals : f.length;
  return static_cast<std::uint16_t>(length);
}

namespace {

// A header whose descriptors end in the terminator and then after.
std::string header_ending_with(std::uint8_t version, const std::vector<FieldLayout>& fields,
                               const std::string& after) {
  TableLayout layout;
  layout.version = version;
  layout.fields = fields;
  layout.header_length = static_cast<std::uint16_t>(kFixedHeaderSize + kDescriptorSize * fields.size() + 1 + after.size());
  layout.record_length = record_length_of(fields);
  return make_table(layout) + after;
}

std::string hex_byte(std::uint8_t byte) {
  char text[3];
  std::snprintf(text, sizeof text, "%02x", byte);
  return text;
}

}  // namespace

std::vector<NamedBytes> producer_headers() {
  std::vector<FieldLayout> fields = customer_fields();
  fields.push_back({"WIDE", 'C', 300 % 256, 300 / 256});
  fields.push_back({"AMOUNT", 'F', 20, 4});
  fields.push_back({"_NullFlags", '0', 1, 0});
  const std::uint8_t versions[] = {0x03, 0x83, 0x04, 0x8B, 0x7B, 0x43, 0xCB, 0xE5,
                                   0x02, 0x05, 0x30, 0x31, 0x32, 0xFB, 0xF5};
  const std::pair<const char*, std::string> endings[] = {
      {"terminator_last", ""}, {"terminator_and_nul", std::string(1, '\0')}, {"backlink", std::string(263, '\0')}};
  std::vector<NamedBytes> headers;
  for (std::uint8_t version : versions) {
    for (const auto& ending : endings) {
      headers.push_back({"v" + hex_byte(version) + "_" + ending.first, header_ending_with(version, fields, ending.second)});
      // No fields: the terminator right after the fixed part, padded as the rest.
      headers.push_back(
          {"v" + hex_byte(version) + "_no_fields_" + ending.first, header_ending_with(version, {}, ending.second)});
    }
  }
  return headers;
}

namespace {

const char kClipperSource[] =
    "CLEAR\n"
    "SET TALK OFF\n"
    "USE CUSTOMER INDEX CUSTNAME\n"
    "DO WHILE .NOT. EOF()\n"
    "   ? NAME, BALANCE\n"
    "   SKIP\n"
    "ENDDO\n"
    "CLOSE DATABASES\n"
    "RETURN\n";

const char kXbaseWithComment[] =
    "* REPORT.PRG -- balances of every active customer\n"
    "procedure main\n"
    "   local nTotal := 0\n"
    "   use customer new\n"
    "   do while !eof()\n"
    "      if customer->active\n"
    "         nTotal += customer->balance\n"
    "      endif\n"
    "      skip\n"
    "   enddo\n"
    "   ? \"Total:\", nTotal\n"
    "return\n";

const char kCSource[] =
    "#include <stdio.h>\n"
    "\n"
    "int main(int argc, char **argv) {\n"
    "  for (int i = 1; i < argc; ++i) printf(\"%s\\n\", argv[i]);\n"
    "  return 0;\n"
    "}\n";

const char kShellScript[] =
    "#!/bin/sh\n"
    "set -e\n"
    "for table in *.DBF; do\n"
    "  dabforge \"$table\" all.prg\n"
    "done\n";

const char kBraceFirst[] =
    "{\n"
    "  \"name\": \"customer\",\n"
    "  \"fields\": [\"NAME\", \"BALANCE\", \"JOINED\"],\n"
    "  \"records\": 1200\n"
    "}\n";

const char kBasic[] =
    "10 REM PRINT THE TABLE\n"
    "20 OPEN \"I\", 1, \"CUSTOMER.TXT\"\n"
    "30 IF EOF(1) THEN 70\n"
    "40 INPUT #1, N$, B\n"
    "50 PRINT N$, B\n"
    "60 GOTO 30\n"
    "70 CLOSE 1\n";

const char kZeroFirst[] =
    "0 errors, 0 warnings\n"
    "0.5 s to build customer.prg\n"
    "03/15/91 last update of CUSTOMER.DBF\n";

const char kDateFirst[] =
    "2024-01-02 notes on the customer table\n"
    "- BALANCE needs two decimals\n"
    "- NOTES moves to the memo file\n";

// A DOS source whose first line is 32 characters long: its carriage return
// is byte 32, where a table's terminator could stand.
const char kDosSource[] =
    "* CUSTOMER MAINTENANCE, REV 2.10\r\n"
    "USE CUSTOMER\r\n"
    "BROWSE\r\n"
    "CLOSE DATABASES\r\n";

// Code page 1252 and Latin-1 texts whose first byte is a version byte.
const char kFunctionNotes[] = "\x83(x) = x * 2, the rate function of the old report\n";
const char kQuoted[] = "\x8b" "customer\x9b is the table's alias in the report\n";
const char kAlbanian[] = "\xcbsht\xeb tabela e klient\xebve\n";
const char kSwedish[] = "\xe5rsrapport f\xf6r kunder, tabellen CUSTOMER\n";
const char kEstonian[] = "\xf5htul uuendatakse kliendi tabelit\n";
const char kBoxChart[] = "\xfb done: customer.prg written\n\xfb done: orders.prg written\n";

// The fragment the tool writes for the customer table, the usual output.
const char kFragment[] =
    "/* FILENAME: CUSTOMER.DBF */\n"
    "\n"
    "/* declare variables */\n"
    "priv cName, nBalance, dJoined, lActive, mNotes \n"
    "\n"
    "/* initialize variables */\n"
    "cName       := spac(20)\n"
    "nBalance    := 0\n";

std::string repeated_past_a_header(const std::string& text) {
  std::string long_text;
  while (long_text.size() <= 65535) long_text += text;
  return long_text;
}

}  // namespace

std::vector<NamedBytes> program_texts() {
  const std::pair<const char*, std::string> texts[] = {
      {"clipper_source", kClipperSource},
      {"xbase_with_comment", kXbaseWithComment},
      {"c_source", kCSource},
      {"shell_script", kShellScript},
      {"brace_first", kBraceFirst},
      {"basic_line_numbers", kBasic},
      {"zero_first", kZeroFirst},
      {"date_first", kDateFirst},
      {"dos_source", kDosSource},
      {"cp1252_0x83_first", kFunctionNotes},
      {"cp1252_0x8b_first", kQuoted},
      {"latin1_0xcb_first", kAlbanian},
      {"latin1_0xe5_first", kSwedish},
      {"latin1_0xf5_first", kEstonian},
      {"latin1_0xfb_first", kBoxChart},
      {"fragment", kFragment},
      {"control_0x03_first", std::string("\x03") + kClipperSource},
  };
  std::vector<NamedBytes> all;
  for (const auto& text : texts) {
    all.push_back({text.first, text.second});
    all.push_back({std::string(text.first) + "_long", repeated_past_a_header(text.second)});
  }
  const std::pair<const char*, const char*> short_ones[] = {
      {"zero", "0"}, {"zero_three", "03"}, {"zero_line", "0\n"}, {"letter_c", "C"}, {"braces", "{}"}, {"empty", ""}};
  for (const auto& text : short_ones) all.push_back({std::string("short_") + text.first, text.second});
  return all;
}
