// What every generated fragment and summary must hold, whatever table they
// came from, checked on the text alone. Shared by the fuzz target and the
// tests, so a case the fuzzer finds can be replayed in the ordinary suite.
#ifndef DABFORGE_TESTS_FRAGMENT_INVARIANTS_H
#define DABFORGE_TESTS_FRAGMENT_INVARIANTS_H

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ascii_text.h"
#include "text/text.h"

// The most fields a fragment may list.
constexpr std::size_t kMostListedFields = 1024;

// A fuzz input: its first byte gives the length of the input path (low five
// bits) and whether the output counts as appended (top bit); the path
// follows, then the table bytes. An argument cannot hold a NUL, so the path
// ends at the first one.
struct FuzzInput {
  std::string input_path;
  bool appended;
  const std::uint8_t* table;
  std::size_t table_size;
};

inline FuzzInput split_fuzz_input(const std::uint8_t* data, std::size_t size) {
  FuzzInput in{std::string(), false, data, size};
  if (size == 0) return in;
  std::size_t path_length = data[0] & 0x1f;
  in.appended = (data[0] & 0x80) != 0;
  if (path_length > size - 1) path_length = size - 1;
  const char* path = reinterpret_cast<const char*>(data + 1);
  std::size_t usable = 0;
  while (usable < path_length && path[usable] != '\0') ++usable;
  in.input_path.assign(path, usable);
  in.table = data + 1 + path_length;
  in.table_size = size - 1 - path_length;
  return in;
}

// The first byte of a fuzz input that carries a path of path_length bytes.
inline std::uint8_t fuzz_input_lead(std::size_t path_length, bool appended) {
  return static_cast<std::uint8_t>((path_length & 0x1f) | (appended ? 0x80 : 0));
}

inline bool starts_with(const std::string& text, std::size_t at, const std::string& part) {
  return text.size() >= at && text.compare(at, part.size(), part) == 0;
}

inline bool ends_with(const std::string& text, const std::string& part) {
  return text.size() >= part.size() && text.compare(text.size() - part.size(), part.size(), part) == 0;
}

// Lines of text that start with prefix; a line starts at 0 and after each
// line feed.
inline std::size_t lines_starting_with(const std::string& text, const std::string& prefix) {
  std::size_t count = 0;
  std::size_t at = 0;
  for (;;) {
    if (starts_with(text, at, prefix)) ++count;
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) return count;
    at = end + 1;
  }
}

// True when every line of the declaration block starts with "priv ". The
// block is every declaration line, each ended by a line feed except perhaps
// the last.
inline bool every_line_declares(const std::string& block) {
  for (std::size_t at = 0; at < block.size();) {
    if (!starts_with(block, at, "priv ")) return false;
    const std::size_t end = block.find('\n', at);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return true;
}

// The path as the fragment's comments list it: upper-cased, every control
// byte and the '/' of a "*/" written as '_'.
inline std::string listed_in_comment(const std::string& input_path) {
  std::string listed = uppered(input_path);
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(listed[i]);
    if (c < 0x20 || c == 0x7f || (c == '/' && i > 0 && listed[i - 1] == '*')) listed[i] = '_';
  }
  return listed;
}

inline const std::string kAliasNote = " -- use <table> alias ";

