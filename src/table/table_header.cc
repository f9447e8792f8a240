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
void take_length(const std::uint8_t* d, FieldDescriptor* field) {
  if (field->type == 'C') {
    field->length = static_cast<std::uint16_t>(d[kLengthAt] | d[kDecimalsAt] << 8);
    field->decimals = 0;
  } else {
    field->length = d[kLengthAt];
    field->decimals = d[kDecimalsAt];
  }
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

bool looks_like_table(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0 || !is_dbase3_version(bytes[kVersionAt])) return false;
  const std::size_t header_length = le16_at(bytes, size, kHeaderLengthAt);
  if (header_length < 1 || header_length > size) return false;
  if (bytes[header_length - 1] == kTerminator) return true;
  // The terminator where the descriptors end, padding after it within the
  // header (Harbour and Clipper write 0x0D 0x00).
  for (std::size_t at = kFixedHeaderSize; at < header_length; at += kDescriptorSize)
    if (bytes[at] == kTerminator) return true;
  return false;
}
