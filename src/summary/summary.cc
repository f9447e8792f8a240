#include "summary/summary.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "gen/gen.h"

namespace {

// Every label is padded to 19 characters and followed by the arrows.
void put_label(std::string* out, const char* label) {
  out->append(label);
  out->append("\x11\x10 ");
}

void put_number_line(std::string* out, const char* label, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

void put_number_line(std::string* out, const char* label, const char* format, ...) {
  char number[32];
  va_list args;
  va_start(args, format);
  std::vsnprintf(number, sizeof number, format, args);
  va_end(args);
  put_label(out, label);
  out->append(number);
  out->append("\n");
}

}  // namespace

std::string compose_summary(const TableSummary& summary, const std::string& input_path,
                            const std::string& output_path, bool appended) {
  const TableHeader& h = summary.header;
  std::string out;
  put_label(&out, "File Name          ");
  out += listed_path(input_path);
  out += "\n";
  put_number_line(&out, "Number Of Fields   ", "%d", summary.field_count);
  put_label(&out, "DBT File           ");
  out += h.version == kVersionPlain ? "No\n" : "Yes\n";
  put_number_line(&out, "Last Update        ", "%02u/%02u/%02u", unsigned{h.month}, unsigned{h.day},
                  unsigned{h.year});
  put_number_line(&out, "Number of Records  ", "%" PRIu32, h.record_count);
  put_number_line(&out, "Structure Length   ", "%u", unsigned{h.header_length});
  put_number_line(&out, "Record Length      ", "%u", unsigned{h.record_length});
  put_number_line(&out, "File Size          ", "%" PRId64, summary.file_size);
  out += "\n";
  out += appended ? "Output appended to " : "Output written to ";
  out += to_lower_ascii(output_path);
  out += "\n";
  return out;
}

void show_summary(Console* console, const TableSummary& summary, const std::string& input_path,
                  const std::string& output_path, bool appended) {
  set_text_colour(console, kBrightWhite);
  write_text(console, compose_summary(summary, input_path, output_path, appended));
  set_text_colour(console, kYellow);
  write_text(console, kBanner);
  set_text_colour(console, kLightGrey);
  write_text(console, " ");
}
