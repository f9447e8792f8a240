#include "text/text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "code_pages.h"

namespace {

TextConventions windows_utf8() {
  TextConventions conventions = utf8_conventions();
  conventions.drops_trailing_dots_and_blanks = true;
  return conventions;
}
const TextConventions kWindowsUtf8 = windows_utf8();

struct PathCase {
  const TextConventions* conventions;
  std::string path;
  std::string expected;
};

TEST(TextRules, Alias) {
  const TextConventions* posix = &utf8_conventions();
  const PathCase cases[] = {
      {posix, "C:\\DATA\\Customer.dbf", "customer"},
      {posix, "LONGTABLENAME.DBF", "longtabl"},
      {posix, "..\\DATA.V2\\TABLE", "table"},  // the only full stop is in a directory
      {posix, "C:/DATA/Mixed.Case.Dbf", "mixed.ca"},
      {posix, "B:CUST.DBF", "cust"},
      {posix, "/home/me/tables/orders.dbf", "orders"},
      {posix, "cust", "cust"},
      {posix, ".dbf", ""},
      {posix, "C:", ""},
      {posix, "dir/", ""},
      {posix, "\xc4RGER.DBF", "\xc4rger"},
      // The cut ends at the last whole UTF-8 character within 8 bytes.
      {posix, "abcdefg\xc4\x85.DBF", "abcdefg"},                           // abcdefgą
      {posix, "abcdef\xc4\x85g.DBF", "abcdef\xc4\x85"},                    // abcdefąg
      {posix, "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.DBF", "\xe6\x97\xa5\xe6\x9c\xac"},  // 日本語
      {posix, "abcdefg\xff\xfe.DBF", "abcdefg\xff"},  // a stray byte is a character of its own
      // A byte no xBase name holds is '_', one for one.
      {posix, "x*/RUN sh&&.DBF", "run_sh__"},
      {posix, "My Table.DBF", "my_table"},
      {posix, "a\"b'c[d].dbf", "a_b_c_d_"},
      {posix, "t\n;x\r\x1a.dbf", "t__x__"},
      {posix, "?.DBF", "_"},
      {posix, "T.DBF.", "t.dbf"},  // on POSIX another name
      // Windows opens the name without its trailing dots and blanks.
      {&kWindowsUtf8, "T.DBF.", "t"},
      {&kWindowsUtf8, "T.DBF ", "t"},
      {&kWindowsUtf8, "sub\\T.DBF. .", "t"},
      {&kCp1252, "T.DBF..", "t"},
      {&kCp1252, "M\xfcLLER.DBF", "m\xfcller"},
      // Double-byte code pages: a second byte is neither a separator nor a
      // letter, and the cut never splits a character.
      {&kCp932, "\x95\x5c.DBF", "\x95\x5c"},                                   // 表
      {&kCp932, "C:\\DATA\\\x83\x5c.DBF", "\x83\x5c"},                          // ソ
      {&kCp932, "\x83\x41\x83\x43.DBF", "\x83\x41\x83\x43"},                    // アイ
      {&kCp932, "\x8c\xda\x8b\x71\x83\x66\x81\x5b\x83\x5e.DBF", "\x8c\xda\x8b\x71\x83\x66\x81\x5b"},  // 顧客データ
      {&kCp932, "\x8c\xf7\x94\x5c.DBF", "\x8c\xf7\x94\x5c"},                    // 功能
      {&kCp932, "abcdefg\x95\x5c.DBF", "abcdefg"},
      {&kCp936, "\xd4\x53\xbf\xc9.DBF", "\xd4\x53\xbf\xc9"},                    // 許可
      {&kCp936, "\xee\x99\xbf\xcd\xa5\xc7\xa9\x60\xa5\xbf.DBF", "\xee\x99\xbf\xcd\xa5\xc7\xa9\x60"},  // 顧客データ
      {&kCp949, "\xcd\xed\xd2\xf6.DBF", "\xcd\xed\xd2\xf6"},                    // 功能
      {&kCp950, "\xa5\x5c\xaf\xe0.DBF", "\xa5\x5c\xaf\xe0"},                    // 功能
      {&kCp950, "\xb3\x5c\xa5\x69.DBF", "\xb3\x5c\xa5\x69"},                    // 許可
      {&kCp950, "D:\\\xc5\x55\xab\xc8.DBF", "\xc5\x55\xab\xc8"},                // 顧客
  };
  for (const PathCase& c : cases) EXPECT_EQ(alias_of(c.path, *c.conventions), c.expected) << c.path;
}

TEST(TextRules, ListedPathUpperCasesSingleByteLettersOnly) {
  const TextConventions* posix = &utf8_conventions();
  const PathCase cases[] = {
      {posix, "c:\\data\\customer.dbf", "C:\\DATA\\CUSTOMER.DBF"},
      {posix, "./t\xe9st.dbf", "./T\xe9ST.DBF"},
      {&kCp932, "\x8c\xda\x8b\x71\x83\x66\x81\x5b\x83\x5e.dbf", "\x8c\xda\x8b\x71\x83\x66\x81\x5b\x83\x5e.DBF"},
      {&kCp936, "\xd4\x53\xbf\xc9.dbf", "\xd4\x53\xbf\xc9.DBF"},
      {&kCp950, "\xb3\x5c\xa5\x69.dbf", "\xb3\x5c\xa5\x69.DBF"},
      {&kCp950, "x\xa5", "X\xa5"},  // a lead byte at the end stands alone
  };
  for (const PathCase& c : cases) EXPECT_EQ(to_upper_ascii(c.path, *c.conventions), c.expected) << c.path;
  EXPECT_EQ(to_lower_ascii("\x83\x41\x83\x43.DBF", kCp932), "\x83\x41\x83\x43.dbf");
  EXPECT_EQ(to_lower_ascii("\x83\x41\x83\x43.DBF", utf8_conventions()), "\x83\x61\x83\x63.dbf");  // bytes as UTF-8 sees them
}

// Every byte against the rule written out here: the letters A-Z and a-z
// change case, the bytes just outside them ('@', '[', '`', '{') do not.
TEST(TextRules, CaseChangesTouchExactlyTheLettersAToZ) {
  for (int c = 0; c < 256; ++c) {
    const bool upper = c >= 0x41 && c <= 0x5A, lower = c >= 0x61 && c <= 0x7A;
    const std::string byte(1, static_cast<char>(c));
    const char neutral = upper || lower || (c >= '0' && c <= '9') || c == '_' || c == '.' || c >= 0x80 ? byte[0] : '_';
    EXPECT_EQ(lower_neutral_byte(static_cast<unsigned char>(c)), upper ? static_cast<char>(c + 0x20) : neutral) << c;
    EXPECT_EQ(upper_neutral_byte(static_cast<unsigned char>(c)), lower ? static_cast<char>(c - 0x20) : neutral) << c;
  }
  EXPECT_EQ(to_lower_ascii("@AMZ[`amz{", utf8_conventions()), "@amz[`amz{");
  EXPECT_EQ(to_upper_ascii("@AMZ[`amz{", utf8_conventions()), "@AMZ[`AMZ{");
  EXPECT_EQ(alias_of("C:\\QUIZ\\ZZTOP.DBF", utf8_conventions()), "zztop");
}

TEST(TextRules, TheListedPathCannotEndItsCommentOrStartALine) {
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\DATA\\Customer.dbf", "C:\\DATA\\CUSTOMER.DBF"},
      {"x*/RUN sh&&.DBF", "X*_RUN SH&&.DBF"},
      {"**/*/x/*.dbf", "**_*_X/*.DBF"},
      {"a\nb\r\x1a\x7f\t\x01.dbf", "A_B_____.DBF"},
      {"\x1f\x20.dbf", "_ .DBF"},  // the last control byte and the first that is none
      {"*/x.dbf", "*_X.DBF"},        // at the very start too
      {"/*\"';[]&.dbf", "/*\"';[]&.DBF"},  // harmless inside a comment
      {"\xc3\xa9*\xe2\x80\xa6.dbf", "\xc3\xa9*\xe2\x80\xa6.DBF"},
  };
  for (const auto& c : cases) EXPECT_EQ(listed_path_in_comment(c.first, utf8_conventions()), c.second) << c.first;
  EXPECT_EQ(listed_path_in_comment("\x83\x5c*/.dbf", kCp932), "\x83\x5c*_.DBF");
}

