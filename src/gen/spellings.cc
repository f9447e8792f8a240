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

// The keys of the names, in one open table of at least two slots a key.
// A slot holds what the key is (a field's name, a variable, a reserved
// name) and whose. The key of a field's standard name or variable is read
// from its line, which stays in the cache; any other is kept aside.
enum KeyKind : std::uint32_t {
  kFieldName = 1,  // the field's name, read from its line
  kVariable = 2,   // the field's standard variable, read from its line
  kAside = 3,      // a key kept aside, whose entry says what it is
};

enum class AsideKind : std::uint8_t { kFieldName, kVariable, kAlias, kArray, kNil };

struct AsideKey {
  char bytes[kNameColumn];
  AsideKind kind;
  std::uint16_t owner;  // the field, for a field's name or a variable
};

constexpr std::size_t kMostFields = kMaxDescriptors;
// A field's name and variable aside for each field looked at, a new variable
// for each field, and the three reserved names.
constexpr std::size_t kMostAside = 3 * kMostFields + 3;

constexpr std::uint32_t kIndexBits = 0x3FFF;
constexpr unsigned kKindShift = 14;

struct KeyTable {
  std::uint16_t slots[4 * kMostFields];  // 0 when free
  std::size_t mask;
  unsigned bits;
  const FieldLine* lines;
  AsideKey aside[kMostAside];
  std::size_t aside_used;
};

// Static: 50 KB, of which only the slots in use are cleared.
KeyTable g_keys;

void reset_keys(KeyTable* keys, const FieldLine* lines, std::size_t fields) {
  keys->bits = 4;
  while ((std::size_t{1} << keys->bits) < 4 * fields) ++keys->bits;
  keys->mask = (std::size_t{1} << keys->bits) - 1;
  std::memset(keys->slots, 0, (keys->mask + 1) * sizeof keys->slots[0]);
  keys->lines = lines;
  keys->aside_used = 0;
}

std::uint64_t key_hash(const NameKey& key) {
  return key.first * 0x9E3779B97F4A7C15ull ^ (key.second + 1u) * 0xC2B2AE3D27D4EB4Full;
}

// What a slot's key is, and whose.
struct KeyHolder {
  AsideKind kind;
  std::size_t field;  // for a field's name or a variable
};

KeyHolder holder_of(const KeyTable* keys, std::uint32_t slot) {
  const std::size_t index = slot & kIndexBits;
  switch ((slot >> kKindShift) & 3) {
    case kFieldName:
      return KeyHolder{AsideKind::kFieldName, index};
    case kVariable:
      return KeyHolder{AsideKind::kVariable, index};
    default:
      return KeyHolder{keys->aside[index].kind, keys->aside[index].owner};
  }
}

// A field's name starts one byte after its variable, in its line.
NameKey key_in_slot(const KeyTable* keys, std::uint32_t slot) {
  const std::size_t index = slot & kIndexBits;
  const std::uint32_t kind = (slot >> kKindShift) & 3;
  if (kind == kAside) return key_at(keys->aside[index].bytes);
  return key_at(line_bytes(keys->lines[index]) + (kind == kFieldName ? kLowerAt : 0));
}

// Calls seen(holder) for every key equal to key, and returns the free slot
// at the end of its run, where key would go.
template <typename Seen>
std::size_t probe(const KeyTable* keys, const NameKey& key, Seen seen) {
  const std::uint64_t hash = key_hash(key);
  std::size_t s = static_cast<std::size_t>(hash >> (64 - keys->bits));
  for (; keys->slots[s] != 0; s = (s + 1) & keys->mask) {
    const std::uint32_t slot = keys->slots[s];
    if (key_in_slot(keys, slot) == key) seen(holder_of(keys, slot));
  }
  return s;
}

void put_in_slot(KeyTable* keys, std::size_t s, std::uint32_t kind, std::size_t index) {
  keys->slots[s] = static_cast<std::uint16_t>(kind << kKindShift | static_cast<std::uint32_t>(index));
}

