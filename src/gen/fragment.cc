#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "gen/fragment.h"
#include "gen/forms.h"
#include "gen/names.h"
#include "gen/xbase_words.h"
#include "text/text.h"

namespace {

// A declaration line ends as soon as its length reaches this.
constexpr std::size_t kDeclarationLineLimit = 68;
// Width of the name columns in assignments and in the structure array.
constexpr std::size_t kNameColumn = 10;

// The text is written through a cursor, with no call per piece. Names and
// the alias are copied as whole 16-byte blocks and the cursor advanced by the
// length that counts, so the buffer keeps this much room past the cursor.
constexpr std::size_t kBlock = 16;

// Each section's room is made from the bytes its lines can take, summed here
// from the very literals the lines write, so a longer literal raises its
// bound by itself. The variable name is the prefix and the name column.
template <std::size_t N>
constexpr std::size_t bytes_of(const char (&)[N]) {
  return N - 1;
}

constexpr std::size_t widest(std::size_t a) { return a; }

template <typename... More>
constexpr std::size_t widest(std::size_t a, std::size_t b, More... more) {
  return widest(a > b ? a : b, more...);
}

constexpr std::size_t digits_of(unsigned long value) { return value < 10 ? 1 : 1 + digits_of(value / 10); }

constexpr std::size_t kVariableBytes = 1 + kNameColumn;
// The widest numbers: a field's length is two bytes, its decimal count one,
// its type one byte written as it is.
constexpr std::size_t kLengthDigits = digits_of(0xFFFF);
constexpr std::size_t kDecimalsDigits = digits_of(0xFF);
constexpr std::size_t kTypeBytes = 1;

constexpr char kFileNameOpen[] = "/* FILENAME: ";
constexpr char kFileNameClose[] = " */\n\n";
constexpr char kDeclareHeading[] = "/* declare variables */\n";
// The path is added to this at run time.
constexpr std::size_t kHeadBytes = bytes_of(kFileNameOpen) + bytes_of(kFileNameClose) + bytes_of(kDeclareHeading);

constexpr char kDeclarationOpen[] = "priv ";
constexpr char kDeclarationNext[] = ", ";
constexpr char kDeclarationLast[] = " ";
constexpr char kLineEnd[] = "\n";
constexpr std::size_t kDeclarationBytes = bytes_of(kDeclarationOpen) + kVariableBytes +
                                          widest(bytes_of(kDeclarationNext), bytes_of(kDeclarationLast)) +
                                          bytes_of(kLineEnd);
constexpr char kDeclarationsEnd[] = "\n\n";
constexpr char kInitialiseHeading[] = "/* initialize variables */\n";
constexpr std::size_t kDeclarationsTailBytes = bytes_of(kDeclarationsEnd) + bytes_of(kInitialiseHeading);

constexpr char kCharacterOpen[] = " := spac(";
constexpr char kCharacterClose[] = ")\n";
constexpr char kDateInitial[] = " := ctod(\"\")\n";
constexpr char kLogicalInitial[] = " := .f.\n";
constexpr char kCommentOpen[] = "/* ";
constexpr char kMemoInitial[] = " := spac(4096) <memo field> */\n";
constexpr char kNumericInitial[] = " := 0\n";
constexpr std::size_t kInitialisationBytes =
    widest(kVariableBytes + bytes_of(kCharacterOpen) + kLengthDigits + bytes_of(kCharacterClose),
           kVariableBytes + bytes_of(kDateInitial), kVariableBytes + bytes_of(kLogicalInitial),
           bytes_of(kCommentOpen) + kVariableBytes + bytes_of(kMemoInitial),
           kVariableBytes + bytes_of(kNumericInitial));
constexpr char kFillHeading[] = "/* fill variables with field data */\n";
constexpr std::size_t kInitialisationsTailBytes = bytes_of(kLineEnd) + bytes_of(kFillHeading);

// Loads and stores: the same pieces in the other order, plus the alias and
// its arrow (added at run time); a memo field has a comment line instead.
constexpr char kMemoComment[] = " <memo field> */\n";
constexpr char kAssign[] = " := ";
constexpr std::size_t kMemoCommentBytes = bytes_of(kCommentOpen) + kVariableBytes + bytes_of(kMemoComment);
constexpr std::size_t kLoadStoreBytes =
    widest(kMemoCommentBytes, kVariableBytes + bytes_of(kAssign) + kNameColumn + bytes_of(kLineEnd));
constexpr char kPutHeading[] = "/* put variables into fields */\n";
constexpr std::size_t kLoadsTailBytes = bytes_of(kLineEnd) + bytes_of(kPutHeading);
constexpr char kCommit[] = "dbcommit()\n\n";
constexpr char kStructureHeading[] = "/* create structure array */\n";
constexpr char kStructureStart[] = "aDbf  := {}\n\n";
constexpr std::size_t kStoresTailBytes = bytes_of(kCommit) + bytes_of(kStructureHeading) + bytes_of(kStructureStart);

constexpr char kStructureOpen[] = "aadd(aDbf, { \"";
constexpr char kStructureType[] = "\",\"";
constexpr char kStructureLength[] = "\",";
constexpr char kStructureDecimals[] = ",";
constexpr char kStructureClose[] = " } )\n";
constexpr std::size_t kStructureBytes = bytes_of(kStructureOpen) + kNameColumn + bytes_of(kStructureType) + kTypeBytes +
                                        bytes_of(kStructureLength) + kLengthDigits + bytes_of(kStructureDecimals) +
                                        kDecimalsDigits + bytes_of(kStructureClose);

constexpr char kCreateComment[] = "\n/* dbcreate(<yourDbf>,aDbf) */\n";
constexpr char kEndOf[] = "/*================================================= End Of ";
constexpr char kEndOfClose[] = " */\n\n";
// The path is added to this at run time.
constexpr std::size_t kTailBytes = bytes_of(kCreateComment) + bytes_of(kEndOf) + bytes_of(kEndOfClose);

// One field as the sections write it. The lower-case name is padded with
// spaces to the name column; a block copied from the prefix (or, with no
// prefix, from the name) with the initial put in gives the variable name,
// "cName     ". Kept small: these pages are touched once per run. The length
// sits right after the initial, where it is aligned without padding.
struct FieldLine {
  char prefix;
  char lower[kNameColumn];
  char initial;  // the display name's first character
  std::uint16_t length;
  std::uint8_t prefix_length;
  std::uint8_t name_length;
  std::uint8_t type;
  std::uint8_t decimals;
};
constexpr std::size_t kLowerAt = 1;
static_assert(offsetof(FieldLine, lower) == kLowerAt, "the prefix comes right before the name");
static_assert(sizeof(FieldLine) >= kLowerAt + kBlock, "a block copied from the name stays in the line");
static_assert(sizeof(FieldLine) == 18, "no padding: the record is only its pieces");

// Every byte value as three right-aligned columns; the unpadded number is
// its tail. Rows are wide enough for a 4-byte copy from any digit.
struct ThreeWideTable {
  char text[256][8];
};

constexpr ThreeWideTable make_three_wide() {
  ThreeWideTable table{};
  for (int v = 0; v < 256; ++v) {
    table.text[v][0] = v >= 100 ? static_cast<char>('0' + v / 100) : ' ';
    table.text[v][1] = v >= 10 ? static_cast<char>('0' + v / 10 % 10) : ' ';
    table.text[v][2] = static_cast<char>('0' + v % 10);
    for (int i = 3; i < 8; ++i) table.text[v][i] = ' ';
  }
  return table;
}

constexpr ThreeWideTable kThreeWide = make_three_wide();

// The text is reserved once at its largest and made longer section by
// section, each by its own bound, so the bytes cleared by the string beyond
// the final text stay few: clearing is what first touches each page.
char* make_room(std::string* text, char* p, std::size_t bytes) {
  const std::size_t used = static_cast<std::size_t>(p - text->data());
  if (text->size() < used + bytes + kBlock) text->resize(used + bytes + kBlock);
  return &(*text)[0] + used;
}

// Debug builds check after each section that its cursor, which started at
// room, stayed inside the bytes made for it.
void check_inside(const char* room, std::size_t bytes, const char* p) {
  assert(p >= room && static_cast<std::size_t>(p - room) <= bytes);
  static_cast<void>(room);
  static_cast<void>(bytes);
  static_cast<void>(p);
}

template <std::size_t N>
char* put(char* p, const char (&literal)[N]) {
  std::memcpy(p, literal, N - 1);
  return p + N - 1;
}

char* put(char* p, const std::string& text) {
  std::memcpy(p, text.data(), text.size());
  return p + text.size();
}

// Copies a whole block (the buffer has room) and counts only length bytes.
char* put_block(char* p, const char* block, std::size_t length) {
  std::memcpy(p, block, kBlock);
  return p + length;
}

const char* line_bytes(const FieldLine& f) { return reinterpret_cast<const char*>(&f); }

// The lower-case name, counting length bytes of it and its padding.
char* put_lower(char* p, const FieldLine& f, std::size_t length) {
  return put_block(p, line_bytes(f) + kLowerAt, length);
}

// The prefix and the display name, counting the prefix and length bytes.
char* put_variable(char* p, const FieldLine& f, std::size_t length) {
  std::memcpy(p, line_bytes(f) + kLowerAt - f.prefix_length, kBlock);
  p[f.prefix_length] = f.initial;
  return p + f.prefix_length + length;
}

// A number of 256 or more, in its 3 to 5 digits; it fills three columns or
// more by itself, so it is the same right-aligned or not. Off the fast path:
// only character fields of Clipper and Harbour tables are this long.
char* put_wide_unsigned(char* p, unsigned value) {
  char digits[5];
  std::size_t count = 0;
  while (value != 0) {
    digits[sizeof digits - 1 - count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  std::memcpy(p, digits + sizeof digits - count, count);
  return p + count;
}

// value below 65536, right-aligned in three columns or wider.
char* put_three_wide(char* p, unsigned value) {
  if (value > 255) return put_wide_unsigned(p, value);
  std::memcpy(p, kThreeWide.text[value], 4);
  return p + 3;
}

// value below 65536, unpadded.
char* put_unsigned(char* p, unsigned value) {
  if (value > 255) return put_wide_unsigned(p, value);
  const std::size_t digits = value >= 100 ? 3 : value >= 10 ? 2 : 1;
  std::memcpy(p, kThreeWide.text[value] + 3 - digits, 4);
  return p + digits;
}

// Byte by byte: a wide copy out of n, just built byte by byte, would wait on
// store forwarding (this cost 40% of the composing).
void fill_line(const FieldDescriptor& field, const TextConventions& conventions, FieldLine* line) {
  const FieldNames n = field_names(field, conventions);
  line->prefix = n.prefix;
  std::memset(line->lower, ' ', kNameColumn);
  for (std::size_t i = 0; i < n.name_length; ++i) line->lower[i] = n.lower[i];
  line->initial = n.name_length > 0 ? n.initial : ' ';
  line->prefix_length = static_cast<std::uint8_t>(n.prefix_length);
  line->name_length = static_cast<std::uint8_t>(n.name_length);
  line->type = n.type;
  line->length = field.length;
  line->decimals = field.decimals;
}

// Every section writes from these lines.
void fill_lines(const Table& table, const TextConventions& conventions, FieldLine* lines) {
  for (std::size_t i = 0; i < table.field_count; ++i) fill_line(table.fields[i], conventions, &lines[i]);
}

char* put_declarations(char* p, const FieldLine* lines, std::size_t count) {
  std::size_t line_length = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const FieldLine& f = lines[i];
    const bool last = i == count - 1;
    char* const entry_start = p;
    if (line_length == 0) p = put(p, kDeclarationOpen);
    p = put_variable(p, f, f.name_length);
    p = last ? put(p, kDeclarationLast) : put(p, kDeclarationNext);
    line_length += static_cast<std::size_t>(p - entry_start);
    if (line_length >= kDeclarationLineLimit) {
      if (!last) p[-2] = ' ';
      p = put(p, kLineEnd);
      line_length = 0;
    }
  }
  return p;
}

char* put_initialisations(char* p, const FieldLine* lines, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const FieldLine& f = lines[i];
    switch (f.type) {
      case 'C':
        p = put_variable(p, f, kNameColumn);
        p = put(p, kCharacterOpen);
        p = put_unsigned(p, f.length);
        p = put(p, kCharacterClose);
        break;
      case 'D':
        p = put_variable(p, f, kNameColumn);
        p = put(p, kDateInitial);
        break;
      case 'L':
        p = put_variable(p, f, kNameColumn);
        p = put(p, kLogicalInitial);
        break;
      case 'M':
        p = put(p, kCommentOpen);
        p = put_variable(p, f, kNameColumn);
        p = put(p, kMemoInitial);
        break;
      case 'N':
        p = put_variable(p, f, kNameColumn);
        p = put(p, kNumericInitial);
        break;
      default:
        break;
    }
  }
  return p;
}

char* put_memo_comment(char* p, const FieldLine& f) {
  p = put(p, kCommentOpen);
  p = put_variable(p, f, kNameColumn);
  return put(p, kMemoComment);
}

// "alias->" as a block; an alias is at most 8 characters.
struct AliasArrow {
  char text[kBlock];
  std::size_t length;
};

AliasArrow alias_arrow(const std::string& alias) {
  AliasArrow arrow;
  std::memset(arrow.text, ' ', kBlock);
  arrow.length = alias.size() < kBlock - 2 ? alias.size() : kBlock - 2;
  std::memcpy(arrow.text, alias.data(), arrow.length);
  std::memcpy(arrow.text + arrow.length, "->", 2);
  arrow.length += 2;
  return arrow;
}

char* put_loads(char* p, const FieldLine* lines, std::size_t count, const AliasArrow& alias) {
  for (std::size_t i = 0; i < count; ++i) {
    const FieldLine& f = lines[i];
    if (f.type == 'M') {
      p = put_memo_comment(p, f);
      continue;
    }
    p = put_variable(p, f, kNameColumn);
    p = put(p, kAssign);
    p = put_block(p, alias.text, alias.length);
    p = put_lower(p, f, f.name_length);
    p = put(p, kLineEnd);
  }
  return p;
}

char* put_stores(char* p, const FieldLine* lines, std::size_t count, const AliasArrow& alias) {
  for (std::size_t i = 0; i < count; ++i) {
    const FieldLine& f = lines[i];
    if (f.type == 'M') {
      p = put_memo_comment(p, f);
      continue;
    }
    p = put_block(p, alias.text, alias.length);
    p = put_lower(p, f, kNameColumn);
    p = put(p, kAssign);
    p = put_variable(p, f, f.name_length);
    p = put(p, kLineEnd);
  }
  return p;
}

char* put_structure(char* p, const FieldLine* lines, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const FieldLine& f = lines[i];
    p = put(p, kStructureOpen);
    p = put_lower(p, f, kNameColumn);
    p = put(p, kStructureType);
    *p = static_cast<char>(f.type);
    p += f.type != 0 ? 1 : 0;
    p = put(p, kStructureLength);
    p = put_three_wide(p, f.length);
    p = put(p, kStructureDecimals);
    p = put_three_wide(p, f.decimals);
    p = put(p, kStructureClose);
  }
  return p;
}