TEST(TextRules, OnATerminalEveryControlAndStrayByteIsAQuestionMark) {
  const TextConventions* posix = &utf8_conventions();
  const PathCase cases[] = {
      {posix, "o\x1b]0;owned\x07\t\x11\x10\x7f ~.prg\x01\x1f", "o?]0;owned????? ~.prg??"},
      {posix, std::string("a\0b", 3), "a?b"},
      // C1 controls as UTF-8, one '?' each: CSI, OSC, ST, and the first and last.
      {posix, "\xc2\x9b" "2J\xc2\x9d" "0;x\xc2\x9c\xc2\x80\xc2\x9f", "?2J?0;x???"},
      // Bytes no part of valid UTF-8, one '?' each.
      {posix, "\x9b" "2J\x80\xff", "?2J??"},
      {posix, "a\xc3", "a?"},
      {posix, "\xe6\x97.x", "??.x"},
      {posix, "\xc0\xaf\xe0\x80\xaf", "?????"},      // overlong forms
      {posix, "\xed\xa0\x80", "???"},                // a surrogate
      {posix, "\xf4\x90\x80\x80", "????"},           // past U+10FFFF
      {posix, "\xf5\x80\x80\x80\xf7\xbf\xbf\xbf", "????????"},  // F5-F7 would lead past U+10FFFF
      // Valid characters stay, whatever their length.
      {posix, "\xc2\xa0\xc3\xa9\xe6\x97\xa5\xef\xbf\xbd\xf0\x9f\x98\x80.dbf",
       "\xc2\xa0\xc3\xa9\xe6\x97\xa5\xef\xbf\xbd\xf0\x9f\x98\x80.dbf"},
      // An ANSI code page: its characters stay; controls, bytes it maps to
      // C1 controls and lead bytes without their second byte do not.
      {&kCp1252, "\x80\xe9\xff\x9b\x1b\x81\x9d\x7f", "\x80\xe9\xff\x9b????"},
      {&kCp932, "\x95\x5c\x1b.DBF\x80\xb1", "\x95\x5c?.DBF?\xb1"},
      {&kCp932, "\x95.x\x95", "?.x?"},
      {&kWindowsUtf8, "\xc2\x9b\xc3\xa9", "?\xc3\xa9"},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(name_as_shown(c.path, true, *c.conventions), c.expected) << c.path;
    EXPECT_EQ(name_as_shown(c.path, false, *c.conventions), c.path) << c.path;
  }
}

