/*
 * Divides text into characters and builds case changes, aliases and display forms on that.
 * character_length decides how many bytes the next character takes, and loops that step by it
 * never take the second byte of a pair for a letter, dot or separator. Its result is at least 1
 * and stays within the text, so those loops finish. An alias passes through base_name_of,
 * end_of_whole_characters and change_single_bytes, in that order.
 */
#include "text/text.h"

namespace {

constexpr std::size_t kAliasLength = 8;

TextConventions make_utf8_conventions() {
  TextConventions conventions{};
  conventions.utf8 = true;
  for (int c = 0; c < 0x20; ++c) conventions.control[c] = true;
  conventions.control[0x7F] = true;
  return conventions;
}

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence at text[at], or 0 when the byte
// there starts none: overlong forms, surrogates and code points past
// U+10FFFF are not characters.
std::size_t utf8_sequence_length(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const std::size_t left = text.size() - at;
  const unsigned char b = byte(0);
  if (b < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the bounds of the second byte
  // C0 and C1 are left out because they could only encode values below 0x80, which one byte
  // already holds.
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    // E0 9F BF would be U+07FF, which fits in two bytes, and ED A0 80 would be U+D800, a
    // surrogate. The bounds for F0 and F4 keep four-byte forms within U+10000 to U+10FFFF in the
    // same way.
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The length is tested first so that byte(1) is not read past the end of the text.
  if (left < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (!continuation(byte(i))) return 0;
  return length;
}

// The bytes of the character at text[at] for the path rules: a stray byte
// counts as a character of its own.
std::size_t character_length(const std::string& text, std::size_t at, const TextConventions& conventions) {
  if (conventions.utf8) {
    const std::size_t length = utf8_sequence_length(text, at);
    return length == 0 ? 1 : length;
  }
  const bool pair = at + 1 < text.size() &&
                    double_byte_pair(static_cast<unsigned char>(text[at]),
                                     static_cast<unsigned char>(text[at + 1]), conventions);
  return pair ? 2 : 1;
}

// Applies change to every single-byte character; longer ones stay as they are.
template <typename Change>
std::string change_single_bytes(const std::string& text, const TextConventions& conventions, Change change) {
  std::string result = text;
  for (std::size_t at = 0; at < result.size();) {
    const std::size_t length = character_length(result, at, conventions);
    // In code page 932 the bytes 83 41 are one character and stay. Taken as UTF-8, 83 is a stray
    // byte and 41 a letter of its own, which lower-casing turns into 61.
    if (length == 1) result[at] = change(static_cast<unsigned char>(result[at]));
    at += length;
  }
  return result;
}

// The part of the path the alias comes from: [start, end) of the base name
// without its extension.
struct BaseName {
  std::size_t start;
  std::size_t end;
};

BaseName base_name_of(const std::string& path, const TextConventions& conventions) {
  BaseName base{0, path.size()};
  if (path.size() >= 2 && path[1] == ':' && character_length(path, 0, conventions) == 1) base.start = 2;
  // The scan has to run forwards by character: in code page 932 the bytes 95 5C are one character
  // whose second byte equals a backslash, and a search from the end would take it for a separator.
  for (std::size_t at = base.start; at < path.size();) {
    const std::size_t length = character_length(path, at, conventions);
    if (length == 1 && (path[at] == '\\' || path[at] == '/')) base.start = at + 1;
    at += length;
  }
  // Blanks and dots are single bytes in every code page, never a second byte.
  if (conventions.drops_trailing_dots_and_blanks)
    while (base.end > base.start && (path[base.end - 1] == '.' || path[base.end - 1] == ' ')) --base.end;
  // This follows the trimming, so where trailing dots are dropped "T.DBF." first loses its last
  // dot and then its extension, leaving T. The last dot counts, so Mixed.Case.Dbf gives
  // Mixed.Case; a name without one keeps its end.
  std::size_t dot = base.end;
  for (std::size_t at = base.start; at < base.end;) {
    const std::size_t length = character_length(path, at, conventions);
    if (length == 1 && path[at] == '.') dot = at;
    at += length;
  }
  base.end = dot;
  return base;
}

}  // namespace

const TextConventions& utf8_conventions() {
  static const TextConventions conventions = make_utf8_conventions();
  return conventions;
}

std::string to_lower_ascii(const std::string& text, const TextConventions& conventions) {
  return change_single_bytes(text, conventions, lower_ascii);
}

std::string to_upper_ascii(const std::string& text, const TextConventions& conventions) {
  return change_single_bytes(text, conventions, upper_ascii);
}

std::size_t bytes_of_characters(const std::string& text, std::size_t characters, const TextConventions& conventions) {
  std::size_t at = 0;
  for (std::size_t counted = 0; counted < characters && at < text.size(); ++counted)
    at += character_length(text, at, conventions);
  return at;
}

std::size_t character_count(const std::string& text, const TextConventions& conventions) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++count) at += character_length(text, at, conventions);
  return count;
}