// The plain forms hold for every field when no variable starts a command or
// is NIL or aDbf, each name is written as stored (no byte made neutral, no
// dot), no variable is a field's name and no two fields share a name. A
// cheap, conservative test: a table it refuses goes to the forms, which
// write the ordinary bytes for whatever needs no form.
using NameKey = std::pair<std::uint64_t, std::uint16_t>;

// The ten bytes from at, as one key: a lower name padded with blanks, or
// the prefix and the first nine bytes of the lower name.
NameKey key_at(const char* at) {
  NameKey key;
  std::memcpy(&key.first, at, 8);
  std::memcpy(&key.second, at + 8, 2);
  return key;
}

NameKey name_key(const FieldLine& f) { return key_at(line_bytes(f) + kLowerAt); }
NameKey variable_key(const FieldLine& f) { return key_at(line_bytes(f)); }

std::size_t key_slot(const NameKey& key, unsigned bits) {
  const std::uint64_t mixed = key.first * 0x9E3779B97F4A7C15ull ^ (key.second + 1u) * 0xC2B2AE3D27D4EB4Full;
  return static_cast<std::size_t>(mixed >> (64 - bits));
}

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

// True when one of the eight bytes is '.' or '_'.
bool holds_dot_or_underscore(std::uint64_t eight) {
  const std::uint64_t dots = eight ^ (kOnes * '.');
  const std::uint64_t lines = eight ^ (kOnes * '_');
  return ((((dots - kOnes) & ~dots) | ((lines - kOnes) & ~lines)) & kHighs) != 0;
}

