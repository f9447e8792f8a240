// The table reader: the fixed header and the field descriptors of a dBASE III
// table, parsed from bytes already read. Nothing here touches a file except
// read_table_head(), the one read at the edge.
#ifndef DABFORGE_TABLE_TABLE_HEADER_H
#define DABFORGE_TABLE_TABLE_HEADER_H

#include <cstddef>
#include <cstdint>

// The most descriptors any walk takes; later ones are never seen.
constexpr int kMaxDescriptors = 1024;
constexpr std::size_t kFixedHeaderSize = 32;
constexpr std::size_t kDescriptorSize = 32;
// Everything the tool ever reads of a table.
constexpr std::size_t kMaxHeadBytes = kFixedHeaderSize + kMaxDescriptors * kDescriptorSize;

constexpr std::uint8_t kVersionPlain = 0x03;
constexpr std::uint8_t kVersionWithMemo = 0x83;

struct FieldDescriptor {
  char name[11];  // NUL-terminated, at most 10 bytes
  std::uint8_t name_length;
  std::uint8_t type;
  std::uint8_t length;
  std::uint8_t decimals;
};

struct TableHeader {
  std::uint8_t version;
  std::uint8_t year;
  std::uint8_t month;
  std::uint8_t day;
  std::uint32_t record_count;
  std::uint16_t header_length;
  std::uint16_t record_length;
};

struct TableSummary {
  TableHeader header;
  int field_count;
  std::int64_t file_size;
};

// The bytes read from the start of a table: at most kMaxHeadBytes. A file
// shorter than that gives fewer; size is what it held.
struct TableHead {
  std::uint8_t bytes[kMaxHeadBytes];
  std::size_t size;
};

// A walk over the descriptors of a head. Each walk starts from the first
// descriptor, so every section of the output sees the same fields.
struct DescriptorWalk {
  const TableHead* head;
  int taken;
};

TableHeader parse_table_header(const TableHead& head);

DescriptorWalk start_walk(const TableHead& head);

// Fills *field with the next descriptor and returns true, or returns false at
// the terminator byte 0x0D, after the 1024th descriptor, or where the head
// ends before a descriptor's first 18 bytes (name area to decimal count).
bool next_descriptor(DescriptorWalk* walk, FieldDescriptor* field);

// Number of descriptors a full walk hands on.
int count_descriptors(const TableHead& head);

// What the summary shows of a table: its fixed header, the number of
// descriptors a walk hands on, and file_size as the caller measured it.
TableSummary summarise_table(const TableHead& head, std::int64_t file_size);

// Reads the head of the open file descriptor fd from offset 0. Returns false
// only when the read itself fails; a short or empty file is not a failure.
bool read_table_head(int fd, TableHead* head);

#endif