// The key kept aside as kind, for owner; returns its index.
std::size_t put_aside(KeyTable* keys, const NameKey& key, AsideKind kind, std::size_t owner) {
  AsideKey& aside = keys->aside[keys->aside_used];
  std::memcpy(aside.bytes, &key.first, 8);
  std::memcpy(aside.bytes + 8, &key.second, 2);
  aside.kind = kind;
  aside.owner = static_cast<std::uint16_t>(owner);
  return keys->aside_used++;
}

void add_aside(KeyTable* keys, std::size_t s, const NameKey& key, AsideKind kind, std::size_t owner) {
  put_in_slot(keys, s, kAside, put_aside(keys, key, kind, owner));
}

void reserve_key(KeyTable* keys, const NameKey& key, AsideKind kind) {
  bool taken = false;
  const std::size_t s = probe(keys, key, [&](const KeyHolder&) { taken = true; });
  if (!taken) add_aside(keys, s, key, kind, 0);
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
  } else if (a.size() == 4 && lower_ascii(static_cast<unsigned char>(a[0])) == 'a' &&
             lower_ascii(static_cast<unsigned char>(a[1])) == 'd' &&
             lower_ascii(static_cast<unsigned char>(a[2])) == 'b' &&
             lower_ascii(static_cast<unsigned char>(a[3])) == 'f') {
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
  return variable.substr(0, end_of_whole_characters(variable, 0, variable.size(), room, conventions));
}

// What the screen line tells, in groups.
struct ScreenParts {
  std::string alias;
  std::vector<std::string> through_memvar;
  std::vector<std::string> apart;  // variables written another way
  std::vector<std::string> by_position;
  std::vector<std::string> by_codes;  // structure names given by their codes
  bool alias_cannot_compile = false;
  std::vector<std::string> cannot_compile;  // fields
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
  if (parts.alias_cannot_compile || !parts.cannot_compile.empty()) {
    line += line.empty() ? "Cannot compile: " : "; cannot compile: ";
    if (parts.alias_cannot_compile) line += parts.cannot_compile.empty() ? "alias" : "alias, ";
    if (!parts.cannot_compile.empty()) line += "field " + joined(parts.cannot_compile);
  }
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
  const std::size_t count = table.field_count;
  s->field_count = count;
  s->spelled_count = 0;
  FieldLine* const lines = s->lines;

  for (std::size_t i = 0; i < count; ++i) fill_line(table.fields[i], conventions, &lines[i]);

  KeyTable* const keys = &g_keys;
  reset_keys(keys, lines, count);
  // As keys: lower case, padded to the name column.
  reserve_key(keys, key_at("adbf      "), AsideKind::kArray);
  reserve_key(keys, key_at("nil       "), AsideKind::kNil);
  if (!s->alias.empty()) reserve_key(keys, key_of(s->alias.data(), s->alias.size(), conventions), AsideKind::kAlias);

