#include "table/table_header.h"

#include <cstring>

namespace {

// Header offsets.
constexpr std::size_t kVersionAt = 0;
constexpr std::size_t kYearAt = 1;
constexpr std::size_t kMonthAt = 2;
constexpr std::size_t kDayAt = 3;
constexpr std::size_t kRecordCountAt = 4;
constexpr std::size_t kHeaderLengthAt = 8;
constexpr std::size_t kRecordLengthAt = 10;

// Descriptor offsets.
constexpr std::size_t kNameArea = 11;
constexpr std::size_t kTypeAt = 11;
constexpr std::size_t kLengthAt = 16;
constexpr std::size_t kDecimalsAt = 17;
constexpr std::size_t kDescriptorBytesRead = 18;

constexpr std::uint8_t kTerminator = 0x0D;

// The smallest header: the fixed part and the terminator. Every record
// holds at least its deletion flag.
constexpr std::size_t kShortestHeader = kFixedHeaderSize + 1;
constexpr std::size_t kDeletionFlag = 1;

// A byte the file does not hold reads as 0, so a field supplied only in part
// keeps what it has in its low-order bytes.
std::uint32_t byte_at(const std::uint8_t* bytes, std::size_t size, std::size_t offset) {
  return offset < size ? bytes[offset] : 0u;
}

std::uint16_t le16_at(const std::uint8_t* bytes, std::size_t size, std::size_t offset) {
  return static_cast<std::uint16_t>(byte_at(bytes, size, offset) | byte_at(bytes, size, offset + 1) << 8);
}

std::uint32_t le32_at(const std::uint8_t* bytes, std::size_t size, std::size_t offset) {
  return byte_at(bytes, size, offset) | byte_at(bytes, size, offset + 1) << 8 |
         byte_at(bytes, size, offset + 2) << 16 | byte_at(bytes, size, offset + 3) << 24;
}

TableHeader parse_header(const TableHead& head) {
  const std::uint8_t* b = head.bytes;
  const std::size_t n = head.size;
  TableHeader header;
  header.version = static_cast<std::uint8_t>(byte_at(b, n, kVersionAt));
  header.year = static_cast<std::uint8_t>(byte_at(b, n, kYearAt));
  header.month = static_cast<std::uint8_t>(byte_at(b, n, kMonthAt));
  header.day = static_cast<std::uint8_t>(byte_at(b, n, kDayAt));
  header.record_count = le32_at(b, n, kRecordCountAt);
  header.header_length = le16_at(b, n, kHeaderLengthAt);
  header.record_length = le16_at(b, n, kRecordLengthAt);
  return header;
}

void copy_name(const std::uint8_t* area, FieldDescriptor* field) {
  // The whole area in one fixed-size copy (a call for a few bytes costs more);
  // a name area with no NUL at all still gives at most 10 bytes.
  std::memcpy(field->name, area, kNameArea);
  std::size_t length = 0;
  while (length < kNameArea - 1 && area[length] != 0) ++length;
  field->name[length] = '\0';
  field->name_length = static_cast<std::uint8_t>(length);
}

// Clipper and Harbour store a character field longer than 255 with the high
// byte of its length in the decimal-count byte; a character field has no
// decimals, so for a shorter one that byte is 0.
bool is_character(const std::uint8_t* d) { return d[kTypeAt] == 'C'; }

std::uint16_t field_length(const std::uint8_t* d) {
  if (is_character(d)) return static_cast<std::uint16_t>(d[kLengthAt] | d[kDecimalsAt] << 8);
  return d[kLengthAt];
}

void take_length(const std::uint8_t* d, FieldDescriptor* field) {
  field->length = field_length(d);
  field->decimals = is_character(d) ? 0 : d[kDecimalsAt];
}

// Whether a descriptor starts at offset at: not past the head, not at the
// terminator, and with its first 18 bytes there.
bool descriptor_at(const TableHead& head, std::size_t at) {
  return at < head.size && head.bytes[at] != kTerminator && head.size - at >= kDescriptorBytesRead;
}

}  // namespace

bool is_dbase3_version(std::uint8_t version) { return version == kVersionPlain || version == kVersionWithMemo; }

void parse_table(const TableHead& head, Table* table) {
  table->header = parse_header(head);
  table->has_dbase3_version = is_dbase3_version(table->header.version);
  std::size_t count = 0;
  for (; count < kMaxDescriptors; ++count) {
    const std::size_t at = kFixedHeaderSize + count * kDescriptorSize;
    if (!descriptor_at(head, at)) break;
    const std::uint8_t* d = head.bytes + at;
    FieldDescriptor* field = &table->fields[count];
    copy_name(d, field);
    field->type = d[kTypeAt];
    take_length(d, field);
  }
  table->field_count = count;
}

std::size_t header_bytes_to_check(const std::uint8_t* bytes, std::size_t size) {
  if (size < kFixedHeaderSize) return 0;
  const std::size_t header_length = le16_at(bytes, size, kHeaderLengthAt);
  if (header_length < kShortestHeader || le16_at(bytes, size, kRecordLengthAt) < kDeletionFlag) return 0;
  return header_length;
}

// The walk of parse_table, but over the whole declared header: a descriptor
// must fit before the byte the terminator needs, and nothing else in them is
// taken on trust, so the record length is what tells a table from text.
bool looks_like_table(const std::uint8_t* bytes, std::size_t size) {
  const std::size_t header_length = header_bytes_to_check(bytes, size);
  if (header_length == 0 || header_length > size) return false;
  std::size_t record_length = kDeletionFlag;
  for (std::size_t at = kFixedHeaderSize; at < header_length; at += kDescriptorSize) {
    if (bytes[at] == kTerminator) return record_length == le16_at(bytes, size, kRecordLengthAt);
    if (header_length - at < kDescriptorSize + 1) return false;
    record_length += field_length(bytes + at);
  }
  return false;
}
