/*
 * Answers whether a name would be read by an xBase compiler as one of its own words, from a single
 * table of words with their shortest accepted abbreviations. Two structures are derived from the
 * table at compile time: an index by first byte, which narrows a look-up to a few entries, and a
 * bit map of the first two bytes, which turns most plain names away before the index is used. The
 * look-ups allocate nothing and change no state, so they can be called in any order.
 */
#include "gen/xbase_words.h"

#include <cstdint>

namespace {

constexpr XbaseWordKind kCommand = XbaseWordKind::kCommand;
constexpr XbaseWordKind kStatement = XbaseWordKind::kStatement;
constexpr XbaseWordKind kReservedAlias = XbaseWordKind::kReservedAlias;
constexpr XbaseWordKind kLiteral = XbaseWordKind::kLiteral;
constexpr XbaseWordKind kOperator = XbaseWordKind::kOperator;

// Maps ASCII letters only and ignores the locale, so bytes from 0x80 up compare as they are.
constexpr char upper(unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c); }

// Stands in for strlen, which cannot be relied on in a constant expression; make_word_index needs
// the lengths at compile time.
constexpr std::size_t length_of(const char* word) {
  std::size_t length = 0;
  while (word[length] != '\0') ++length;
  return length;
}

// A name matches when it is a leading part of the word and no shorter than the entry allows. For
// REPLACE with a shortest form of 4, "repl" and "Replace" match, "REP" is too short and "REPLACES"
// too long. The length test comes first, which also keeps the loop inside entry.word.
bool spells(const XbaseWord& entry, std::size_t word_length, const char* name, std::size_t length) {
  if (length < entry.shortest || length > word_length) return false;
  for (std::size_t i = 0; i < length; ++i)
    if (upper(static_cast<unsigned char>(name[i])) != entry.word[i]) return false;
  return true;
}

}  // namespace