  // Every field's name and variable, in field order, with what they agree
  // with: a name found again reaches a field the compiler would not take for
  // this one; a variable that agrees with another, or with a reserved name,
  // gets a new spelling below, and one that agrees with a field's name, found
  // before it or after, is written m->. The lines are read in a pass of their
  // own: read as words just after they were written byte by byte, they would
  // wait on store forwarding.
  bool looked[kMaxDescriptors];
  bool departs = false;  // some field's spelling is not the standard one, or might not be
  std::vector<std::size_t> respelled;
  const auto through_memvar = [&](std::size_t field) {
    if (lines[field].type == 'M') return;
    lines[field].spelling |= kThroughMemvar;
    departs = true;
  };
  for (std::size_t i = 0; i < count; ++i) {
    FieldLine& f = lines[i];
    looked[i] = needs_a_look(table.fields[i], f);
    departs = departs || looked[i];
    // No name: its lines cannot compile, and it is written as it is.
    if (f.name_length == 0) continue;

    const NameKey name = looked[i] ? field_name_key(table.fields[i], conventions) : key_at(f.lower);
    bool repeated = false;
    std::size_t free_slot = probe(keys, name, [&](const KeyHolder& h) {
      if (h.kind == AsideKind::kArray) s->array_through_memvar = true;
      if (h.kind == AsideKind::kFieldName || h.kind == AsideKind::kNil) repeated = true;
      if (h.kind == AsideKind::kVariable) through_memvar(h.field);
    });
    if (repeated) {
      if (f.type != 'M') f.spelling |= kByPosition;
      departs = true;
    } else if (looked[i]) {
      add_aside(keys, free_slot, name, AsideKind::kFieldName, i);
    } else {
      put_in_slot(keys, free_slot, kFieldName, i);
    }

    NameKey variable;
    if (looked[i]) {
      const std::string standard = standard_variable(f);
      variable = key_of(standard.data(), standard.size(), conventions);
    } else {
      variable = key_at(line_bytes(f));
    }
    bool taken = false;
    bool a_field = false;
    free_slot = probe(keys, variable, [&](const KeyHolder& h) {
      if (h.kind == AsideKind::kFieldName)
        a_field = true;
      else
        taken = true;
    });
    if (taken) {
      respelled.push_back(i);
      departs = true;
      continue;
    }
    if (looked[i])
      add_aside(keys, free_slot, variable, AsideKind::kVariable, i);
    else
      put_in_slot(keys, free_slot, kVariable, i);
    if (a_field) through_memvar(i);
  }

  if (s->array_through_memvar) screen.through_memvar.push_back("m->aDbf (field)");
  if (s->alias.empty() || holds_a_high_byte(s->alias)) {
    bool loaded = false;  // only a load or a store writes the alias
    for (std::size_t i = 0; i < count; ++i) loaded = loaded || lines[i].type != 'M';
    screen.alias_cannot_compile = loaded;
  }

  // Where the search for a new spelling of a variable ended last, so that
  // many fields of one variable cost one step each.
  std::map<NameKey, unsigned> next_number;
  std::size_t next_respelled = 0;
  for (std::size_t i = 0; departs && i < count; ++i) {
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
      // The first holder of the key other than a field's name says why.
      const char* why = nullptr;
      probe(keys, key, [&](const KeyHolder& h) {
        if (why != nullptr || h.kind == AsideKind::kFieldName) return;
        if (h.kind == AsideKind::kAlias) {
          why = "alias";
        } else if (h.kind == AsideKind::kArray) {
          why = "aDbf";
        } else if (h.kind == AsideKind::kNil) {
          why = "NIL";
        } else {
          const std::string first = standard_variable(lines[h.field]);
          why = to_lower_ascii(first, conventions) == to_lower_ascii(standard, conventions) ? "repeated"
                                                                                           : "10 characters";
        }
      });
      // The lowest number that, after the variable cut to leave it room
      // within 10 characters, sets it apart from every name.
      unsigned& number = next_number[key];
      for (++number;; ++number) {
        const std::string digits = std::to_string(number);
        const std::string candidate = cut_within(standard, kNameColumn - digits.size(), conventions) + digits;
        const NameKey candidate_key = key_of(candidate.data(), candidate.size(), conventions);
        bool taken = false;
        const std::size_t free_slot = probe(keys, candidate_key, [&](const KeyHolder&) { taken = true; });
        if (taken) continue;
        add_aside(keys, free_slot, candidate_key, AsideKind::kVariable, i);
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
    if (looked[i] && cannot_compile(variable, f)) screen.cannot_compile.push_back(std::to_string(i + 1));
    if (f.spelling != 0) ++s->spelled_count;
  }
  if (s->alias_changed || departs || screen.alias_cannot_compile)
    s->screen_line = screen_line_of(screen, conventions);
  else
    s->screen_line.clear();
}