// Returns what the fragment breaks, or "" if it holds everything. No byte of
// a table or a path reaches the fragment as a control byte, so only the
// tool's own line feeds end lines; check_declaration_lines false skips the
// check that every declaration line starts with "priv ".
inline std::string broken_fragment_invariant(const std::string& text, const std::string& input_path,
                                             std::size_t field_count, bool check_declaration_lines) {
  if (field_count > kMostListedFields) return "field count out of range";
  if (text.find('\0') != std::string::npos) return "a NUL byte in the text";
  for (char c : text)
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == '\x7f') return "a control byte in the text";
  if (text.empty() || text.back() != '\n') return "the last line does not end with a line feed";
  const std::string listed = listed_in_comment(input_path);
  // An alias written another way is named in the head, a plain name of
  // letters, digits and '_' (or other bytes of 0x80 and more).
  std::string head = "/* FILENAME: " + listed;
  if (starts_with(text, head.size(), kAliasNote)) {
    std::size_t end = head.size() + kAliasNote.size();
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_' ||
                                 static_cast<unsigned char>(text[end]) >= 0x80))
      ++end;
    if (end == head.size() + kAliasNote.size()) return "the head names no alias";
    head = text.substr(0, end);
  }
  head += " */\n\n/* declare variables */\n";
  // The structure array is m->aDbf where a field is named ADBF.
  const std::string array = text.find("\nm->aDbf  := {}\n") != std::string::npos ? "m->aDbf" : "aDbf";
  const std::string tail = "\n/* dbcreate(<yourDbf>," + array + ") */\n"
                           "/*================================================= End Of " +
                           listed + " */\n\n";
  if (!starts_with(text, 0, head)) return "the file head is not the first thing";
  if (text.size() < head.size() + tail.size() || !ends_with(text, tail))
    return "the text does not end with the trailer line and an empty line";
  // The listed path is upper-cased, so no lower-case heading can hide in it,
  // and a name of at most ten bytes cannot hold one either.
  const std::string body = text.substr(head.size(), text.size() - head.size() - tail.size());
  const std::string headings[] = {"/* initialize variables */\n", "/* fill variables with field data */\n",
                                  "/* put variables into fields */\n",
                                  "dbcommit()\n\n/* create structure array */\n" + array + "  := {}\n\n"};
  std::size_t at = 0;
  for (const std::string& heading : headings) {
    const std::size_t found = body.find(heading, at);
    if (found == std::string::npos) return "a section heading is missing or out of order: " + heading;
    if (at == 0) {
      const std::string declarations = body.substr(0, found);
      if (!ends_with(declarations, "\n\n")) return "the declarations do not end with two line feeds";
      const std::string block = declarations.substr(0, declarations.size() - 2);
      if (field_count > 0 && block.empty()) return "fields but no declaration line";
      if (field_count == 0 && !block.empty()) return "a declaration line without fields";
      if (check_declaration_lines && !every_line_declares(block))
        return "a declaration line does not start with \"priv \"";
    }
    at = found + heading.size();
  }
  // A structure line's opening is thirteen bytes or more, more than any name or alias
  // can forge after a line feed of its own.
  const std::string structure = body.substr(at);
  if (!structure.empty() && structure.back() != '\n') return "the structure array does not end its last line";
  if (lines_starting_with(structure, "aadd(" + array + ", { ") != field_count)
    return "the structure array does not list exactly the field count";
  return "";
}

