#include "text/text.h"

namespace {

constexpr std::size_t kAliasLength = 8;

}  // namespace

std::string to_lower_ascii(const std::string& text) {
  std::string result = text;
  for (char& c : result) c = lower_ascii(static_cast<unsigned char>(c));
  return result;
}

std::string to_upper_ascii(const std::string& text) {
  std::string result = text;
  for (char& c : result) c = upper_ascii(static_cast<unsigned char>(c));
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

std::string name_as_shown(const std::string& path, bool on_terminal) {
  if (!on_terminal) return path;
  std::string shown = path;
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') c = '?';
  return shown;
}
