// Arbitrary bytes as a table (and a few of them as the input path) through the
// table parser, the generator and the summary lines, in memory. Beyond not
// crashing, every result must hold what fragment_invariants.h checks.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fragment_invariants.h"
#include "gen/fragment.h"
#include "summary/summary.h"
#include "table/table_header.h"

namespace {

// Two heads of 32 KiB each and their tables: kept out of the stack frame.
TableHead g_head;
TableHead g_head_without_line_feeds;
Table g_table;
Table g_table_without_line_feeds;

// The output as the messages name it, lower-cased by the run.
const char kOutputLower[] = "out.prg";

[[noreturn]] void report(const char* what, const std::string& detail) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::fprintf(stderr, "%s\n", detail.c_str());
  std::abort();
}

void copy_head(const FuzzInput& in, TableHead* head) {
  // As the one read of a file would: at most kMaxHeadBytes.
  head->size = in.table_size < kMaxHeadBytes ? in.table_size : kMaxHeadBytes;
  if (head->size > 0) std::memcpy(head->bytes, in.table, head->size);
}

// The same head with every line feed in a name area or type byte turned into
// a blank, which names are compared without as they are without a line feed
// and which is written '_' and chr(32) where a line feed is written '_' and
// chr(10): the walk ends in the same places, the text has the same lines, and
// the declaration lines can be checked line by line.
void copy_without_line_feeds(const TableHead& from, TableHead* to) {
  *to = from;
  for (std::size_t k = 0; k < kMaxDescriptors; ++k) {
    const std::size_t at = kFixedHeaderSize + k * kDescriptorSize;
    for (std::size_t i = at; i < at + 12 && i < to->size; ++i)
      if (to->bytes[i] == '\n') to->bytes[i] = ' ';
  }
}

// A descriptor is handed on only when the head holds its first 18 bytes.
std::size_t most_fields_possible(std::size_t size) {
  if (size < kFixedHeaderSize + 18) return 0;
  const std::size_t room = (size - kFixedHeaderSize - 18) / kDescriptorSize + 1;
  return room < kMaxDescriptors ? room : kMaxDescriptors;
}

void check_table(const TableHead& head, const Table& table) {
  for (std::size_t i = 0; i < table.field_count; ++i) {
    const FieldDescriptor& field = table.fields[i];
    if (field.name_length > 10) report("a name longer than ten bytes", field.name);
    if (field.name[field.name_length] != '\0') report("a name not ended by NUL", field.name);
    if (std::memchr(field.name, '\0', field.name_length) != nullptr) report("a NUL inside a name", "");
    if (field.type != 'C' && field.length > 255) report("a wide length for a field that is not C", "");
    if (field.type == 'C' && field.decimals != 0) report("decimals for a character field", "");
  }
  if (table.field_count > most_fields_possible(head.size)) report("a field the head cannot hold", "");
  if (table.has_dbase3_version != (head.size > 0 && (head.bytes[0] == 0x03 || head.bytes[0] == 0x83)))
    report("the version check disagrees with the first byte", "");
  // The output's refusal reads the fixed part, then only as much as that
  // says: it must decide as the whole start would.
  const std::size_t first = head.size < kFixedHeaderSize ? head.size : kFixedHeaderSize;
  const std::size_t needed = header_bytes_to_check(head.bytes, first);
  const bool read_in_two = needed != 0 && looks_like_table(head.bytes, needed < head.size ? needed : head.size);
  if (read_in_two != looks_like_table(head.bytes, head.size)) report("the refusal's two reads decide otherwise", "");
}

TableSummary compose_checked(const Table& table, const FuzzInput& in, bool check_lines, std::string* text) {
  *text = compose_fragment(table, in.input_path, utf8_conventions()).text;
  const TableSummary summary = summarise_table(table, static_cast<std::int64_t>(in.table_size));
  const std::string broken = broken_fragment_invariant(*text, in.input_path, summary.field_count, check_lines);
  if (!broken.empty()) report(broken.c_str(), *text);
  const std::string ten = broken_ten_character_rule(*text, utf8_conventions());
  if (!ten.empty()) report(ten.c_str(), *text);
  return summary;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const FuzzInput in = split_fuzz_input(data, size);
  copy_head(in, &g_head);
  parse_table(g_head, &g_table);
  check_table(g_head, g_table);

  std::string text;
  TableSummary summary = compose_checked(g_table, in, false, &text);
  copy_without_line_feeds(g_head, &g_head_without_line_feeds);
  parse_table(g_head_without_line_feeds, &g_table_without_line_feeds);
  if (g_table_without_line_feeds.field_count != g_table.field_count) report("a line feed moved the end of the fields", "");
  std::string checked_text;
  compose_checked(g_table_without_line_feeds, in, true, &checked_text);
  // Its bytes may differ (a name that held a line feed is reached by its
  // position and listed by its codes), its lines may not.
  if (std::count(checked_text.begin(), checked_text.end(), '\n') != std::count(text.begin(), text.end(), '\n'))
    report("a line feed in a name changed the text's lines", text);

  const std::string lines = compose_summary(summary, in.input_path, kOutputLower, in.appended, utf8_conventions());
  const std::string broken =
      broken_summary_invariant(lines, in.input_path, kOutputLower, in.appended, summary.field_count);
  if (!broken.empty()) report(broken.c_str(), lines);
  return 0;
}