// A name byte stays when xBase names may hold it, and every other byte is
// '_': the rule that keeps the fragment's structure the tool's own.
TEST(TextRules, NeutralBytes) {
  const std::string kept = "ABCXYZabcxyz0189_.\x80\xa5\xff";
  for (char c : kept) EXPECT_EQ(neutral_byte(static_cast<unsigned char>(c)), c) << int(c);
  const char neutral_bytes[] = "\0\n\r\x1a\x1b\x7f \"'[]&;/*,:=()!?$@#%^|\\{}<>+-~`\t";
  const std::string neutral(neutral_bytes, sizeof neutral_bytes - 1);
  for (char c : neutral) {
    EXPECT_EQ(neutral_byte(static_cast<unsigned char>(c)), '_') << int(c);
    EXPECT_EQ(lower_neutral_byte(static_cast<unsigned char>(c)), '_') << int(c);
    EXPECT_EQ(upper_neutral_byte(static_cast<unsigned char>(c)), '_') << int(c);
  }
  EXPECT_EQ(lower_neutral_byte('Q'), 'q');
  EXPECT_EQ(upper_neutral_byte('q'), 'Q');
  EXPECT_EQ(lower_neutral_byte(0xC4), '\xc4');
}

}  // namespace

// A cut by character: the bytes of the first n characters, never part of
// one; a stray byte counts as a character of its own.
TEST(TextRules, BytesOfCharactersNeverEndInsideOne) {
  struct Case {
    const TextConventions* conventions;
    std::string text;
    std::size_t characters;
    std::size_t bytes;
  };
  const TextConventions& posix = utf8_conventions();
  const Case cases[] = {
      {&posix, "abc", 2, 2},
      {&posix, "abc", 9, 3},
      {&posix, "\xc3\xa9t\xc3\xa9", 1, 2},               // é is two bytes
      {&posix, "\xc3\xa9t\xc3\xa9", 3, 5},
      {&posix, "\xe6\x97\xa5\xe6\x9c\xac", 1, 3},        // 日 is three
      {&posix, "\xf0\x9f\x98\x80x", 1, 4},               // an emoji is four
      {&posix, "\xff\xc3x", 2, 2},                       // stray bytes, one each
      {&posix, "\xe6\x97", 1, 1},                        // a sequence cut short
      {&kCp932, "\x83\x41\x83\x61", 1, 2},               // アャ: second bytes in A-Z and a-z
      {&kCp932, "A\x95\x5c" "B", 2, 3},                  // 表, second byte a backslash
      {&kCp932, "\x83", 1, 1},                           // a lead byte alone
      {&kCp1252, "\xe9t\xe9", 2, 2},                     // single bytes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bytes_of_characters(c.text, c.characters, *c.conventions), c.bytes) << c.text;
  }
  EXPECT_EQ(character_count("\xc3\xa9t\xc3\xa9", posix), 3u);
  EXPECT_EQ(character_count("\x83\x41\x83\x61" "A", kCp932), 3u);
  EXPECT_EQ(character_count("\x83\x41\x83\x61" "A", kCp1252), 5u);
  EXPECT_EQ(character_count("", posix), 0u);
}
