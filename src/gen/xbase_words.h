// The words an xBase compiler reads as its own, as Clipper 5 and Harbour 3.2
// define them (Harbour's std.ch, its lexer's keywords and its preprocessor's
// dotted operators), in one table. A name the fragment writes is checked
// against it to learn whether the compiler would read the name as a name or
// as something else.
#ifndef DABFORGE_GEN_XBASE_WORDS_H
#define DABFORGE_GEN_XBASE_WORDS_H

#include <cstddef>
#include <cstdint>

enum class XbaseWordKind : std::uint8_t {
  kCommand,        // starts a command where it starts a line (std.ch, NOTE)
  kStatement,      // a statement keyword of the compiler itself
  kReservedAlias,  // before "->": memory variables or the current work area
  kLiteral,        // an expression of its own wherever a name may stand
  kOperator,       // dotted: a name holding it splits around it
};

struct XbaseWord {
  const char* word;  // upper case
  std::uint8_t shortest;  // the shortest abbreviation the compiler accepts
  XbaseWordKind kind;
};

// The whole table, and its length.
extern const XbaseWord kXbaseWords[];
extern const std::size_t kXbaseWordCount;

// The entry of the given kind that name (ASCII letters in any case) spells
// or abbreviates, or nullptr. name need not be NUL-terminated.
const XbaseWord* find_xbase_word(const char* name, std::size_t length, XbaseWordKind kind);

// True when the compiler, seeing name where a line starts, reads a command,
// a statement or a literal rather than a name.
bool starts_a_command(const char* name, std::size_t length);

// True when name before "->" is no table's alias to the compiler: a reserved
// alias, a work area's letter (A to K), a number, a literal.
bool reserved_as_alias(const char* name, std::size_t length);

// True when name is NIL, which no variable or field can be called.
inline bool is_nil(const char* name, std::size_t length) {
  return length == 3 && (name[0] | 0x20) == 'n' && (name[1] | 0x20) == 'i' && (name[2] | 0x20) == 'l';
}

// The dotted operator that starts at text[at], or nullptr.
const XbaseWord* dotted_operator_at(const char* text, std::size_t length, std::size_t at);

// For each first byte, the second bytes (folded to 0-31) that a command, a
// statement or a literal begins with; made from the table at compile time.
struct CommandStarts {
  std::uint32_t second[256];
};
extern const CommandStarts kCommandStarts;

// A cheap first test for starts_a_command: false when no word of the table
// begins with these two bytes, whatever follows.
inline bool may_start_a_command(unsigned char first, unsigned char second) {
  return (kCommandStarts.second[first] >> (second & 31) & 1) != 0;
}

#endif