bool dot_or_underscore(char c) { return c == '.' || c == '_'; }

// A neutral byte is written '_', so a lower name with neither '_' nor '.'
// is the name as stored; only one with either is read byte by byte (a loop
// of its own for every name would cost a mispredicted exit per field). A
// second byte of a double-byte character stays as stored in both.
bool written_as_stored(const FieldDescriptor& field, const FieldLine& f) {
  std::uint64_t head;
  std::memcpy(&head, f.lower, 8);
  if (!holds_dot_or_underscore(head) && !dot_or_underscore(f.lower[8]) && !dot_or_underscore(f.lower[9])) return true;
  for (std::size_t i = 0; i < f.name_length; ++i)
    if (f.lower[i] == '.' || (f.lower[i] == '_' && field.name[i] != '_')) return false;
  return true;
}

bool plain_field(const FieldDescriptor& field, const FieldLine& f) {
  if (f.prefix_length == 0 || f.prefix == '.' || !written_as_stored(field, f)) return false;
  if (may_start_a_command(static_cast<unsigned char>(f.prefix), static_cast<unsigned char>(f.initial))) {
    char variable[1 + kNameColumn];
    variable[0] = f.prefix;
    std::memcpy(variable + 1, f.lower, kNameColumn);
    variable[1] = f.initial;
    if (starts_a_command(variable, 1u + f.name_length)) return false;
  }
  if (f.name_length == 3 && is_nil(f.lower, 3)) return false;
  if (f.name_length == 4 && std::memcmp(f.lower, "adbf", 4) == 0) return false;
  if (f.name_length == 3 && f.prefix == 'a' && std::memcmp(f.lower, "dbf", 3) == 0) return false;
  return true;
}

