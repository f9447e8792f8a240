#include "gen/spellings.h"

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "gen/names.h"
#include "gen/xbase_words.h"
#include "text/text.h"

namespace {

// The screen line, as wide as the summary's lines, in characters.
constexpr std::size_t kScreenLineWidth = 79;

constexpr std::size_t kLowerAt = 1;
static_assert(offsetof(FieldLine, lower) == kLowerAt, "the prefix comes right before the name");
static_assert(sizeof(FieldLine) == 20, "the record is only its pieces and one byte of padding");

// A name as the compiler compares names: its first 10 bytes, case folded,
// padded with blanks, as one key.
using NameKey = std::pair<std::uint64_t, std::uint16_t>;

NameKey key_at(const char* at) {
  NameKey key;
  std::memcpy(&key.first, at, 8);
  std::memcpy(&key.second, at + 8, 2);
  return key;
}

bool trimmed_by_the_compiler(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// The key of length bytes of text: the ASCII letters of its single-byte
// characters lower-cased, a double-byte character as it stands.
NameKey key_of(const char* text, std::size_t length, const TextConventions& conventions) {
  char bytes[kNameColumn];
  std::memset(bytes, ' ', kNameColumn);
  for (std::size_t i = 0; i < length && i < kNameColumn; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (i + 1 < length && double_byte_pair(c, static_cast<unsigned char>(text[i + 1]), conventions)) {
      bytes[i] = text[i];
      if (i + 1 < kNameColumn) bytes[i + 1] = text[i + 1];
      ++i;
      continue;
    }
    bytes[i] = lower_ascii(c);
  }
  return key_at(bytes);
}

// A field's name as the compiler reads it: Harbour drops the blanks, tabs
// and line feeds around a field's name.
NameKey field_name_key(const FieldDescriptor& field, const TextConventions& conventions) {
  std::size_t begin = 0;
  std::size_t end = field.name_length;
  while (begin < end && trimmed_by_the_compiler(field.name[begin])) ++begin;
  while (end > begin && trimmed_by_the_compiler(field.name[end - 1])) --end;
  return key_of(field.name + begin, end - begin, conventions);
}

const char* line_bytes(const FieldLine& f) { return reinterpret_cast<const char*>(&f); }

// The variable as the standard names give it: the prefix, the initial and
// the rest of the lower name.
std::string variable_of_names(const FieldLine& f) {
  std::string variable(line_bytes(f) + kLowerAt - f.prefix_length, f.prefix_length + f.name_length);
  if (f.name_length > 0) variable[f.prefix_length] = f.initial;
  return variable;
}

// The standard variable: a dot, which the compiler reads as the start of an
// operator, is written '_'.
std::string standard_variable(const FieldLine& f) {
  std::string variable = variable_of_names(f);
  for (char& c : variable)
    if (c == '.') c = '_';
  return variable;
}

// Byte by byte: a wide copy out of n, just built byte by byte, would wait on
// store forwarding (this cost 40% of the composing).
void fill_line(const FieldDescriptor& field, const TextConventions& conventions, FieldLine* line) {
  const FieldNames n = field_names(field, conventions);
  line->prefix = n.prefix;
  std::memset(line->lower, ' ', kNameColumn);
  for (std::size_t i = 0; i < n.name_length; ++i) line->lower[i] = n.lower[i];
  line->initial = n.name_length > 0 ? n.initial : ' ';
  line->prefix_length = static_cast<std::uint8_t>(n.prefix_length);
  line->name_length = static_cast<std::uint8_t>(n.name_length);
  line->type = n.type;
  line->length = field.length;
  line->decimals = field.decimals;
  line->spelling = 0;
}

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

// True when one of the eight bytes is '.' or '_'.
bool holds_dot_or_underscore(std::uint64_t eight) {
  const std::uint64_t dots = eight ^ (kOnes * '.');
  const std::uint64_t lines = eight ^ (kOnes * '_');
  return ((((dots - kOnes) & ~dots) | ((lines - kOnes) & ~lines)) & kHighs) != 0;
}

bool dot_or_underscore(char c) { return c == '.' || c == '_'; }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool high(char c) { return static_cast<unsigned char>(c) >= 0x80; }

bool holds_a_high_byte(const std::string& text) {
  for (char c : text)
    if (high(c)) return true;
  return false;
}

// True when the field's names need more than the standard spelling's keys
// to decide: a byte the neutral form changed or a dot (only a name holding
// '_' or '.' is read byte by byte), no prefix or an odd one, a name that is
// empty, starts with a digit or holds a high byte, or a variable that starts
// a command. A cheap, conservative test: the decision for a field it passes
// is the same as for one it sends to be looked at, only quicker.
bool needs_a_look(const FieldDescriptor& field, const FieldLine& f) {
  if (f.prefix_length == 0 || !(f.prefix >= 'a' && f.prefix <= 'z') || f.name_length == 0 || digit(f.lower[0]))
    return true;
  std::uint64_t head;
  std::memcpy(&head, f.lower, 8);
  if ((head & kHighs) != 0 || high(f.lower[8]) || high(f.lower[9])) return true;
  if (holds_dot_or_underscore(head) || dot_or_underscore(f.lower[8]) || dot_or_underscore(f.lower[9])) {
    for (std::size_t i = 0; i < f.name_length; ++i)
      if (f.lower[i] == '.' || (f.lower[i] == '_' && field.name[i] != '_')) return true;
  }
  if (may_start_a_command(static_cast<unsigned char>(f.prefix), static_cast<unsigned char>(f.initial))) {
    char variable[1 + kNameColumn];
    std::memcpy(variable, line_bytes(f), 1 + kNameColumn);
    variable[1] = f.initial;
    if (starts_a_command(variable, 1u + f.name_length)) return true;
  }
  return false;
}

// The names' keys in one open table of at least two slots a key. An entry
// tells the first field of its name and the first variable: a field's
// index + 1, or one of the owners below, which no variable may take.
constexpr std::uint16_t kNoOne = 0;
constexpr std::uint16_t kAliasOwner = 0xFFFF;
constexpr std::uint16_t kArrayOwner = 0xFFFE;
constexpr std::uint16_t kNilOwner = 0xFFFD;

struct KeyEntry {
  NameKey key;
  std::uint16_t field;
  std::uint16_t variable;
};

constexpr std::size_t kMostFields = static_cast<std::size_t>(kMaxDescriptors);
// The field names, the variables, a new variable for each field, and the
// three reserved names.
constexpr std::size_t kMostEntries = 3 * kMostFields + 3;

struct KeyTable {
  KeyEntry entries[kMostEntries];
  std::size_t used;
  std::uint16_t slots[4 * kMostFields];  // an entry's index + 1, or 0
  std::size_t mask;
  unsigned bits;
};

// Static: 60 KB that only the slots in use are cleared of.
KeyTable g_keys;

void reset_keys(KeyTable* keys, std::size_t fields) {
  keys->bits = 4;
  while ((std::size_t{1} << keys->bits) < 4 * fields) ++keys->bits;
  keys->mask = (std::size_t{1} << keys->bits) - 1;
  std::memset(keys->slots, 0, (keys->mask + 1) * sizeof keys->slots[0]);
  keys->used = 0;
}

std::size_t key_slot(const NameKey& key, unsigned bits) {
  const std::uint64_t mixed = key.first * 0x9E3779B97F4A7C15ull ^ (key.second + 1u) * 0xC2B2AE3D27D4EB4Full;
  return static_cast<std::size_t>(mixed >> (64 - bits));
}

KeyEntry* find_key(KeyTable* keys, const NameKey& key) {
  for (std::size_t s = key_slot(key, keys->bits); keys->slots[s] != 0; s = (s + 1) & keys->mask)
    if (keys->entries[keys->slots[s] - 1].key == key) return &keys->entries[keys->slots[s] - 1];
  return nullptr;
}

KeyEntry& find_or_add_key(KeyTable* keys, const NameKey& key) {
  std::size_t s = key_slot(key, keys->bits);
  for (; keys->slots[s] != 0; s = (s + 1) & keys->mask)
    if (keys->entries[keys->slots[s] - 1].key == key) return keys->entries[keys->slots[s] - 1];
  KeyEntry& entry = keys->entries[keys->used];
  entry = KeyEntry{key, kNoOne, kNoOne};
  keys->slots[s] = static_cast<std::uint16_t>(++keys->used);
  return entry;
}

void reserve_key(KeyTable* keys, const std::string& name, std::uint16_t owner, const TextConventions& conventions) {
  if (name.empty()) return;
  KeyEntry& entry = find_or_add_key(keys, key_of(name.data(), name.size(), conventions));
  if (entry.variable == kNoOne) entry.variable = owner;
}

// The alias and why it is written so, or no reason for the alias as given.
struct AliasSpelling {
  std::string alias;
  const char* reason;
};

AliasSpelling spell_alias(const std::string& given) {
  AliasSpelling s{given, nullptr};
  if (given.empty()) return s;
  if (given.find('.') != std::string::npos) {
    for (char& c : s.alias)
      if (c == '.') c = '_';
    s.reason = "dot";
  }
  const std::string& a = s.alias;
  const bool reserved = reserved_as_alias(a.data(), a.size());
  if (digit(a[0])) {
    s.alias = '_' + a;
    if (s.reason == nullptr) s.reason = "work area";
  } else if (reserved || starts_a_command(a.data(), a.size())) {
    if (s.reason == nullptr) {
      const bool area_letter = a.size() == 1 && lower_ascii(static_cast<unsigned char>(a[0])) != 'm';
      s.reason = !reserved ? "command" : area_letter ? "work area" : "reserved";
    }
    s.alias += '_';
  } else if (a.size() == 4 && key_of(a.data(), 4, utf8_conventions()) == key_of("adbf", 4, utf8_conventions())) {
    // The structure array keeps its name; an alias that is it yields.
    s.alias += '_';
    if (s.reason == nullptr) s.reason = "aDbf";
  }
  return s;
}

// The structure array's name, padded to the name column, in quotes; a byte
// the neutral form changed is given by its code, so dbcreate() makes the
// field under its own name.
std::string listed_by_codes(const FieldDescriptor& field, const FieldLine& f) {
  std::string listed;
  std::string run;
  const auto end_run = [&] {
    if (run.empty()) return;
    if (!listed.empty()) listed += '+';
    listed += '"' + run + '"';
    run.clear();
  };
  for (std::size_t i = 0; i < f.name_length; ++i) {
    const char c = field.name[i];
    if (!(f.lower[i] == '_' && c != '_')) {
      run += f.lower[i];
      continue;
    }
    end_run();
    if (!listed.empty()) listed += '+';
    listed += "chr(" + std::to_string(static_cast<unsigned char>(c)) + ")";
  }
  if (f.name_length < kNameColumn) run.append(kNameColumn - f.name_length, ' ');
  end_run();
  return listed;
}

// The variable cut to the bytes of whole characters within room.
std::string cut_within(const std::string& variable, std::size_t room, const TextConventions& conventions) {
  std::size_t end = 0;
  for (std::size_t next = bytes_of_characters(variable, 1, conventions); end < variable.size() && next <= room;
       next = end + bytes_of_characters(variable.substr(end), 1, conventions))
    end = next;
  return variable.substr(0, end);
}

// What the screen line tells, in groups.
struct ScreenParts {
  std::string alias;
  std::vector<std::string> through_memvar;
  std::vector<std::string> apart;  // variables written another way
  std::vector<std::string> by_position;
  std::vector<std::string> by_codes;  // structure names given by their codes
  std::vector<std::string> cannot_compile;
};

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

// One line; cut with "..." by character where it would be wider than the
// summary's.
std::string screen_line_of(const ScreenParts& parts, const TextConventions& conventions) {
  std::vector<std::string> groups;
  if (!parts.alias.empty()) groups.push_back(parts.alias);
  if (!parts.through_memvar.empty()) groups.push_back(joined(parts.through_memvar));
  if (!parts.apart.empty()) groups.push_back("apart: " + joined(parts.apart));
  if (!parts.by_position.empty()) groups.push_back("by position: field " + joined(parts.by_position));
  if (!parts.by_codes.empty()) groups.push_back("by codes: name " + joined(parts.by_codes));
  std::string line;
  if (!groups.empty()) {
    line = "Written another way:";
    for (const std::string& group : groups) line += (line.back() == ':' ? " " : "; ") + group;
  }
  if (!parts.cannot_compile.empty())
    line += (line.empty() ? "Cannot compile: " : "; cannot compile: ") + joined(parts.cannot_compile);
  if (line.empty()) return line;
  if (character_count(line, conventions) > kScreenLineWidth)
    line = line.substr(0, bytes_of_characters(line, kScreenLineWidth - 3, conventions)) + "...";
  return line + "\n";
}

// True when the compiler stops at a line of this field: a variable that is
// empty, starts with a digit or holds a byte of 0x80-0xFF, or a field reached
// by a name that is empty, starts with a digit or holds such a byte.
bool cannot_compile(const std::string& variable, const FieldLine& f) {
  if (variable.empty() || digit(variable[0]) || holds_a_high_byte(variable)) return true;
  if (f.type == 'M' || (f.spelling & kByPosition) != 0) return false;
  if (f.name_length == 0 || digit(f.lower[0])) return true;
  for (std::size_t i = 0; i < f.name_length; ++i)
    if (high(f.lower[i])) return true;
  return false;
}

// The decisions a field looked at takes beyond its keys.
void look_at_field(const FieldDescriptor& field, FieldLine* f, bool* dotted, bool* by_codes) {
  *dotted = false;
  *by_codes = false;
  for (std::size_t i = 0; i < f->name_length; ++i) {
    if (f->lower[i] == '.') *dotted = true;
    if (f->lower[i] == '_' && field.name[i] != '_') *by_codes = true;
  }
  if (f->type != 'M' && (*dotted || *by_codes)) f->spelling |= kByPosition;
}

}  // namespace

void decide_spellings(const Table& table, const std::string& alias, const TextConventions& conventions,
                      TableSpellings* s) {
  ScreenParts screen;
  const AliasSpelling spelled_alias = spell_alias(alias);
  s->alias = spelled_alias.alias;
  s->alias_changed = spelled_alias.reason != nullptr;
  if (s->alias_changed) screen.alias = "alias " + s->alias + " (" + spelled_alias.reason + ")";
  s->array_through_memvar = false;
  s->respellings.clear();
  const std::size_t count = static_cast<std::size_t>(table.field_count);
  s->field_count = count;
  FieldLine* const lines = s->lines;

  // Which fields need a look beyond their standard keys.
  bool looked[kMaxDescriptors];
  for (std::size_t i = 0; i < count; ++i) {
    fill_line(table.fields[i], conventions, &lines[i]);
    looked[i] = needs_a_look(table.fields[i], lines[i]);
  }

  KeyTable* const keys = &g_keys;
  reset_keys(keys, count);
  reserve_key(keys, "adbf", kArrayOwner, conventions);
  reserve_key(keys, "nil", kNilOwner, conventions);
  reserve_key(keys, s->alias, kAliasOwner, conventions);

  // Every field's name: a name found again reaches a field the compiler
  // would not take for this one.
  for (std::size_t i = 0; i < count; ++i) {
    FieldLine& f = lines[i];
    if (f.name_length == 0) continue;
    const NameKey key = looked[i] ? field_name_key(table.fields[i], conventions) : key_at(f.lower);
    KeyEntry& entry = find_or_add_key(keys, key);
    if (entry.variable == kArrayOwner) s->array_through_memvar = true;
    const bool taken = entry.field != kNoOne || entry.variable == kNilOwner;
    if (entry.field == kNoOne) entry.field = static_cast<std::uint16_t>(i + 1);
    if (taken && f.type != 'M') f.spelling |= kByPosition;
  }

  // Every variable as Clipper tells variables apart: one another's, or a
  // reserved name, gets a new spelling below; a field's is written m->.
  std::vector<std::size_t> respelled;
  for (std::size_t i = 0; i < count; ++i) {
    FieldLine& f = lines[i];
    // No name: its lines cannot compile, and it is written as it is.
    if (f.name_length == 0) continue;
    NameKey key;
    if (looked[i]) {
      const std::string variable = standard_variable(f);
      key = key_of(variable.data(), variable.size(), conventions);
    } else {
      key = key_at(line_bytes(f));
    }
    KeyEntry& entry = find_or_add_key(keys, key);
    if (entry.variable != kNoOne) {
      respelled.push_back(i);
      continue;
    }
    entry.variable = static_cast<std::uint16_t>(i + 1);
    if (entry.field != kNoOne && f.type != 'M') f.spelling |= kThroughMemvar;
  }

  if (s->array_through_memvar) screen.through_memvar.push_back("m->aDbf (field)");
  if (s->alias.empty() || holds_a_high_byte(s->alias)) {
    bool loaded = false;  // only a load or a store writes the alias
    for (std::size_t i = 0; i < count; ++i) loaded = loaded || lines[i].type != 'M';
    if (loaded) screen.cannot_compile.push_back("alias");
  }

  // Where the search for a new spelling of a variable ended last, so that
  // many fields of one variable cost one step each.
  std::map<NameKey, unsigned> next_number;
  std::size_t next_respelled = 0;
  for (std::size_t i = 0; i < count; ++i) {
    FieldLine& f = lines[i];
    const bool to_respell = next_respelled < respelled.size() && respelled[next_respelled] == i;
    // A field that passed the look and kept its standard spelling has nothing more to decide.
    if (!looked[i] && f.spelling == 0 && !to_respell) continue;
    const FieldDescriptor& field = table.fields[i];
    bool dotted = false;
    bool by_codes = false;
    if (looked[i]) look_at_field(field, &f, &dotted, &by_codes);
    const std::string standard = standard_variable(f);
    std::string variable = standard;
    if (to_respell) {
      ++next_respelled;
      const NameKey key = key_of(standard.data(), standard.size(), conventions);
      const KeyEntry* owner = find_key(keys, key);
      const char* why = "10 characters";
      if (owner->variable == kAliasOwner) {
        why = "alias";
      } else if (owner->variable == kArrayOwner) {
        why = "aDbf";
      } else if (owner->variable == kNilOwner) {
        why = "NIL";
      } else {
        const std::string first = standard_variable(lines[owner->variable - 1]);
        if (to_lower_ascii(first, conventions) == to_lower_ascii(standard, conventions)) why = "repeated";
      }
      // The lowest number that, after the variable cut to leave it room
      // within 10 characters, sets it apart from every name.
      unsigned& number = next_number[key];
      for (++number;; ++number) {
        const std::string digits = std::to_string(number);
        const std::string candidate = cut_within(standard, kNameColumn - digits.size(), conventions) + digits;
        const NameKey candidate_key = key_of(candidate.data(), candidate.size(), conventions);
        if (find_key(keys, candidate_key) != nullptr) continue;
        find_or_add_key(keys, candidate_key).variable = static_cast<std::uint16_t>(i + 1);
        variable = candidate;
        break;
      }
      screen.apart.push_back(variable + " (" + why + ")");
    }
    if (f.type != 'M' && starts_a_command(variable.data(), variable.size())) {
      f.spelling |= kThroughMemvar;
      screen.through_memvar.push_back("m->" + variable + " (command)");
    } else if ((f.spelling & kThroughMemvar) != 0) {
      screen.through_memvar.push_back("m->" + variable + " (field)");
    }
    if (variable != variable_of_names(f)) f.spelling |= kVariableOther;
    if (by_codes) f.spelling |= kListedByCodes;
    if ((f.spelling & kHasRespelling) != 0)
      s->respellings.push_back(Respelling{variable, by_codes ? listed_by_codes(field, f) : std::string()});
    if ((f.spelling & kByPosition) != 0) screen.by_position.push_back(std::to_string(i + 1));
    if (by_codes) screen.by_codes.push_back(std::to_string(i + 1));
    if (looked[i] && cannot_compile(variable, f)) screen.cannot_compile.push_back("field " + std::to_string(i + 1));
  }
  s->screen_line = screen_line_of(screen, conventions);
}
