#include <cstddef>
#include <cstdint>
#include <cstring>

#include "gen/gen.h"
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
// Most bytes one field adds to each section (load and store also copy the
// alias and its arrow once). A character field's length may take five digits
// (65535): the structure line counts them, and the memo line stays the
// longest initialisation.
constexpr std::size_t kDeclarationBytes = 19;
constexpr std::size_t kInitialisationBytes = 45;
constexpr std::size_t kLoadStoreBytes = 31;
constexpr std::size_t kStructureBytes = 44;
// Each piece of the frame around the sections, without the path it names.
constexpr std::size_t kFramePieceBytes = 128;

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
void fill_line(const FieldDescriptor& field, FieldLine* line) {
  const FieldNames n = field_names(field);
  line->prefix = n.prefix[0];
  std::memset(line->lower, ' ', kNameColumn);
  for (std::size_t i = 0; i < n.name_length; ++i) line->lower[i] = n.lower[i];
  line->initial = n.name_length > 0 ? n.display[0] : ' ';
  line->prefix_length = static_cast<std::uint8_t>(n.prefix_length);
  line->name_length = static_cast<std::uint8_t>(n.name_length);
  line->type = field.type;
  line->length = field.length;
  line->decimals = field.decimals;
}

// Every section writes from these lines.
void fill_lines(const Table& table, FieldLine* lines) {
  for (int i = 0; i < table.field_count; ++i) fill_line(table.fields[i], &lines[i]);
}

char* put_declarations(char* p, const FieldLine* lines, int count) {
  std::size_t line_length = 0;
  for (int i = 0; i < count; ++i) {
    const FieldLine& f = lines[i];
    const bool last = i == count - 1;
    char* const entry_start = p;
    if (line_length == 0) p = put(p, "priv ");
    p = put_variable(p, f, f.name_length);
    p = last ? put(p, " ") : put(p, ", ");
    line_length += static_cast<std::size_t>(p - entry_start);
    if (line_length >= kDeclarationLineLimit) {
      if (!last) p[-2] = ' ';
      p = put(p, "\n");
      line_length = 0;
    }
  }
  return p;
}

char* put_initialisations(char* p, const FieldLine* lines, int count) {
  for (int i = 0; i < count; ++i) {
    const FieldLine& f = lines[i];
    switch (f.type) {
      case 'C':
        p = put_variable(p, f, kNameColumn);
        p = put(p, " := spac(");
        p = put_unsigned(p, f.length);
        p = put(p, ")\n");
        break;
      case 'D':
        p = put_variable(p, f, kNameColumn);
        p = put(p, " := ctod(\"\")\n");
        break;
      case 'L':
        p = put_variable(p, f, kNameColumn);
        p = put(p, " := .f.\n");
        break;
      case 'M':
        p = put(p, "/* ");
        p = put_variable(p, f, kNameColumn);
        p = put(p, " := spac(4096) <memo field> */\n");
        break;
      case 'N':
        p = put_variable(p, f, kNameColumn);
        p = put(p, " := 0\n");
        break;
      default:
        break;
    }
  }
  return p;
}

char* put_memo_comment(char* p, const FieldLine& f) {
  p = put(p, "/* ");
  p = put_variable(p, f, kNameColumn);
  return put(p, " <memo field> */\n");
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

char* put_loads(char* p, const FieldLine* lines, int count, const AliasArrow& alias) {
  for (int i = 0; i < count; ++i) {
    const FieldLine& f = lines[i];
    if (f.type == 'M') {
      p = put_memo_comment(p, f);
      continue;
    }
    p = put_variable(p, f, kNameColumn);
    p = put(p, " := ");
    p = put_block(p, alias.text, alias.length);
    p = put_lower(p, f, f.name_length);
    p = put(p, "\n");
  }
  return p;
}

char* put_stores(char* p, const FieldLine* lines, int count, const AliasArrow& alias) {
  for (int i = 0; i < count; ++i) {
    const FieldLine& f = lines[i];
    if (f.type == 'M') {
      p = put_memo_comment(p, f);
      continue;
    }
    p = put_block(p, alias.text, alias.length);
    p = put_lower(p, f, kNameColumn);
    p = put(p, " := ");
    p = put_variable(p, f, f.name_length);
    p = put(p, "\n");
  }
  return p;
}

char* put_structure(char* p, const FieldLine* lines, int count) {
  for (int i = 0; i < count; ++i) {
    const FieldLine& f = lines[i];
    p = put(p, "aadd(aDbf, { \"");
    p = put_lower(p, f, kNameColumn);
    p = put(p, "\",\"");
    *p = static_cast<char>(f.type);
    p += f.type != 0 ? 1 : 0;
    p = put(p, "\",");
    p = put_three_wide(p, f.length);
    p = put(p, ",");
    p = put_three_wide(p, f.decimals);
    p = put(p, " } )\n");
  }
  return p;
}

}  // namespace

void compose_fragment(const Table& table, const std::string& input_path, std::string* text) {
  const std::string listed = listed_path(input_path);
  const AliasArrow alias = alias_arrow(alias_of(input_path));
  FieldLine lines[kMaxDescriptors];
  fill_lines(table, lines);
  const int count = table.field_count;

  const std::size_t fields = static_cast<std::size_t>(count);
  const std::size_t load_store = fields * (kLoadStoreBytes + alias.length);
  const std::size_t frame = kFramePieceBytes + listed.size();
  text->clear();
  text->reserve(2 * frame + fields * (kDeclarationBytes + kInitialisationBytes + kStructureBytes) +
                2 * load_store + 5 * kFramePieceBytes + kBlock);
  char* p = &(*text)[0];

  p = make_room(text, p, frame);
  p = put(p, "/* FILENAME: ");
  p = put(p, listed);
  p = put(p, " */\n\n");

  p = put(p, "/* declare variables */\n");
  p = make_room(text, p, fields * kDeclarationBytes + kFramePieceBytes);
  p = put_declarations(p, lines, count);
  p = put(p, "\n\n");

  p = put(p, "/* initialize variables */\n");
  p = make_room(text, p, fields * kInitialisationBytes + kFramePieceBytes);
  p = put_initialisations(p, lines, count);
  p = put(p, "\n");

  p = put(p, "/* fill variables with field data */\n");
  p = make_room(text, p, load_store + kFramePieceBytes);
  p = put_loads(p, lines, count, alias);
  p = put(p, "\n");

  p = put(p, "/* put variables into fields */\n");
  p = make_room(text, p, load_store + kFramePieceBytes);
  p = put_stores(p, lines, count, alias);
  p = put(p, "dbcommit()\n\n");

  p = put(p, "/* create structure array */\n");
  p = put(p, "aDbf  := {}\n\n");
  p = make_room(text, p, fields * kStructureBytes + kFramePieceBytes);
  p = put_structure(p, lines, count);

  p = make_room(text, p, frame);
  p = put(p, "\n/* dbcreate(<yourDbf>,aDbf) */\n");
  p = put(p, "/*================================================= End Of ");
  p = put(p, listed);
  p = put(p, " */\n\n");

  text->resize(static_cast<std::size_t>(p - text->data()));
}