bool plain_fields(const Table& table, const FieldLine* lines) {
  const std::size_t count = table.field_count;
  for (std::size_t i = 0; i < count; ++i)
    if (!plain_field(table.fields[i], lines[i])) return false;
  // The names in an open table of at least two slots a name; a name found
  // again is repeated, a variable found is a field's name.
  unsigned bits = 4;
  while ((1u << bits) < 2u * static_cast<unsigned>(count)) ++bits;
  static std::uint16_t slots[2 * kMaxDescriptors];
  const std::size_t mask = (std::size_t{1} << bits) - 1;
  std::memset(slots, 0, (mask + 1) * sizeof slots[0]);
  for (std::size_t i = 0; i < count; ++i) {
    const NameKey key = name_key(lines[i]);
    std::size_t s = key_slot(key, bits);
    for (; slots[s] != 0; s = (s + 1) & mask)
      if (name_key(lines[slots[s] - 1]) == key) return false;
    slots[s] = static_cast<std::uint16_t>(i + 1);
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (lines[i].name_length >= kNameColumn) continue;  // eleven bytes: longer than any name
    // The prefix and the lower name: the variable as the compiler compares it.
    const NameKey key = variable_key(lines[i]);
    for (std::size_t s = key_slot(key, bits); slots[s] != 0; s = (s + 1) & mask)
      if (name_key(lines[slots[s] - 1]) == key) return false;
  }
  return true;
}

}  // namespace

