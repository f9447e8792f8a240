#include "app/run.h"

#include <cstdint>
#include <string>
#include <utility>

#include "app/console.h"
#include "gen/fragment.h"
#include "summary/summary.h"
#include "system/code_page.h"
#include "system/files.h"
#include "system/output.h"
#include "table/table_header.h"
#include "text/text.h"
// Written by the build (src/app/version.h.in).
#include "version.h"

namespace {

// Where the rest is told: the manual page, or on Windows, which has no man,
// the manual as HTML that the .zip holds beside the program.
#ifdef _WIN32
#define DABFORGE_MANUAL "See dabforge.html, beside dabforge.exe, for the details.\n"
#else
#define DABFORGE_MANUAL "See man dabforge for the details.\n"
#endif

// What --help and -h show.
const char kUsage[] =
    "Usage: dabforge <inputDbf> <outputFile>\n"
    "       dabforge --help | -h | --version\n"
    "\n"
    "Reads the header of the dBASE III table inputDbf and writes a fragment of\n"
    "Clipper 5 source for its fields to outputFile, created or appended to, then\n"
    "shows a summary of the header.\n"
    "\n"
    "Exit status: 0 when the fragment was written, 1 after a failure message.\n"
    DABFORGE_MANUAL;

// The usage and the version: plain text on any screen, with no colour,
// clearing or bell. Standard output refusing it is a failure.
int show_plain(const std::string& text) {
  Console console = open_plain_console();
  write_text(&console, text);
  return flush_console(&console) ? kExitSuccess : kExitFailure;
}

// Each argument is spelled three ways (the same bytes on POSIX but for the
// screen): for the file calls as typed (run.h), as the fragment and the
// screen show it, and as the failure messages and the summary write it.
struct PathSpellings {
  std::string for_files;
  std::string shown;
  std::string in_messages;  // shown, lower-cased
};

PathSpellings spell_path(const char* text, const char* name, const Console& console,
                         const TextConventions& conventions) {
  PathSpellings path{name, name_as_shown(text, console.terminal, conventions), std::string()};
  path.in_messages = to_lower_ascii(path.shown, conventions);
  return path;
}

struct RunState {
  Console console;
  int input_fd;
  bool appended;
};

// The names as the file calls take them: UTF-8 on Windows too.
bool same_name_ignoring_case(const std::string& a, const std::string& b) {
  return to_lower_ascii(a, utf8_conventions()) == to_lower_ascii(b, utf8_conventions());
}

void close_if_open(int* fd) {
  if (*fd >= 0) close_file(*fd);
  *fd = -1;
}

// Shown before every failure message and after the summary.
constexpr char kBanner[] = "\nDabforge brought to you by Quondrix!\n";

// The summary lines in bright white, then the banner in yellow and a blank
// in light grey; the common exit follows.
void show_summary(Console* console, const std::string& lines) {
  set_text_colour(console, kBrightWhite);
  write_text(console, lines);
  set_text_colour(console, kYellow);
  write_text(console, kBanner);
  set_text_colour(console, kLightGrey);
  write_text(console, " ");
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

// The waiting line names the output as typed; standard error's own terminal
// decides how the name shows there.
std::string waiting_line(const char* typed, bool on_terminal, const TextConventions& conventions) {
  return "dabforge: waiting for " + name_as_shown(typed, on_terminal, conventions) +
         ", locked by another program (Ctrl+C to stop)\n";
}

// The output opened, checked and written; its lock and the held signals are
// let go on return, before anything is shown.
OutputEnd put_fragment(const char* path, const WaitingLine& waiting, const TableRefusal& refusal,
                       const TextConventions& conventions, std::string* text, bool* appended) {
  OpenedOutput opened = open_output(path, waiting);
  if (!opened.output) return opened.failure;
  // A terminal shows the fragment as the screen shows a name.
  if (opened.output->terminal()) *text = lines_as_shown(*text, conventions);
  const WriteEnd end = std::move(*opened.output).write(text->data(), text->size(), refusal);
  *appended = end.appended;
  return end.end;
}

std::string message_with_path(const char* before, const std::string& path, const char* after) {
  return before + path + after;
}

}  // namespace

int run(int argc, char** argv, char** names) {
  // With nothing to show the screen on, a run could only fail unseen.
  if (!fill_standard_descriptors()) return kExitFailure;
  // A gone reader or the file-size limit makes a write fail, which the run
  // reports, instead of killing it.
  ignore_write_signals();
  if (argc == 2) {
    const std::string only = argv[1];
    if (only == "--help" || only == "-h") return show_plain(kUsage);
    if (only == "--version") return show_plain("dabforge " DABFORGE_VERSION "\n");
  }
  RunState state{open_console(), -1, false};
  RunState* r = &state;
  set_background(&r->console, kBlack);
  set_text_colour(&r->console, kYellow);
  clear_screen(&r->console);

  if (argc != 3) return fail(r, "\nSyntax : dabforge <inputDbf> <outputFile>\n");
  if (same_name_ignoring_case(names[1], names[2])) return fail(r, "\nAre you out of your mind?\n");
  // The characters of the text in argv, which the screen shows.
  const TextConventions conventions = system_text_conventions();
  const PathSpellings input = spell_path(argv[1], names[1], r->console, conventions);
  const PathSpellings output = spell_path(argv[2], names[2], r->console, conventions);
  // The fragment names the table by its argument as typed, whatever the screen shows.
  const std::string input_in_fragment = argv[1];

  TableFile input_file;
  r->input_fd = open_table(input.for_files.c_str(), &input_file);
  if (r->input_fd < 0) return fail(r, message_with_path("\nUnable to open ", input.in_messages, "!\n"));
  static TableHead head;
  if (!read_head(r->input_fd, head.bytes, kMaxHeadBytes, &head.size))
    return fail(r, message_with_path("\nUnable to open ", input.in_messages, "!\n"));
  static Table table;
  parse_table(head, &table);
  if (!table.has_dbase3_version)
    return fail(r, message_with_path("\n", to_upper_ascii(input.shown, conventions), " is not an xBase file!\n"));

  // Composed before the output is opened, so the lock is held for the write alone.
  Fragment fragment = compose_fragment(table, input_in_fragment, conventions);
  const WaitingLine waiting{waiting_line(argv[2], true, conventions), waiting_line(argv[2], false, conventions)};

  // Another spelling of the input's own name, or another table named by a
  // slip: appending would corrupt it. A file system that shows one file
  // under two identities (overlayfs, FUSE) passes the first test.
  const TableRefusal refusal{input_file.identity, kFixedHeaderSize, header_bytes_to_check, looks_like_table};
  const std::string write_failed = message_with_path("\nUnable to write ", output.in_messages, "!\n");
  switch (put_fragment(output.for_files.c_str(), waiting, refusal, conventions, &fragment.text, &r->appended)) {
    case OutputEnd::kWritten:
      break;
    case OutputEnd::kCreateFailed:
      return fail(r, message_with_path("\nUnable to create ", output.in_messages, "!\n"));
    case OutputEnd::kAppendFailed:
    case OutputEnd::kUnreadable:  // fails closed: nothing written
      return fail(r, message_with_path("\nUnable to truncate ", output.in_messages, "!\n"));
    case OutputEnd::kKeepsChanging:
      return fail(r, message_with_path("\nUnable to open ", output.in_messages, ": it keeps changing!\n"));
    case OutputEnd::kRefused:
      return fail(r, "\nAre you out of your mind?\n");
    case OutputEnd::kWriteFailed:
      return fail(r, write_failed);
    case OutputEnd::kRollbackFailed:
      return fail(r, write_failed + message_with_path("Unable to restore ", output.in_messages, "!\n"));
  }

  const TableSummary summary = summarise_table(table, input_file.length);
  std::string lines = compose_summary(summary, input.shown, output.in_messages, r->appended, conventions);
  // Names the fragment writes another way, after the summary; it names the
  // alias and variables, which hold bytes of the table and the path.
  const std::string& written = fragment.screen_line;
  if (!written.empty())
    lines += name_as_shown(written.substr(0, written.size() - 1), r->console.terminal, conventions) + "\n";
  show_summary(&r->console, lines);
  return common_exit(r, kExitSuccess);
}
