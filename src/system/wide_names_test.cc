// File names from UTF-16 to bytes and back, and the bytes no name gives.
#include "system/wide_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string utf8_of(const std::u16string& units) { return utf8_of_utf16(units.data(), units.size()); }

TEST(WideNames, EveryKindOfCodeUnitGoesToItsBytesAndBack) {
  struct Case {
    std::u16string units;
    std::string bytes;
  };
  const Case cases[] = {
      {u"", ""},
      {u"T.DBF", "T.DBF"},
      {u"M\u00fcller.DBF", "M\xc3\xbcller.DBF"},
      {u"\u0141\u00f3d\u017a.DBF", "\xc5\x81\xc3\xb3" "d\xc5\xba.DBF"},
      {u"\u65e5\u672c.DBF", "\xe6\x97\xa5\xe6\x9c\xac.DBF"},
      {u"\u0395\u03bb \u03ba.DBF", "\xce\x95\xce\xbb \xce\xba.DBF"},
      {u"\U0001F600.DBF", "\xf0\x9f\x98\x80.DBF"},  // a surrogate pair
      {u"\uffff", "\xef\xbf\xbf"},
      // Surrogates without their pair, which Windows file names may hold.
      {std::u16string(1, u'\xd83d') + u".DBF", "\xed\xa0\xbd.DBF"},
      {std::u16string(1, u'\xde00') + u".DBF", "\xed\xb8\x80.DBF"},
      {std::u16string{u'\xde00', u'\xd83d'}, "\xed\xb8\x80\xed\xa0\xbd"},
      {std::u16string{u'a', u'\xd83d'}, "a\xed\xa0\xbd"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8_of(c.units), c.bytes) << c.bytes;
    std::u16string back;
    EXPECT_TRUE(utf16_of_utf8(c.bytes, &back)) << c.bytes;
    EXPECT_EQ(back, c.units) << c.bytes;
  }
}

TEST(WideNames, BytesNoNameWouldGiveAreRefused) {
  for (const std::string& bytes : {
           std::string("\xff"),
           std::string("\x80"),                  // a continuation byte alone
           std::string("a\xc3"),                 // cut short
           std::string("\xe6\x97"),              // cut short
           std::string("\xc3(", 2),              // not a continuation
           std::string("\xc0\xae"),              // '.' in two bytes
           std::string("\xe0\x80\xae"),          // '.' in three bytes
           std::string("\xf4\x90\x80\x80"),      // past U+10FFFF
           std::string("\xed\xa0\xbd\xed\xb8\x80"),  // a pair as two halves
       }) {
    std::u16string units;
    EXPECT_FALSE(utf16_of_utf8(bytes, &units)) << bytes;
  }
}

}  // namespace
