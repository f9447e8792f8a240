#include "gen/xbase_words.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

bool command(const std::string& name) { return starts_a_command(name.data(), name.size()); }
bool reserved(const std::string& name) { return reserved_as_alias(name.data(), name.size()); }

// Each kind of entry: the word itself in any case, its abbreviations down
// to the shortest the compiler takes, and nothing shorter or longer.
struct WordCase {
  const char* name;
  bool starts_a_command;
  bool reserved_as_alias;
};

TEST(XbaseWords, CommandsStatementsReservedAliasesAndLiterals) {
  const WordCase cases[] = {
      // Commands of std.ch, from four letters on.
      {"NOTE", true, false},
      {"note", true, false},
      {"nOte", true, false},
      {"NOT", false, false},
      {"NOTES", false, false},
      {"RELEASE", true, false},
      {"RELEAS", true, false},
      {"RELE", true, false},
      {"REL", false, false},
      {"RELEASES", false, false},
      {"SELE", true, false},
      {"REQU", true, false},
      {"FIND", true, false},
      {"RUN", true, false},
      {"RU", false, false},
      {"SET", true, false},
      {"DO", true, false},
      // An #xcommand is matched whole.
      {"TEXTBLOCK", true, false},
      {"tExtblock", true, false},
      // The compiler's statements, abbreviated from four letters.
      {"PRIV", true, false},
      {"PRIVATE", true, false},
      {"RETU", true, false},
      {"IF", true, false},
      {"FOR", true, false},
      // NIL, an expression of its own.
      {"NIL", true, true},
      {"nIl", true, true},
      // Reserved aliases: M, MEMVAR and FIELD and _FIELD from four letters.
      {"M", false, true},
      {"MEMV", true, true},  // MEMVAR is a statement too
      {"MEMVA", true, true},
      {"MEMVAR", true, true},
      {"MEM", false, false},
      {"FIEL", true, true},
      {"FIELD", true, true},
      {"_FIE", true, true},
      {"_FIELD", true, true},
      {"_FI", false, false},
      // Work areas: a letter A-K, a number, anything starting with a digit.
      {"a", false, true},
      {"K", false, true},
      {"L", false, false},
      {"2024", false, true},
      {"01", false, true},
      {"2x", false, true},
      // Ordinary names.
      {"customer", false, false},
      {"cName", false, false},
      {"nBalance", false, false},
      {"t", false, false},
      {"", false, false},
  };
  for (const WordCase& c : cases) {
    EXPECT_EQ(command(c.name), c.starts_a_command) << c.name;
    EXPECT_EQ(reserved(c.name), c.reserved_as_alias) << c.name;
  }
  // TEXTBLOC is no abbreviation of the #xcommand TEXTBLOCK, but it begins
  // with TEXT, whose abbreviations stop at TEXT itself: a plain name.
  EXPECT_FALSE(command("TEXTBLOC"));
}

TEST(XbaseWords, EveryEntryIsFoundByItsWordAndItsShortestForm) {
  for (std::size_t i = 0; i < kXbaseWordCount; ++i) {
    const XbaseWord& entry = kXbaseWords[i];
    const std::size_t length = std::strlen(entry.word);
    ASSERT_GE(length, entry.shortest) << entry.word;
    EXPECT_EQ(find_xbase_word(entry.word, length, entry.kind), &entry) << entry.word;
    EXPECT_NE(find_xbase_word(entry.word, entry.shortest, entry.kind), nullptr) << entry.word;
    // One letter fewer is no form of this word (it may be a word of its own: END).
    if (entry.shortest > 1) {
      EXPECT_NE(find_xbase_word(entry.word, entry.shortest - 1u, entry.kind), &entry) << entry.word;
    }
    if (entry.kind != XbaseWordKind::kReservedAlias && entry.kind != XbaseWordKind::kOperator) {
      EXPECT_TRUE(starts_a_command(entry.word, length)) << entry.word;
    }
  }
}

TEST(XbaseWords, DottedOperators) {
  const std::string text = "x.and.y.not.z.T.q.or.r";
  EXPECT_EQ(dotted_operator_at(text.data(), text.size(), 0), nullptr);
  ASSERT_NE(dotted_operator_at(text.data(), text.size(), 1), nullptr);
  EXPECT_STREQ(dotted_operator_at(text.data(), text.size(), 1)->word, ".AND.");
  ASSERT_NE(dotted_operator_at(text.data(), text.size(), 7), nullptr);
  EXPECT_STREQ(dotted_operator_at(text.data(), text.size(), 7)->word, ".NOT.");
  ASSERT_NE(dotted_operator_at(text.data(), text.size(), 13), nullptr);
  EXPECT_STREQ(dotted_operator_at(text.data(), text.size(), 13)->word, ".T.");
  ASSERT_NE(dotted_operator_at(text.data(), text.size(), 17), nullptr);
  EXPECT_STREQ(dotted_operator_at(text.data(), text.size(), 17)->word, ".OR.");
  // Cut off by the end of the text.
  EXPECT_EQ(dotted_operator_at(text.data(), 4, 1), nullptr);
  EXPECT_EQ(dotted_operator_at(".F", 2, 0), nullptr);
  EXPECT_NE(dotted_operator_at(".f.", 3, 0), nullptr);
  EXPECT_NE(dotted_operator_at(".Y.", 3, 0), nullptr);
  EXPECT_NE(dotted_operator_at(".n.", 3, 0), nullptr);
}

// The first test never says no where the whole test would say yes.
TEST(XbaseWords, TheTwoByteTestLetsEveryWordThrough) {
  for (std::size_t i = 0; i < kXbaseWordCount; ++i) {
    const XbaseWord& entry = kXbaseWords[i];
    if (entry.kind == XbaseWordKind::kReservedAlias || entry.kind == XbaseWordKind::kOperator) continue;
    const unsigned char first = static_cast<unsigned char>(entry.word[0]);
    const unsigned char second = static_cast<unsigned char>(entry.word[1]);
    EXPECT_TRUE(may_start_a_command(first, second)) << entry.word;
    const unsigned char lower_first = first >= 'A' && first <= 'Z' ? first + 32 : first;
    const unsigned char lower_second = second >= 'A' && second <= 'Z' ? second + 32 : second;
    EXPECT_TRUE(may_start_a_command(lower_first, lower_second)) << entry.word;
  }
  EXPECT_FALSE(may_start_a_command('c', 'n'));
  EXPECT_FALSE(may_start_a_command('n', 'b'));
}

}  // namespace