// Commands: the first word of every #command of std.ch, matched from 4
// letters as the preprocessor does (shorter words whole); TEXTBLOCK is an
// #xcommand, matched whole; NOTE makes the rest of its line a comment.
// Statements: the compiler's keywords, from 4 letters where Clipper and
// Harbour abbreviate them. Reserved aliases: M and MEMVAR name memory
// variables, FIELD and _FIELD the current work area.
constexpr XbaseWord kXbaseWords[] = {
    {"ACCEPT", 4, kCommand},      {"APPEND", 4, kCommand},     {"AVERAGE", 4, kCommand},
    {"CALL", 4, kCommand},        {"CANCEL", 4, kCommand},     {"CLEAR", 4, kCommand},
    {"CLOSE", 4, kCommand},       {"CLS", 3, kCommand},        {"COMMIT", 4, kCommand},
    {"CONTINUE", 4, kCommand},    {"COPY", 4, kCommand},       {"COUNT", 4, kCommand},
    {"CREATE", 4, kCommand},      {"DELETE", 4, kCommand},     {"DIR", 3, kCommand},
    {"DISPLAY", 4, kCommand},     {"DO", 2, kCommand},         {"EJECT", 4, kCommand},
    {"END", 3, kCommand},         {"ENDCASE", 4, kCommand},    {"ENDDO", 4, kCommand},
    {"ENDFOR", 4, kCommand},      {"ENDIF", 4, kCommand},      {"ENDSEQUENCE", 4, kCommand},
    {"ERASE", 4, kCommand},       {"FIND", 4, kCommand},       {"GO", 2, kCommand},
    {"GOTO", 4, kCommand},        {"INDEX", 4, kCommand},      {"INPUT", 4, kCommand},
    {"JOIN", 4, kCommand},        {"KEYBOARD", 4, kCommand},   {"LABEL", 4, kCommand},
    {"LIST", 4, kCommand},        {"LOCATE", 4, kCommand},     {"MENU", 4, kCommand},
    {"NEXT", 4, kCommand},        {"NOTE", 4, kCommand},       {"PACK", 4, kCommand},
    {"QUIT", 4, kCommand},        {"READ", 4, kCommand},       {"RECALL", 4, kCommand},
    {"REINDEX", 4, kCommand},     {"RELEASE", 4, kCommand},    {"RENAME", 4, kCommand},
    {"REPLACE", 4, kCommand},     {"REPORT", 4, kCommand},     {"REQUEST", 4, kCommand},
    {"RESTORE", 4, kCommand},     {"RUN", 3, kCommand},        {"SAVE", 4, kCommand},
    {"SEEK", 4, kCommand},        {"SELECT", 4, kCommand},     {"SET", 3, kCommand},
    {"SKIP", 4, kCommand},        {"SORT", 4, kCommand},       {"STORE", 4, kCommand},
    {"SUM", 3, kCommand},         {"TEXT", 4, kCommand},       {"TEXTBLOCK", 9, kCommand},
    {"TOTAL", 4, kCommand},       {"TYPE", 4, kCommand},       {"UNLOCK", 4, kCommand},
    {"UPDATE", 4, kCommand},      {"USE", 3, kCommand},        {"WAIT", 4, kCommand},
    {"ZAP", 3, kCommand},

    {"ALWAYS", 4, kStatement},    {"ANNOUNCE", 4, kStatement}, {"AS", 2, kStatement},
    {"BEGIN", 4, kStatement},     {"BREAK", 4, kStatement},    {"CASE", 4, kStatement},
    {"DECLARE", 4, kStatement},   {"DESCEND", 4, kStatement},  {"DYNAMIC", 4, kStatement},
    {"ELSE", 4, kStatement},      {"ELSEIF", 4, kStatement},   {"ENDSWITCH", 4, kStatement},
    {"ENDWITH", 4, kStatement},   {"EXIT", 4, kStatement},     {"EXTERNAL", 4, kStatement},
    {"FIELD", 4, kStatement},     {"FOR", 3, kStatement},      {"FUNCTION", 4, kStatement},
    {"IF", 2, kStatement},        {"IIF", 3, kStatement},      {"IN", 2, kStatement},
    {"INIT", 4, kStatement},      {"LOCAL", 4, kStatement},    {"LOOP", 4, kStatement},
    {"MEMVAR", 4, kStatement},    {"OPTIONAL", 4, kStatement}, {"OTHERWISE", 4, kStatement},
    {"PARAMETERS", 4, kStatement}, {"PRIVATE", 4, kStatement}, {"PROCEDURE", 4, kStatement},
    {"PUBLIC", 4, kStatement},    {"QSELF", 4, kStatement},    {"RECOVER", 4, kStatement},
    {"RETURN", 4, kStatement},    {"STATIC", 4, kStatement},   {"STEP", 4, kStatement},
    {"SWITCH", 4, kStatement},    {"THREAD", 4, kStatement},   {"TO", 2, kStatement},
    {"WHILE", 4, kStatement},     {"WITH", 4, kStatement},     {"_FIELD", 4, kStatement},
    {"_HB_CLASS", 4, kStatement}, {"_HB_MEMBER", 4, kStatement}, {"_PROCREQ_", 4, kStatement},

    {"NIL", 3, kLiteral},

    {"M", 1, kReservedAlias},     {"MEMVAR", 4, kReservedAlias}, {"FIELD", 4, kReservedAlias},
    {"_FIELD", 4, kReservedAlias},

    {".NOT.", 5, kOperator},      {".AND.", 5, kOperator},     {".OR.", 4, kOperator},
    {".T.", 3, kOperator},        {".F.", 3, kOperator},       {".Y.", 3, kOperator},
    {".N.", 3, kOperator},
};
// The constant expression sizes the arrays of the index; the exported kXbaseWordCount carries the
// same value to other files.
constexpr std::size_t kWordCount = sizeof kXbaseWords / sizeof kXbaseWords[0];
const std::size_t kXbaseWordCount = kWordCount;

namespace {

constexpr CommandStarts make_command_starts() {
  CommandStarts starts{};
  for (std::size_t i = 0; i < kWordCount; ++i) {
    const XbaseWord& entry = kXbaseWords[i];
    // These must be the same kinds that starts_a_command accepts. A kind accepted there but left
    // out here would be turned away by the bit map before its entries are looked at.
    if (entry.kind != kCommand && entry.kind != kStatement && entry.kind != kLiteral) continue;
    const unsigned char first = static_cast<unsigned char>(entry.word[0]);
    const unsigned char second = static_cast<unsigned char>(entry.word[1]);
    // The low five bits are equal for both cases of a letter: O and o both give 15, so DO sets bit
    // 15 under D. Other bytes can share a bit, such as '/', which also gives 15. A set bit
    // therefore only means that the full comparison has to decide.
    const std::uint32_t bit = 1u << (second & 31);
    starts.second[first] |= bit;
    // The first byte is not folded when the map is read, so the lower-case letter gets the same
    // bits. An underscore has one form only.
    if (first >= 'A' && first <= 'Z') starts.second[first + ('a' - 'A')] |= bit;
  }
  return starts;
}

// The entries by their first byte, so that a look-up reads only the few
// that begin as the name does: those of first byte b are order[start[b]]
// up to order[start[b + 1]].
struct WordIndex {
  // One slot more than there are byte values, so that start[b + 1] exists for b = 255 as well.
  std::uint16_t start[257];
  std::uint16_t order[kWordCount];
  std::uint8_t length[kWordCount];  // of each entry's word
};

constexpr WordIndex make_word_index() {
  WordIndex index{};
  for (std::size_t i = 0; i < kWordCount; ++i) {
    // Counts go one slot up, so that the running sum below turns them into starting positions. The
    // seven operators begin with '.', byte 46, and sort first: start[46] is 0 and start[47] is 7.
    // The six words with A then take positions 7 to 12, from start[65] = 7 to start[66] = 13.
    ++index.start[static_cast<unsigned char>(kXbaseWords[i].word[0]) + 1];
    index.length[i] = static_cast<std::uint8_t>(length_of(kXbaseWords[i].word));
  }
  for (int b = 0; b < 256; ++b) index.start[b + 1] = static_cast<std::uint16_t>(index.start[b + 1] + index.start[b]);
  std::uint16_t next[256] = {};
  for (std::size_t i = 0; i < kWordCount; ++i) {
    const unsigned char b = static_cast<unsigned char>(kXbaseWords[i].word[0]);
    // Entries are placed in table order within each first byte, so a look-up meets them in the
    // order in which the table lists them.
    index.order[index.start[b] + next[b]++] = static_cast<std::uint16_t>(i);
  }
  return index;
}

constexpr WordIndex kWordIndex = make_word_index();

}  // namespace

