#include "table/table_header.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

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
std::uint32_t byte_at(const TableHead& head, std::size_t offset) {
  return offset < head.size ? head.bytes[offset] : 0u;
}

std::uint16_t le16_at(const TableHead& head, std::size_t offset) {
  return static_cast<std::uint16_t>(byte_at(head, offset) | byte_at(head, offset + 1) << 8);
}

std::uint32_t le32_at(const TableHead& head, std::size_t offset) {
  return byte_at(head, offset) | byte_at(head, offset + 1) << 8 | byte_at(head, offset + 2) << 16 |
         byte_at(head, offset + 3) << 24;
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

}  // namespace

TableHeader parse_table_header(const TableHead& head) {
  TableHeader header;
  header.version = static_cast<std::uint8_t>(byte_at(head, kVersionAt));
  header.year = static_cast<std::uint8_t>(byte_at(head, kYearAt));
  header.month = static_cast<std::uint8_t>(byte_at(head, kMonthAt));
  header.day = static_cast<std::uint8_t>(byte_at(head, kDayAt));
  header.record_count = le32_at(head, kRecordCountAt);
  header.header_length = le16_at(head, kHeaderLengthAt);
  header.record_length = le16_at(head, kRecordLengthAt);
  return header;
}

DescriptorWalk start_walk(const TableHead& head) { return DescriptorWalk{&head, 0}; }

bool next_descriptor(DescriptorWalk* walk, FieldDescriptor* field) {
  if (walk->taken >= kMaxDescriptors) return false;
  const TableHead& head = *walk->head;
  const std::size_t at = kFixedHeaderSize + static_cast<std::size_t>(walk->taken) * kDescriptorSize;
  if (at >= head.size || head.bytes[at] == kTerminator) return false;
  if (head.size - at < kDescriptorBytesRead) return false;
  const std::uint8_t* d = head.bytes + at;
  copy_name(d, field);
  field->type = d[kTypeAt];
  field->length = d[kLengthAt];
  field->decimals = d[kDecimalsAt];
  ++walk->taken;
  return true;
}

int count_descriptors(const TableHead& head) {
  DescriptorWalk walk = start_walk(head);
  FieldDescriptor field;
  while (next_descriptor(&walk, &field)) {
  }
  return walk.taken;
}

TableSummary summarise_table(const TableHead& head, std::int64_t file_size) {
  return TableSummary{parse_table_header(head), count_descriptors(head), file_size};
}

bool read_table_head(int fd, TableHead* head) {
  head->size = 0;
  if (lseek(fd, 0, SEEK_SET) < 0) return false;
  // A regular file fills the buffer in one read; the loop only matters for
  // short reads, and ends at the first 0.
  while (head->size < kMaxHeadBytes) {
    ssize_t got = read(fd, head->bytes + head->size, kMaxHeadBytes - head->size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    head->size += static_cast<std::size_t>(got);
  }
  return true;
}
