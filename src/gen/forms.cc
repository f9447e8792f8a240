#include "gen/forms.h"

#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "gen/names.h"
#include "gen/xbase_words.h"
#include "text/text.h"

namespace {

constexpr std::size_t kNameColumn = 10;
constexpr std::size_t kDeclarationLineLimit = 68;
// The screen line, as wide as the summary's lines.
constexpr std::size_t kNoteWidth = 79;

// A name as the compiler compares names: ASCII letters alike in either case.
std::string lower_key(const std::string& text) { return to_lower_ascii(text, utf8_conventions()); }

bool holds(const std::set<std::string>& keys, const std::string& text) { return keys.count(lower_key(text)) != 0; }

std::string lower_of(const FieldNames& n) { return std::string(n.lower, n.name_length); }

// The prefix, the initial and the rest of the lower name; a dot, which the
// compiler reads as the start of an operator, is written '_'.
std::string plain_variable(const FieldNames& n) {
  std::string variable;
  if (n.prefix_length != 0) variable += n.prefix;
  if (n.name_length > 0) {
    variable += n.initial;
    variable.append(n.lower + 1, n.name_length - 1);
  }
  for (char& c : variable)
    if (c == '.') c = '_';
  return variable;
}

// True when the name as stored cannot be written as it is inside a name:
// the neutral form changed one of its bytes, or it holds a dot. A second
// byte of a double-byte character kept as it is does not count.
bool name_written_apart(const FieldDescriptor& field, const FieldNames& n) {
  for (std::size_t i = 0; i < n.name_length; ++i) {
    const unsigned char c = static_cast<unsigned char>(field.name[i]);
    if (c == '.' || n.lower[i] != lower_ascii(c)) return true;
  }
  return false;
}

// The structure array's name, padded to the name column, in quotes; a byte
// the neutral form changed is given by its code, so dbcreate() makes the
// field under its own name.
std::string listed_name(const FieldDescriptor& field, const FieldNames& n) {
  std::string listed;
  std::string run;
  const auto end_run = [&] {
    if (run.empty()) return;
    if (!listed.empty()) listed += '+';
    listed += '"' + run + '"';
    run.clear();
  };
  for (std::size_t i = 0; i < n.name_length; ++i) {
    const unsigned char c = static_cast<unsigned char>(field.name[i]);
    if (n.lower[i] == lower_ascii(c)) {
      run += n.lower[i];
      continue;
    }
    end_run();
    if (!listed.empty()) listed += '+';
    listed += "chr(" + std::to_string(c) + ")";
  }
  if (n.name_length < kNameColumn) run.append(kNameColumn - n.name_length, ' ');
  if (listed.empty()) return '"' + run + '"';
  end_run();
  return listed;
}

std::string alias_form(const std::string& alias) {
  std::string form = alias;
  for (char& c : form)
    if (c == '.') c = '_';
  if (form.empty()) return form;
  if (form[0] >= '0' && form[0] <= '9') return '_' + form;
  if (reserved_as_alias(form.data(), form.size()) || starts_a_command(form.data(), form.size())) form += '_';
  return form;
}

std::string alias_reason(const std::string& alias) {
  if (alias.find('.') != std::string::npos) return "dot";
  if (alias[0] >= '0' && alias[0] <= '9') return "work area";
  if (alias.size() == 1 && reserved_as_alias(alias.data(), 1) &&
      lower_ascii(static_cast<unsigned char>(alias[0])) != 'm')
    return "work area";
  if (reserved_as_alias(alias.data(), alias.size())) return "reserved";
  return "command";
}

// What the note tells, in groups.
struct NoteParts {
  std::string alias;
  std::vector<std::string> through_memvar;
  std::vector<std::string> apart;  // variables spelled apart
  std::vector<std::string> by_position;
  std::vector<std::string> by_codes;  // structure names given by their codes
};

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

// One line; cut with "..." where it would be wider than the summary's.
std::string note_line(const NoteParts& parts) {
  std::vector<std::string> groups;
  if (!parts.alias.empty()) groups.push_back(parts.alias);
  if (!parts.through_memvar.empty()) groups.push_back(joined(parts.through_memvar));
  if (!parts.apart.empty()) groups.push_back("apart: " + joined(parts.apart));
  if (!parts.by_position.empty()) groups.push_back("by position: field " + joined(parts.by_position));
  if (!parts.by_codes.empty()) groups.push_back("by codes: name " + joined(parts.by_codes));
  if (groups.empty()) return std::string();
  std::string line = "Written another way:";
  for (const std::string& group : groups) line += (line.back() == ':' ? " " : "; ") + group;
  if (line.size() > kNoteWidth) line = line.substr(0, kNoteWidth - 3) + "...";
  return line + "\n";
}

std::string padded(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string three_wide(unsigned value) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%3u", value);
  return digits;
}

}  // namespace

