#include "gen/gen.h"

namespace {

bool is_upper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(unsigned char c) { return c >= 'a' && c <= 'z'; }
char lower(unsigned char c) { return static_cast<char>(is_upper(c) ? c + ('a' - 'A') : c); }
char upper(unsigned char c) { return static_cast<char>(is_lower(c) ? c - ('a' - 'A') : c); }

constexpr std::size_t kAliasLength = 8;

}  // namespace

FieldNames field_names(const FieldDescriptor& field) {
  FieldNames names;
  names.prefix[0] = lower(field.type);
  names.prefix_length = field.type != 0 ? 1 : 0;
  names.name_length = field.name_length;
  for (std::size_t i = 0; i < field.name_length; ++i) {
    unsigned char c = static_cast<unsigned char>(field.name[i]);
    names.display[i] = i == 0 ? upper(c) : lower(c);
    names.lower[i] = lower(c);
  }
  return names;
}

std::string variable_name(const FieldDescriptor& field) {
  FieldNames names = field_names(field);
  return std::string(names.prefix, names.prefix_length) + std::string(names.display, names.name_length);
}

std::string lower_name(const FieldDescriptor& field) {
  FieldNames names = field_names(field);
  return std::string(names.lower, names.name_length);
}

std::string to_lower_ascii(const std::string& text) {
  std::string result = text;
  for (char& c : result) c = lower(static_cast<unsigned char>(c));
  return result;
}

std::string to_upper_ascii(const std::string& text) {
  std::string result = text;
  for (char& c : result) c = upper(static_cast<unsigned char>(c));
  return result;
}

std::string alias_of(const std::string& path) {
  std::size_t start = path.size() >= 2 && path[1] == ':' ? 2 : 0;
  std::size_t slash = path.find_last_of("\\/");
  if (slash != std::string::npos && slash >= start) start = slash + 1;
  std::size_t end = path.size();
  std::size_t dot = path.find_last_of('.');
  if (dot != std::string::npos && dot >= start) end = dot;
  std::size_t length = end - start;
  if (length > kAliasLength) length = kAliasLength;
  return to_lower_ascii(path.substr(start, length));
}

std::string listed_path(const std::string& path) { return to_upper_ascii(path); }
