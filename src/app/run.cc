#include "app/run.h"

#include <cstdint>
#include <string>

#include "app/console.h"
#include "system/files.h"
#include "gen/gen.h"
#include "summary/summary.h"
#include "table/table_header.h"

namespace {

// What --help and -h show; the manual page tells the rest.
const char kUsage[] =
    "Usage: dabforge <inputDbf> <outputFile>\n"
    "       dabforge --help | -h | --version\n"
    "\n"
    "Reads the header of the dBASE III table inputDbf and writes a fragment of\n"
    "Clipper 5 source for its fields to outputFile, created or appended to, then\n"
    "shows a summary of the header.\n"
    "\n"
    "Exit status: 0 when the fragment was written, 1 after a failure message.\n"
    "See man dabforge for the details.\n";

// The usage and the version: plain text on any screen, with no colour,
// clearing or bell. Standard output refusing it is a failure.
int show_plain(const std::string& text) {
  Console console = open_plain_console();
  write_text(&console, text);
  return flush_console(&console) ? kExitSuccess : kExitFailure;
}

struct RunState {
  Console console;
  // The paths as the screen and the fragment show them, and as the file
  // calls take them (run.h); the same bytes except on Windows.
  std::string input_path;
  std::string output_path;
  std::string input_name;
  std::string output_name;
  int input_fd;
  bool appended;
};

bool same_name_ignoring_case(const std::string& a, const std::string& b) {
  return to_lower_ascii(a) == to_lower_ascii(b);
}

void close_if_open(int* fd) {
  if (*fd >= 0) close_file(*fd);
  *fd = -1;
}

int common_exit(RunState* run, int status) {
  set_text_colour(&run->console, kLightGrey);
  write_text(&run->console, " \n");
  ring_bell(&run->console);
  flush_console(&run->console);
  close_if_open(&run->input_fd);
  return status;
}

int fail(RunState* run, const std::string& message) {
  write_text(&run->console, kBanner);
  set_text_colour(&run->console, kBrightWhite);
  write_text(&run->console, message);
  return common_exit(run, kExitFailure);
}

std::string message_with_path(const char* before, const std::string& path, const char* after) {
  return before + path + after;
}

}  // namespace

int run(int argc, char** argv, char** names) {
  // With nothing to show the screen on, a run could only fail unseen.
  if (!fill_standard_descriptors()) return kExitFailure;
  if (argc == 2) {
    const std::string only = argv[1];
    if (only == "--help" || only == "-h") return show_plain(kUsage);
    if (only == "--version") return show_plain("dabforge " DABFORGE_VERSION "\n");
  }
  ignore_file_size_signal();
  RunState state{open_console(), std::string(), std::string(), std::string(), std::string(), -1, false};
  RunState* r = &state;
  set_background(&r->console, kBlack);
  set_text_colour(&r->console, kYellow);
  clear_screen(&r->console);

  if (argc != 3) return fail(r, "\nSyntax : dabforge <inputDbf> <outputFile>\n");
  r->input_path = argv[1];
  r->output_path = argv[2];
  r->input_name = names[1];
  r->output_name = names[2];
  if (same_name_ignoring_case(r->input_name, r->output_name)) return fail(r, "\nAre you out of your mind?\n");

  const std::string input_shown = path_as_shown(r->console, r->input_path);
  const std::string output_shown = path_as_shown(r->console, r->output_path);
  const std::string input_lower = to_lower_ascii(input_shown);
  const std::string output_lower = to_lower_ascii(output_shown);
  r->input_fd = open_table(r->input_name.c_str());
  if (r->input_fd < 0) return fail(r, message_with_path("\nUnable to open ", input_lower, "!\n"));
  static TableHead head;
  if (!read_table_head(r->input_fd, &head))
    return fail(r, message_with_path("\nUnable to open ", input_lower, "!\n"));
  const std::uint8_t version = head.size > 0 ? head.bytes[0] : 0;
  if (version != kVersionPlain && version != kVersionWithMemo)
    return fail(r, message_with_path("\n", to_upper_ascii(input_shown), " is not an xBase file!\n"));

  // Composed before the output is opened, so the lock is held for the write alone.
  std::string text;
  compose_fragment(head, r->input_path, &text);

  OutputFile output;
  switch (open_output(r->output_name.c_str(), &output)) {
    case OutputOpening::kCreateFailed:
      return fail(r, message_with_path("\nUnable to create ", output_lower, "!\n"));
    case OutputOpening::kAppendFailed:
      return fail(r, message_with_path("\nUnable to truncate ", output_lower, "!\n"));
    case OutputOpening::kAppending:
      r->appended = true;
      // Another spelling of the input's own name: appending would corrupt it.
      if (same_file(r->input_fd, output.fd)) {
        abandon_output(&output);
        return fail(r, "\nAre you out of your mind?\n");
      }
      break;
    case OutputOpening::kCreated:
      break;
  }

  const std::string write_failed = message_with_path("\nUnable to write ", output_lower, "!\n");
  switch (store_output(r->output_name.c_str(), &output, text.data(), text.size())) {
    case StoreResult::kStored:
      break;
    case StoreResult::kWriteFailed:
      return fail(r, write_failed);
    case StoreResult::kRestoreFailed:
      return fail(r, write_failed + message_with_path("Unable to restore ", output_lower, "!\n"));
  }

  const TableSummary summary = summarise_table(head, file_length(r->input_fd));
  show_summary(&r->console, compose_summary(summary, input_shown, output_shown, r->appended));
  return common_exit(r, kExitSuccess);
}