bool plain_alias(const std::string& alias) {
  if (alias.find('.') != std::string::npos) return false;
  return alias.empty() || (!reserved_as_alias(alias.data(), alias.size()) && !starts_a_command(alias.data(), alias.size()));
}

TableForms table_forms(const Table& table, const std::string& alias, const TextConventions& conventions) {
  TableForms forms;
  forms.alias = alias_form(alias);
  forms.alias_changed = forms.alias != alias;
  forms.array_through_memvar = false;
  NoteParts note;
  if (forms.alias_changed) note.alias = "alias " + forms.alias + " (" + alias_reason(alias) + ")";

  const std::size_t count = table.field_count;
  std::vector<FieldNames> names;
  names.reserve(count);
  std::set<std::string> field_keys;  // every named field's name, as the compiler compares names
  std::set<std::string> natural;     // every variable in its plain form
  for (std::size_t i = 0; i < count; ++i) {
    names.push_back(field_names(table.fields[i], conventions));
    const FieldNames& n = names.back();
    if (n.name_length == 0) continue;
    const std::string stored(table.fields[i].name, n.name_length);
    if (lower_key(stored) == "adbf") forms.array_through_memvar = true;
    if (!name_written_apart(table.fields[i], n)) field_keys.insert(lower_key(stored));
    natural.insert(lower_key(plain_variable(n)));
  }
  if (forms.array_through_memvar) note.through_memvar.push_back("m->aDbf (field)");

  std::set<std::string> chosen;  // the variables so far
  std::map<std::string, int> next_digit;
  std::set<std::string> earlier_names;
  for (std::size_t i = 0; i < count; ++i) {
    const FieldDescriptor& field = table.fields[i];
    const FieldNames& n = names[i];
    FieldForm form{n, plain_variable(n), false, false, listed_name(field, n)};
    if (n.name_length == 0) {
      // No name: written as it is, and its load and store fail to compile.
      forms.fields.push_back(form);
      continue;
    }
    const std::string given = form.variable;
    const char* why = nullptr;
    if (is_nil(given.data(), given.size()))
      why = "NIL";
    else if (lower_key(given) == "adbf")
      why = "aDbf";
    else if (holds(chosen, given))
      why = "repeated";
    if (why != nullptr) {
      // Where the search for this name ended last, so that many fields of
      // one name cost one step each.
      int& digit = next_digit[lower_key(given)];
      for (++digit;; ++digit) {
        const std::string candidate = given + std::to_string(digit);
        if (!holds(chosen, candidate) && !holds(natural, candidate) && !holds(field_keys, candidate)) {
          form.variable = candidate;
          break;
        }
      }
      note.apart.push_back(form.variable + " (" + why + ")");
    }
    chosen.insert(lower_key(form.variable));
    if (starts_a_command(form.variable.data(), form.variable.size())) {
      form.through_memvar = true;
      note.through_memvar.push_back("m->" + form.variable + " (command)");
    } else if (holds(field_keys, form.variable)) {
      form.through_memvar = true;
      note.through_memvar.push_back("m->" + form.variable + " (field)");
    }
    const std::string stored_key = lower_key(std::string(field.name, n.name_length));
    const bool apart = name_written_apart(field, n);
    // A memo field is neither loaded nor stored.
    if (n.type != 'M' && (apart || is_nil(n.lower, n.name_length) || earlier_names.count(stored_key) != 0)) {
      form.by_position = true;
      note.by_position.push_back(std::to_string(i + 1));
    }
    if (apart) note.by_codes.push_back(std::to_string(i + 1));
    earlier_names.insert(stored_key);
    forms.fields.push_back(form);
  }
  forms.note = note_line(note);
  return forms;
}