std::string compose_fragment(const Table& table, const std::string& input_path, std::string* text,
                             const TextConventions& conventions) {
  const std::string listed = listed_path_in_comment(input_path, conventions);
  const std::string alias_name = alias_of(input_path, conventions);
  FieldLine lines[kMaxDescriptors];
  fill_lines(table, conventions, lines);
  const std::size_t count = table.field_count;
  if (!plain_alias(alias_name) || !plain_fields(table, lines)) {
    const TableForms forms = table_forms(table, alias_name, conventions);
    compose_with_forms(table, forms, listed, text);
    return forms.note;
  }
  const AliasArrow alias = alias_arrow(alias_name);

  // Each room holds a section's lines and the fixed text up to the next room;
  // the sizes are worked out where each room is made, so few stay live.
  const std::size_t fields = static_cast<std::size_t>(count);
  const std::size_t load_store = fields * (kLoadStoreBytes + alias.length);
  const std::size_t path = listed.size();
  text->clear();
  text->reserve(kHeadBytes + fields * (kDeclarationBytes + kInitialisationBytes + kStructureBytes) + 2 * load_store +
                kDeclarationsTailBytes + kInitialisationsTailBytes + kLoadsTailBytes + kStoresTailBytes + kTailBytes +
                2 * path + kBlock);
  char* p = &(*text)[0];

  const std::size_t head = kHeadBytes + path;
  char* room = make_room(text, p, head);
  p = put(room, kFileNameOpen);
  p = put(p, listed);
  p = put(p, kFileNameClose);
  p = put(p, kDeclareHeading);
  check_inside(room, head, p);

  const std::size_t declarations = fields * kDeclarationBytes + kDeclarationsTailBytes;
  room = make_room(text, p, declarations);
  p = put_declarations(room, lines, count);
  p = put(p, kDeclarationsEnd);
  p = put(p, kInitialiseHeading);
  check_inside(room, declarations, p);

  const std::size_t initialisations = fields * kInitialisationBytes + kInitialisationsTailBytes;
  room = make_room(text, p, initialisations);
  p = put_initialisations(room, lines, count);
  p = put(p, kLineEnd);
  p = put(p, kFillHeading);
  check_inside(room, initialisations, p);

  const std::size_t loads = load_store + kLoadsTailBytes;
  room = make_room(text, p, loads);
  p = put_loads(room, lines, count, alias);
  p = put(p, kLineEnd);
  p = put(p, kPutHeading);
  check_inside(room, loads, p);

  const std::size_t stores = load_store + kStoresTailBytes;
  room = make_room(text, p, stores);
  p = put_stores(room, lines, count, alias);
  p = put(p, kCommit);
  p = put(p, kStructureHeading);
  p = put(p, kStructureStart);
  check_inside(room, stores, p);

  const std::size_t structure = fields * kStructureBytes;
  room = make_room(text, p, structure);
  p = put_structure(room, lines, count);
  check_inside(room, structure, p);

  const std::size_t tail = kTailBytes + path;
  room = make_room(text, p, tail);
  p = put(room, kCreateComment);
  p = put(p, kEndOf);
  p = put(p, listed);
  p = put(p, kEndOfClose);
  check_inside(room, tail, p);

  text->resize(static_cast<std::size_t>(p - text->data()));
  return std::string();
}