constexpr CommandStarts kCommandStarts = make_command_starts();

const XbaseWord* find_xbase_word(const char* name, std::size_t length, XbaseWordKind kind) {
  // An empty name has no first byte to read, so it has to leave before the index is used.
  if (length == 0) return nullptr;
  const unsigned char first = static_cast<unsigned char>(upper(static_cast<unsigned char>(name[0])));
  for (std::size_t at = kWordIndex.start[first]; at < kWordIndex.start[first + 1]; ++at) {
    const std::size_t i = kWordIndex.order[at];
    // The kind is part of the match because MEMVAR, FIELD and _FIELD are listed twice, as
    // statements and as reserved aliases.
    if (kXbaseWords[i].kind == kind && spells(kXbaseWords[i], kWordIndex.length[i], name, length))
      return &kXbaseWords[i];
  }
  return nullptr;
}


bool starts_a_command(const char* name, std::size_t length) {
  if (length == 0) return false;
  // The map needs two bytes, so a one-letter name goes straight to the index. NAME ends here,
  // because the N words continue with E, O or I. NEXTDATE passes, but is longer than NEXT and
  // fails in spells.
  if (length >= 2 && !may_start_a_command(static_cast<unsigned char>(name[0]), static_cast<unsigned char>(name[1])))
    return false;
  const unsigned char first = static_cast<unsigned char>(upper(static_cast<unsigned char>(name[0])));
  for (std::size_t at = kWordIndex.start[first]; at < kWordIndex.start[first + 1]; ++at) {
    const std::size_t i = kWordIndex.order[at];
    const XbaseWordKind kind = kXbaseWords[i].kind;
    if ((kind == kCommand || kind == kStatement || kind == kLiteral) &&
        spells(kXbaseWords[i], kWordIndex.length[i], name, length))
      return true;
  }
  return false;
}

bool reserved_as_alias(const char* name, std::size_t length) {
  if (length == 0) return false;
  const char first = upper(static_cast<unsigned char>(name[0]));
  // A work area's number: a number before "->" is one, and at run time any
  // alias starting with a digit is read as the number it starts with.
  if (first >= '0' && first <= '9') return true;
  // Only a single letter names a work area; longer names starting with A to K go on to the tests
  // below.
  if (length == 1 && first >= 'A' && first <= 'K') return true;
  // Every reserved alias and NIL begins with one of these.
  if (first != 'M' && first != 'F' && first != '_' && first != 'N') return false;
  // NIL is listed as a literal, so the search for reserved aliases does not find it and it needs
  // its own test. Abbreviations count for the others: FIEL is reserved, FIE is not.
  return is_nil(name, length) || find_xbase_word(name, length, kReservedAlias) != nullptr;
}


// The position must not be greater than the length, since length - at is unsigned.
const XbaseWord* dotted_operator_at(const char* text, std::size_t length, std::size_t at) {
  for (std::size_t i = 0; i < kWordCount; ++i) {
    const XbaseWord& entry = kXbaseWords[i];
    if (entry.kind != kOperator || length - at < entry.shortest) continue;
    // Passing entry.shortest as the length compares just the operator's own bytes, so text may
    // follow it: in "A.OR.B" at position 1, five bytes remain and the first four match .OR. in
    // full. The shortest form of an operator is its whole word, so no abbreviation is accepted.
    if (spells(entry, kWordIndex.length[i], text + at, entry.shortest)) return &entry;
  }
  return nullptr;
}
