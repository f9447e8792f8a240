#include "table_fixture.h"

#include <cstdio>
#include <cstring>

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
    std::memcpy(&d[0], f.name.data(), f.name.size() < 11 ? f.name.size() : 11);
    d[11] = f.type;
    d[16] = static_cast<char>(f.length);
    d[17] = static_cast<char>(f.decimals);
    out += d;
    record_length += f.length;
  }
  if (layout.terminator) out += '\x0d';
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
    char name[12];
    std::snprintf(name, sizeof name, "F%04d", i);
    fields.push_back({name, 'C', 10, 0});
  }
  return fields;
}

TableHead head_of(const std::string& bytes) {
  TableHead head;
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
