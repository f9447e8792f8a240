/*
 * Builds the summary as one string, a labelled line per fact in a fixed order, then a blank line
 * and a closing line that names the output. Nothing is printed here; the text goes back to the
 * caller. The small append helpers build on one another: number lines add a label and a signed
 * number, and both signed numbers and date parts end in append_unsigned.
 */
#include "summary/summary.h"

#include <cstdint>

#include "text/text.h"

namespace {

// Every label is padded to 19 characters and followed by the arrows.
void append_label(std::string* out, const char* label) {
  out->append(label);
  out->append("\x11\x10 ");
}

// Numbers are formatted by hand: the printf family is the costliest code a
// run would otherwise touch, for eight short numbers.
void append_unsigned(std::string* out, std::uint64_t value) {
  // Twenty digits hold the largest 64-bit value, 18446744073709551615. Digits come out lowest
  // first, so 194 is stored as 4, 9, 1 and pushed back in reverse.
  char digits[20];
  std::size_t count = 0;
  // The test comes last so that zero still gives one digit.
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) out->push_back(digits[--count]);
}

void append_signed(std::string* out, std::int64_t value) {
  if (value < 0) {
    out->push_back('-');
    // Negated as unsigned, because the magnitude of the smallest int64, 2^63, has no signed
    // counterpart.
    append_unsigned(out, 0 - static_cast<std::uint64_t>(value));
  } else {
    append_unsigned(out, static_cast<std::uint64_t>(value));
  }
}

// At least two digits, zero-padded.
void append_two_digits(std::string* out, unsigned value) {
  // 7 becomes "07"; 124 keeps its three digits.
  if (value < 10) out->push_back('0');
  append_unsigned(out, value);
}

void append_number_line(std::string* out, const char* label, std::int64_t value) {
  append_label(out, label);
  append_signed(out, value);
  out->append("\n");
}

}  // namespace

std::string compose_summary(const TableSummary& summary, const std::string& input_path,
                            const std::string& output_path, bool appended,
                            const TextConventions& conventions) {
  const TableHeader& h = summary.header;
  std::string out;
  out.reserve(256 + input_path.size() + output_path.size());
  append_label(&out, "File Name          ");
  out += to_upper_ascii(input_path, conventions);
  out += "\n";
  append_number_line(&out, "Number Of Fields   ", static_cast<std::int64_t>(summary.field_count));
  append_label(&out, "DBT File           ");
  // Any version byte other than kVersionPlain reads as "Yes".
  out += h.version == kVersionPlain ? "No\n" : "Yes\n";
  append_label(&out, "Last Update        ");
  append_two_digits(&out, h.month);
  out += '/';
  append_two_digits(&out, h.day);
  out += '/';
  append_two_digits(&out, h.year);
  out += "\n";
  append_number_line(&out, "Number of Records  ", h.record_count);
  append_number_line(&out, "Structure Length   ", h.header_length);
  append_number_line(&out, "Record Length      ", h.record_length);
  append_number_line(&out, "File Size          ", summary.file_size);
  out += "\n";
  out += appended ? "Output appended to " : "Output written to ";
  out += output_path;
  out += "\n";
  return out;
}

TableSummary summarise_table(const Table& table, std::int64_t file_size) {
  return TableSummary{table.header, table.field_count, file_size};
}
