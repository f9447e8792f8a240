#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "gen/fragment.h"
#include "gen/spellings.h"
#include "gen/names.h"
#include "gen/xbase_words.h"
#include "text/text.h"

namespace {

// A declaration line ends as soon as its length reaches this.
constexpr std::size_t kDeclarationLineLimit = 68;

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

constexpr std::size_t kLowerAt = 1;
static_assert(sizeof(FieldLine) >= kLowerAt + kBlock, "a block copied from the name stays in the line");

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
// more by itself, so it is the same right-aligned or not. Seldom needed:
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

// A field whose spelling is not the standard one is written by these, from
// its spelling; every other field by the blocks above.

// The most bytes a line of a field spelled another way takes beyond the
// standard one: m-> and the position's call, or a structure name given by
// codes ("+chr(255)" and a quote a byte at most).
constexpr char kMemvar[] = "m->";
constexpr char kFieldGetOpen[] = "(fieldget(";
constexpr char kFieldGetClose[] = "))\n";
constexpr char kFieldPutOpen[] = "(fieldput(";
constexpr char kFieldPutNext[] = ", ";
constexpr char kFieldPutClose[] = "))\n";
constexpr char kCodeOpen[] = "+chr(";
constexpr char kCodeClose[] = ")";
constexpr std::size_t kPositionDigits = digits_of(kMaxDescriptors);
constexpr std::size_t kSpelledExtraBytes =
    widest(bytes_of(kMemvar) + bytes_of(kFieldPutOpen) + kPositionDigits + bytes_of(kFieldPutNext) +
               bytes_of(kFieldPutClose),
           kNameColumn * (bytes_of(kCodeOpen) + kDecimalsDigits + bytes_of(kCodeClose) + 2) + bytes_of(kMemvar));

constexpr char kStructureTypeAfterCodes[] = ",\"";
constexpr char kAliasNoteOpen[] = " -- use <table> alias ";
constexpr char kArrayMemvarStart[] = "m->aDbf  := {}\n\n";
constexpr char kStructureMemvarOpen[] = "aadd(m->aDbf, { \"";
constexpr char kCreateMemvarComment[] = "\n/* dbcreate(<yourDbf>,m->aDbf) */\n";

// The variable as declared.
char* put_declared(char* p, const FieldLine& f, const Respelling* r) {
  if ((f.spelling & kVariableOther) != 0) return put(p, r->variable);
  return put_variable(p, f, f.name_length);
}

// The variable where it is read or assigned, padded to its column when
// padded: the prefix's byte and the name column, and m-> before it.
char* put_in_code(char* p, const FieldLine& f, const Respelling* r, bool padded) {
  char* const start = p;
  const bool memvar = (f.spelling & kThroughMemvar) != 0;
  if (memvar) p = put(p, kMemvar);
  p = put_declared(p, f, r);
  if (!padded) return p;
  const std::size_t column = (memvar ? bytes_of(kMemvar) : 0) + f.prefix_length + kNameColumn;
  while (static_cast<std::size_t>(p - start) < column) *p++ = ' ';
  return p;
}

char* put_position(char* p, std::size_t index) { return put_unsigned(p, static_cast<unsigned>(index + 1)); }

// The respelling of the field a section has come to, if it has one: each
// section reads them in field order.
const Respelling* respelling_of(const FieldLine& f, const Respelling** next) {
  return (f.spelling & kHasRespelling) != 0 ? (*next)++ : nullptr;
}

char* put_declarations(char* p, const TableSpellings& s) {
  std::size_t line_length = 0;
  const std::size_t count = s.field_count;
  const Respelling* next = s.respellings.data();
  for (std::size_t i = 0; i < count; ++i) {
    const FieldLine& f = s.lines[i];
    const bool last = i == count - 1;
    char* const entry_start = p;
    if (line_length == 0) p = put(p, kDeclarationOpen);
    if (f.spelling == 0)
      p = put_variable(p, f, f.name_length);
    else
      p = put_declared(p, f, respelling_of(f, &next));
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

// The variable of an initialisation or a memo's comment, in its column,
// for a field spelled another way. A memo's variable is only declared: no
// m-> in its comments.
[[gnu::noinline]] char* put_spelled_in_column(char* p, const FieldLine& f, const Respelling* r) {
  if (f.type != 'M') return put_in_code(p, f, r, true);
  char* const start = p;
  p = put_declared(p, f, r);
  while (static_cast<std::size_t>(p - start) < f.prefix_length + kNameColumn) *p++ = ' ';
  return p;
}

template <std::size_t N>
char* put_memo_comment(char* p, const FieldLine& f, const Respelling** next, const char (&rest)[N]) {
  p = put(p, kCommentOpen);
  if (f.spelling == 0)
    p = put_variable(p, f, kNameColumn);
  else
    p = put_spelled_in_column(p, f, respelling_of(f, next));
  return put(p, rest);
}

// The variable of an initialisation, in its column.
char* put_initialised(char* p, const FieldLine& f, const Respelling** next) {
  if (f.spelling == 0) return put_variable(p, f, kNameColumn);
  return put_spelled_in_column(p, f, respelling_of(f, next));
}

char* put_initialisations(char* p, const TableSpellings& s) {
  const Respelling* next = s.respellings.data();
  for (std::size_t i = 0; i < s.field_count; ++i) {
    const FieldLine& f = s.lines[i];
    switch (f.type) {
      case 'C':
        p = put_initialised(p, f, &next);
        p = put(p, kCharacterOpen);
        p = put_unsigned(p, f.length);
        p = put(p, kCharacterClose);
        break;
      case 'D':
        p = put_initialised(p, f, &next);
        p = put(p, kDateInitial);
        break;
      case 'L':
        p = put_initialised(p, f, &next);
        p = put(p, kLogicalInitial);
        break;
      case 'M':
        p = put_memo_comment(p, f, &next, kMemoInitial);
        break;
      case 'N':
        p = put_initialised(p, f, &next);
        p = put(p, kNumericInitial);
        break;
      default:
        // Not initialised; its respelling, if any, is still this field's.
        respelling_of(f, &next);
        break;
    }
  }
  return p;
}

// "alias->" as a block; an alias is at most 9 bytes.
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

char* put_loads(char* p, const TableSpellings& s, const AliasArrow& alias) {
  const Respelling* next = s.respellings.data();
  for (std::size_t i = 0; i < s.field_count; ++i) {
    const FieldLine& f = s.lines[i];
    if (f.type == 'M') {
      p = put_memo_comment(p, f, &next, kMemoComment);
      continue;
    }
    if (f.spelling == 0) {
      p = put_variable(p, f, kNameColumn);
      p = put(p, kAssign);
      p = put_block(p, alias.text, alias.length);
      p = put_lower(p, f, f.name_length);
      p = put(p, kLineEnd);
      continue;
    }
    p = put_in_code(p, f, respelling_of(f, &next), true);
    p = put(p, kAssign);
    p = put_block(p, alias.text, alias.length);
    if ((f.spelling & kByPosition) != 0) {
      p = put(p, kFieldGetOpen);
      p = put_position(p, i);
      p = put(p, kFieldGetClose);
    } else {
      p = put_lower(p, f, f.name_length);
      p = put(p, kLineEnd);
    }
  }
  return p;
}

char* put_stores(char* p, const TableSpellings& s, const AliasArrow& alias) {
  const Respelling* next = s.respellings.data();
  for (std::size_t i = 0; i < s.field_count; ++i) {
    const FieldLine& f = s.lines[i];
    if (f.type == 'M') {
      p = put_memo_comment(p, f, &next, kMemoComment);
      continue;
    }
    if (f.spelling == 0) {
      p = put_block(p, alias.text, alias.length);
      p = put_lower(p, f, kNameColumn);
      p = put(p, kAssign);
      p = put_variable(p, f, f.name_length);
      p = put(p, kLineEnd);
      continue;
    }
    const Respelling* r = respelling_of(f, &next);
    p = put_block(p, alias.text, alias.length);
    if ((f.spelling & kByPosition) != 0) {
      p = put(p, kFieldPutOpen);
      p = put_position(p, i);
      p = put(p, kFieldPutNext);
      p = put_in_code(p, f, r, false);
      p = put(p, kFieldPutClose);
    } else {
      p = put_lower(p, f, kNameColumn);
      p = put(p, kAssign);
      p = put_in_code(p, f, r, false);
      p = put(p, kLineEnd);
    }
  }
  return p;
}

char* put_structure(char* p, const TableSpellings& s) {
  const Respelling* next = s.respellings.data();
  for (std::size_t i = 0; i < s.field_count; ++i) {
    const FieldLine& f = s.lines[i];
    const Respelling* r = respelling_of(f, &next);
    if (s.array_through_memvar)
      p = put(p, kStructureMemvarOpen);
    else
      p = put(p, kStructureOpen);
    if ((f.spelling & kListedByCodes) != 0) {
      // The name by codes holds its own quotes: it starts over the opening one.
      p = put(p - 1, r->listed);
      p = put(p, kStructureTypeAfterCodes);
    } else {
      p = put_lower(p, f, kNameColumn);
      p = put(p, kStructureType);
    }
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

void compose_text(const TableSpellings& s, const std::string& listed, std::string* text) {
  const AliasArrow alias = alias_arrow(s.alias);
  // Each room holds a section's lines and the fixed text up to the next room;
  // the sizes are worked out where each room is made, so few stay live.
  const std::size_t fields = s.field_count;
  const std::size_t extra = s.spelled_count * kSpelledExtraBytes;
  // m->aDbf: in each structure line, the start and the closing comment.
  const std::size_t array_extra = s.array_through_memvar ? (fields + 2) * bytes_of(kMemvar) : 0;
  const std::size_t load_store = fields * (kLoadStoreBytes + alias.length) + extra;
  const std::size_t path = listed.size();
  const std::size_t alias_note = s.alias_changed ? bytes_of(kAliasNoteOpen) + s.alias.size() : 0;
  text->clear();
  text->reserve(kHeadBytes + alias_note +
                fields * (kDeclarationBytes + kInitialisationBytes + kStructureBytes) + 4 * extra + array_extra + 2 * load_store +
                kDeclarationsTailBytes + kInitialisationsTailBytes + kLoadsTailBytes + kStoresTailBytes + kTailBytes +
                2 * path + kBlock);
  char* p = &(*text)[0];

  const std::size_t head = kHeadBytes + alias_note + path;
  char* room = make_room(text, p, head);
  p = put(room, kFileNameOpen);
  p = put(p, listed);
  if (s.alias_changed) {
    p = put(p, kAliasNoteOpen);
    p = put(p, s.alias);
  }
  p = put(p, kFileNameClose);
  p = put(p, kDeclareHeading);
  check_inside(room, head, p);

  const std::size_t declarations = fields * kDeclarationBytes + extra + kDeclarationsTailBytes;
  room = make_room(text, p, declarations);
  p = put_declarations(room, s);
  p = put(p, kDeclarationsEnd);
  p = put(p, kInitialiseHeading);
  check_inside(room, declarations, p);

  const std::size_t initialisations = fields * kInitialisationBytes + extra + kInitialisationsTailBytes;
  room = make_room(text, p, initialisations);
  p = put_initialisations(room, s);
  p = put(p, kLineEnd);
  p = put(p, kFillHeading);
  check_inside(room, initialisations, p);

  const std::size_t loads = load_store + kLoadsTailBytes;
  room = make_room(text, p, loads);
  p = put_loads(room, s, alias);
  p = put(p, kLineEnd);
  p = put(p, kPutHeading);
  check_inside(room, loads, p);

  const std::size_t stores = load_store + kStoresTailBytes + bytes_of(kMemvar);
  room = make_room(text, p, stores);
  p = put_stores(room, s, alias);
  p = put(p, kCommit);
  p = put(p, kStructureHeading);
  p = s.array_through_memvar ? put(p, kArrayMemvarStart) : put(p, kStructureStart);
  check_inside(room, stores, p);

  const std::size_t structure = fields * kStructureBytes + extra + array_extra;
  room = make_room(text, p, structure);
  p = put_structure(room, s);
  check_inside(room, structure, p);

  const std::size_t tail = kTailBytes + bytes_of(kMemvar) + path;
  room = make_room(text, p, tail);
  p = s.array_through_memvar ? put(room, kCreateMemvarComment) : put(room, kCreateComment);
  p = put(p, kEndOf);
  p = put(p, listed);
  p = put(p, kEndOfClose);
  check_inside(room, tail, p);

  text->resize(static_cast<std::size_t>(p - text->data()));
}

}  // namespace

Fragment compose_fragment(const Table& table, const std::string& input_path, const TextConventions& conventions,
                          Fragment spent) {
  // Large, and rebuilt whole by every call; one run composes once.
  static TableSpellings spellings;
  decide_spellings(table, alias_of(input_path, conventions), conventions, &spellings);
  Fragment fragment = std::move(spent);
  compose_text(spellings, listed_path_in_comment(input_path, conventions), &fragment.text);
  fragment.screen_line = spellings.screen_line;
  return fragment;
}