void compose_with_forms(const Table& table, const TableForms& forms, const std::string& listed, std::string* text) {
  std::string& t = *text;
  t.clear();
  const std::size_t count = table.field_count;
  const auto names = [&](std::size_t i) -> const FieldNames& { return forms.fields[i].names; };
  // The variable where it is read or assigned, and padded to its column.
  const auto in_code = [&](std::size_t i) {
    return (forms.fields[i].through_memvar ? "m->" : "") + forms.fields[i].variable;
  };
  const auto column = [&](std::size_t i, const std::string& variable) {
    return padded(variable, names(i).prefix_length + kNameColumn + (forms.fields[i].through_memvar ? 3 : 0));
  };
  const auto memo_comment = [&](std::size_t i, const char* rest) {
    return "/* " + padded(forms.fields[i].variable, names(i).prefix_length + kNameColumn) + rest;
  };
  const std::string arrow = forms.alias + "->";
  const std::string array = forms.array_through_memvar ? "m->aDbf" : "aDbf";

  t += "/* FILENAME: " + listed;
  if (forms.alias_changed) t += " -- use <table> alias " + forms.alias;
  t += " */\n\n/* declare variables */\n";

  std::size_t line_length = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const bool last = i == count - 1;
    std::string entry = line_length == 0 ? "priv " : "";
    entry += forms.fields[i].variable + (last ? " " : ", ");
    line_length += entry.size();
    if (line_length >= kDeclarationLineLimit) {
      if (!last) entry[entry.size() - 2] = ' ';
      entry += '\n';
      line_length = 0;
    }
    t += entry;
  }
  t += "\n\n/* initialize variables */\n";

  for (std::size_t i = 0; i < count; ++i) {
    const FieldDescriptor& field = table.fields[i];
    const std::string variable = column(i, in_code(i));
    switch (names(i).type) {
      case 'C':
        t += variable + " := spac(" + std::to_string(field.length) + ")\n";
        break;
      case 'D':
        t += variable + " := ctod(\"\")\n";
        break;
      case 'L':
        t += variable + " := .f.\n";
        break;
      case 'M':
        t += memo_comment(i, " := spac(4096) <memo field> */\n");
        break;
      case 'N':
        t += variable + " := 0\n";
        break;
      default:
        break;
    }
  }
  t += "\n/* fill variables with field data */\n";

  for (std::size_t i = 0; i < count; ++i) {
    if (names(i).type == 'M') {
      t += memo_comment(i, " <memo field> */\n");
      continue;
    }
    t += column(i, in_code(i)) + " := " + arrow;
    if (forms.fields[i].by_position)
      t += "(fieldget(" + std::to_string(i + 1) + "))\n";
    else
      t += lower_of(names(i)) + "\n";
  }
  t += "\n/* put variables into fields */\n";

  for (std::size_t i = 0; i < count; ++i) {
    if (names(i).type == 'M') {
      t += memo_comment(i, " <memo field> */\n");
      continue;
    }
    if (forms.fields[i].by_position)
      t += arrow + "(fieldput(" + std::to_string(i + 1) + ", " + in_code(i) + "))\n";
    else
      t += arrow + padded(lower_of(names(i)), kNameColumn) + " := " + in_code(i) + "\n";
  }
  t += "dbcommit()\n\n/* create structure array */\n" + array + "  := {}\n\n";

  for (std::size_t i = 0; i < count; ++i) {
    const FieldDescriptor& field = table.fields[i];
    t += "aadd(" + array + ", { " + forms.fields[i].listed + ",\"";
    if (names(i).type != 0) t += static_cast<char>(names(i).type);
    t += "\"," + three_wide(field.length) + "," + three_wide(field.decimals) + " } )\n";
  }
  t += "\n/* dbcreate(<yourDbf>," + array + ") */\n";
  t += "/*================================================= End Of " + listed + " */\n\n";
}