// begin must lie on a character boundary. With room for 8 bytes, "abcdefg" followed by C4 85 ends
// after 7, since the two-byte character would reach 9.
std::size_t end_of_whole_characters(const std::string& text, std::size_t begin, std::size_t limit, std::size_t room,
                                    const TextConventions& conventions) {
  std::size_t end = begin;
  while (end < limit) {
    const std::size_t length = character_length(text, end, conventions);
    if (end + length > limit || end + length - begin > room) break;
    end += length;
  }
  return end;
}

std::string alias_of(const std::string& path, const TextConventions& conventions) {
  const BaseName base = base_name_of(path, conventions);
  const std::size_t end = end_of_whole_characters(path, base.start, base.end, kAliasLength, conventions);
  // The piece begins and ends on character boundaries, so it divides here as it did inside the
  // path. An empty base name gives an empty alias.
  return change_single_bytes(path.substr(base.start, end - base.start), conventions, lower_neutral_byte);
}

std::string listed_path_in_comment(const std::string& path, const TextConventions& conventions) {
  std::string listed = to_upper_ascii(path, conventions);
  for (std::size_t at = 0; at < listed.size(); ++at) {
    // Single bytes are enough here: no later byte of a UTF-8 sequence or a double-byte pair can
    // equal a control byte, '*' or '/'.
    const unsigned char c = static_cast<unsigned char>(listed[at]);
    if (c < 0x20 || c == 0x7F || (c == '/' && at > 0 && listed[at - 1] == '*')) listed[at] = '_';
  }
  return listed;
}

std::string name_as_shown(const std::string& path, bool on_terminal, const TextConventions& conventions) {
  if (!on_terminal) return path;
  std::string shown;
  shown.reserve(path.size());
  for (std::size_t at = 0; at < path.size();) {
    const unsigned char c = static_cast<unsigned char>(path[at]);
    std::size_t length = 1;
    bool printable = false;
    if (conventions.utf8) {
      length = utf8_sequence_length(path, at);
      // C2 80-C2 9F are the C1 controls.
      printable = length > 1 ? !(c == 0xC2 && static_cast<unsigned char>(path[at + 1]) <= 0x9F)
                             : length == 1 && c >= 0x20 && c != 0x7F;
      // Only now may 0 become 1: the test above needs the 0 to tell a stray byte such as 80 from
      // an ASCII character.
      if (length == 0) length = 1;
    } else {
      length = character_length(path, at, conventions);
      // A lead byte has length 1 only when no valid second byte follows, so 95 before a dot shows
      // as "?.".
      printable = length == 2 || (!conventions.lead_byte[c] && !conventions.control[c]);
    }
    if (printable)
      shown.append(path, at, length);
    else
      shown += '?';
    at += length;
  }
  return shown;
}

std::string lines_as_shown(const std::string& text, const TextConventions& conventions) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    // name_as_shown would turn a line feed into '?', so the text is split at them first and each
    // one is put back afterwards.
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    shown += name_as_shown(text.substr(at, end - at), true, conventions);
    if (end < text.size()) shown += '\n';
    // Without a final line feed end is text.size(), and this steps past it and ends the loop; text
    // that does end in one gets no extra line.
    at = end + 1;
  }
  return shown;
}