// Clipper tells identifiers apart by their first 10 characters, case
// ignored. Written apart from the tool's rules: the text as a compiler reads
// it, with the lead bytes of the conventions' code page.
namespace ten_characters {

// Where a name's bytes may stand: an identifier is a run of these.
inline bool identifier_byte(char c) {
  const unsigned char b = static_cast<unsigned char>(c);
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '_' || b >= 0x80;
}

// The first 10 bytes, the ASCII letters of single-byte characters
// lower-cased; a double-byte character stays as it is.
inline std::string key(const std::string& name, const TextConventions& conventions) {
  std::string folded;
  for (std::size_t i = 0; i < name.size() && folded.size() < 10; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    const bool pair = !conventions.utf8 && conventions.lead_byte[c] && i + 1 < name.size() &&
                      static_cast<unsigned char>(name[i + 1]) >= 0x40 && name[i + 1] != 0x7f;
    if (pair) {
      folded += name.substr(i, 2);
      ++i;
      continue;
    }
    folded += c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : static_cast<char>(c);
  }
  return folded.substr(0, 10);
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// The value of a structure array's name: quoted runs and chr() codes joined
// by '+', with the blanks, tabs and line feeds around it dropped as Harbour
// drops them from a field's name.
inline std::string listed_name(const std::string& line) {
  std::size_t at = line.find("{ ");
  if (at == std::string::npos) return "";
  at += 2;
  std::string value;
  while (at < line.size()) {
    if (line[at] == '"') {
      const std::size_t end = line.find('"', at + 1);
      value += line.substr(at + 1, end - at - 1);
      at = end + 1;
    } else if (line.compare(at, 4, "chr(") == 0) {
      value += static_cast<char>(std::stoi(line.substr(at + 4)));
      at = line.find(')', at) + 1;
    } else {
      break;
    }
    if (at >= line.size() || line[at] != '+') break;
    ++at;
  }
  const auto trimmed = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
  std::size_t begin = 0;
  std::size_t end = value.size();
  while (begin < end && trimmed(value[begin])) ++begin;
  while (end > begin && trimmed(value[end - 1])) --end;
  return value.substr(begin, end - begin);
}

// True when the identifier stands in the code line outside strings with no
// alias before it: m-> names the memory variable, any other alias a field.
inline bool read_bare(const std::string& line, const std::string& identifier) {
  bool in_string = false;
  for (std::size_t at = 0; at < line.size();) {
    if (line[at] == '"') {
      in_string = !in_string;
      ++at;
      continue;
    }
    if (in_string || !identifier_byte(line[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < line.size() && identifier_byte(line[end])) ++end;
    if (line.compare(at, end - at, identifier) == 0 && end - at == identifier.size() &&
        !(at >= 2 && line.compare(at - 2, 2, "->") == 0))
      return true;
    at = end;
  }
  return false;
}

}  // namespace ten_characters

// Returns what the fragment breaks of Clipper's 10 characters, or "": no two
// of its identifiers (the variables, aDbf, the alias) agree in their first 10
// characters, and a variable that agrees in them with a field's name is
// written m-> wherever the code reads or assigns it. A field with no name and
// a variable that starts with a digit or holds a byte of 0x80-0xFF, whose
// lines cannot compile, are left out.
inline std::string broken_ten_character_rule(const std::string& text, const TextConventions& conventions) {
  using namespace ten_characters;
  const std::vector<std::string> lines = lines_of(text);
  std::vector<std::string> variables;
  std::vector<std::string> fields;
  std::string alias;
  const std::string note = " -- use <table> alias ";
  if (!lines.empty() && lines[0].find(note) != std::string::npos) {
    const std::size_t from = lines[0].find(note) + note.size();
    alias = lines[0].substr(from, lines[0].find(' ', from) - from);
  }
  bool in_loads = false;
  for (const std::string& line : lines) {
    if (line.rfind("priv ", 0) == 0) {
      // Entries end in ", ", the line's last in blanks; a variable may be empty.
      std::string word;
      for (std::size_t i = 5; i <= line.size(); ++i) {
        const char c = i < line.size() ? line[i] : ',';
        if (c == ',') {
          variables.push_back(word);
          word.clear();
        } else if (c != ' ') {
          word += c;
        }
      }
    }
    if (line.rfind("aadd(", 0) == 0) fields.push_back(listed_name(line));
    if (line == "/* fill variables with field data */") in_loads = true;
    if (line == "/* put variables into fields */") in_loads = false;
    const std::size_t arrow = line.find("->");
    if (in_loads && alias.empty() && arrow != std::string::npos && line.rfind("/*", 0) != 0) {
      std::size_t start = arrow;
      while (start > 0 && identifier_byte(line[start - 1])) --start;
      if (line.compare(start, arrow - start, "m") != 0) alias = line.substr(start, arrow - start);
    }
  }
  if (variables.size() != fields.size()) return "the declarations and the structure array differ in count";
  std::vector<std::string> identifiers = {"aDbf"};
  if (!alias.empty()) identifiers.push_back(alias);
  const auto left_out = [&](std::size_t i) {
    const std::string& v = variables[i];
    bool high = false;
    for (char c : v) high = high || static_cast<unsigned char>(c) >= 0x80;
    return fields[i].empty() || v.empty() || (v[0] >= '0' && v[0] <= '9') || high;
  };
  for (std::size_t i = 0; i < variables.size(); ++i)
    if (!left_out(i)) identifiers.push_back(variables[i]);
  for (std::size_t i = 0; i < identifiers.size(); ++i)
    for (std::size_t j = i + 1; j < identifiers.size(); ++j)
      if (key(identifiers[i], conventions) == key(identifiers[j], conventions))
        return identifiers[i] + " and " + identifiers[j] + " agree in their first 10 characters";
  for (std::size_t i = 0; i < variables.size(); ++i) {
    if (left_out(i)) continue;
    bool agrees = false;
    for (const std::string& field : fields) agrees = agrees || (!field.empty() && key(field, conventions) == key(variables[i], conventions));
    if (!agrees) continue;
    for (const std::string& line : lines) {
      // A bare "->", a field with no name, cannot compile.
      const std::size_t arrow = line.find("->");
      if (arrow != std::string::npos && (arrow + 2 == line.size() || line[arrow + 2] == ' ')) continue;
      if (line.rfind("/*", 0) != 0 && line.rfind("priv ", 0) != 0 && read_bare(line, variables[i]))
        return variables[i] + " agrees with a field's name and is read bare: " + line;
    }
  }
  return "";
}

// Returns what the summary lines break, or "".
inline std::string broken_summary_invariant(const std::string& summary, const std::string& input_path,
                                            const std::string& output_lower, bool appended,
                                            std::size_t field_count) {
  if (summary.find('\0') != std::string::npos) return "a NUL byte in the summary";
  if (!starts_with(summary, 0, "File Name          \x11\x10 " + uppered(input_path) + "\n"))
    return "the summary does not start with the file name line";
  if (summary.find("\nNumber Of Fields   \x11\x10 " + std::to_string(field_count) + "\n") == std::string::npos)
    return "the summary does not show the field count";
  const std::string last = std::string(appended ? "Output appended to " : "Output written to ") + output_lower + "\n";
  if (!ends_with(summary, "\n\n" + last)) return "the summary does not end with where the output went";
  return "";
}

#endif
