// The table reader: the head of a dBASE III table (the fixed header and the
// field descriptors), parsed once from bytes already read into one record of
// the table. Nothing here touches a file.
#ifndef DABFORGE_TABLE_TABLE_HEADER_H
#define DABFORGE_TABLE_TABLE_HEADER_H

#include <cstddef>
#include <cstdint>

// The most descriptors a table is taken with; later ones are never seen.
constexpr std::size_t kMaxDescriptors = 1024;
constexpr std::size_t kFixedHeaderSize = 32;
constexpr std::size_t kDescriptorSize = 32;
// Everything the tool ever reads of a table.
constexpr std::size_t kMaxHeadBytes = kFixedHeaderSize + kMaxDescriptors * kDescriptorSize;

constexpr std::uint8_t kVersionPlain = 0x03;
constexpr std::uint8_t kVersionWithMemo = 0x83;

// One field as the table means it. The name is the bytes of the name area
// before its first NUL, at most 10. A character field's length is its length
// byte plus 256 times its decimal-count byte, as Clipper and Harbour store a
// wide one, and it has no decimals; every other type keeps both bytes.
struct FieldDescriptor {
  char name[11];  // NUL-terminated
  std::uint8_t name_length;
  std::uint8_t type;  // as stored
  std::uint16_t length;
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

// The bytes read from the start of a table: at most kMaxHeadBytes. A file
// shorter than that gives fewer; size is what it held.
struct TableHead {
  std::uint8_t bytes[kMaxHeadBytes];
  std::size_t size;
};

// The whole table as every later step sees it. The fields are those of one
// walk over the descriptors: in file order, up to the terminator byte 0x0D,
// the 1024th descriptor, or the end of the head before a descriptor's first
// 18 bytes (name area to decimal count), whichever comes first. A field the
// head supplies only in part keeps 0 in the bytes it lacks.
struct Table {
  TableHeader header;
  bool has_dbase3_version;  // the version byte is 0x03 or 0x83
  std::size_t field_count;
  FieldDescriptor fields[kMaxDescriptors];
};

// True for the two version bytes of a dBASE III table, 0x03 and 0x83.
bool is_dbase3_version(std::uint8_t version);

// Parses the head into *table, once.
void parse_table(const TableHead& head, Table* table);

// How many bytes from a file's start tell whether it begins with an xBase
// table's header, from its first kFixedHeaderSize bytes (size of them; fewer
// where the file is shorter): the header length the fixed part declares, or
// 0 when the fixed part already rules a table out.
std::size_t header_bytes_to_check(const std::uint8_t* bytes, std::size_t size);

// True when bytes, the start of a file (size of them: the whole file, or at
// least header_bytes_to_check() of them), are the header of a table as any
// producer writes it, whatever its version byte: the fixed part, 32-byte
// field descriptors, the terminator 0x0D where they end within the header
// length it declares (FoxPro's backlink area or any padding after it), and
// the record length the fields add up to, a deletion flag byte and each
// field's length as FieldDescriptor takes it.
bool looks_like_table(const std::uint8_t* bytes, std::size_t size);

#endif
