// The output's protocol (system/output.cc) over the fake calls of
// fake_output_calls.cc, in one process: for each kind of output of the
// state map in output.h, every call the protocol makes is made to fail at
// each of its occurrences, with every error it can give (a signal arriving
// inside it included), and what the protocol leaves is checked.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "system/fake_output_calls.h"
#include "system/output.h"

namespace {

const char kPath[] = "out.prg";
const std::string kFragment = "/* FILENAME: T.DBF */\nfragment line\n\n";
const std::string kTable = std::string("\x03TABLE") + std::string(40, '\0');
const WaitingLine kWaiting{"waiting (terminal)\n", "dabforge: waiting for out.prg, locked by another program\n"};

// The fake's tables: their first byte says so, and the rest tells.
std::size_t bytes_to_check(const std::uint8_t* start, std::size_t size) {
  return size > 0 && start[0] == 0x03 ? 46 : 0;
}
bool is_table(const std::uint8_t* bytes, std::size_t size) {
  return size >= 6 && std::memcmp(bytes, "\x03TABLE", 6) == 0;
}
const TableRefusal kRefusal{FileIdentity{9, 9}, 32, bytes_to_check, is_table};

// One kind of output, as the run finds it.
struct Kind {
  const char* what;
  std::function<void()> set_up;
  OutputEnd clean_end;  // without a fault
};

std::shared_ptr<fake::File> file_with(const std::string& bytes) {
  auto file = std::make_shared<fake::File>();
  file->bytes = bytes;
  file->id = 1000;
  return file;
}

const std::string kBefore = "* kept\n";

std::vector<Kind> kinds() {
  return {
      {"nothing at the name", [] {}, OutputEnd::kWritten},
      {"an existing file", [] { fake::world().names[kPath] = file_with(kBefore); }, OutputEnd::kWritten},
      {"an existing file another program holds a while",
       [] {
         fake::world().names[kPath] = file_with(kBefore);
         fake::world().holder_tries = 60;
       },
       OutputEnd::kWritten},
      {"a table", [] { fake::world().names[kPath] = file_with(kTable); }, OutputEnd::kRefused},
      {"a file system without locks",
       [] {
         fake::world().names[kPath] = file_with(kBefore);
         fake::world().names[kPath]->lockable = false;
       },
       OutputEnd::kWritten},
      {"a file the run may write but not read",
       [] {
         fake::world().names[kPath] = file_with(kBefore);
         fake::world().names[kPath]->readable = false;
       },
       OutputEnd::kWritten},
      {"a FIFO",
       [] {
         fake::world().names[kPath] = file_with("");
         fake::world().names[kPath]->regular = false;
       },
       OutputEnd::kWritten},
      {"a name that keeps changing",
       [] {
         fake::world().names[kPath] = file_with(kBefore);
         fake::world().name_keeps_changing = true;
       },
       OutputEnd::kKeepsChanging},
  };
}

// What a run came to.
struct RunEnd {
  bool ended = false;  // by a signal
  OutputEnd end = OutputEnd::kWritten;
  std::map<std::string, std::string> left;  // what the names hold
};

RunEnd run_protocol(const Kind& kind, const fake::Fault& fault) {
  fake::reset_world();
  kind.set_up();
  fake::world().fault = fault;
  RunEnd run;
  try {
    OpenedOutput opened = open_output(kPath, kWaiting);
    if (!opened.output) {
      run.end = opened.failure;
    } else {
      run.end = std::move(*opened.output).write(kFragment.data(), kFragment.size(), kRefusal).end;
    }
  } catch (const fake::Ended&) {
    run.ended = true;
  }
  // A signal let in at the end ends the run there.
  if (fake::world().ended_by != 0) run.ended = true;
  run.left = run.ended ? fake::world().left_at_end : fake::bytes_by_name();
  return run;
}

std::string at_name(const RunEnd& run) {
  const auto it = run.left.find(kPath);
  return it == run.left.end() ? "<nothing>" : it->second;
}

// What the protocol must leave, whatever happened.
void check(const Kind& kind, const RunEnd& run, const std::string& before, bool fifo) {
  const fake::World& w = fake::world();
  // A run that a signal ends has its descriptors closed by the system.
  if (!run.ended) {
    EXPECT_EQ(w.open_descriptors(), 0) << "a descriptor left open";
    EXPECT_FALSE(w.signals_held || w.stops_only_held) << "signals still held";
  }
  EXPECT_FALSE(w.stopped_holding_lock) << "stopped while holding the lock";
  if (!w.discard_failed) {
    for (const auto& name : run.left)
      EXPECT_EQ(name.first.find(".private"), std::string::npos) << "a private name left: " << name.first;
  }
  if (!w.standard_error.empty()) {
    EXPECT_GE(w.waited_before_saying, 900) << "the waiting line came too soon";
    EXPECT_EQ(std::string(kWaiting.elsewhere).compare(0, w.standard_error.size(), w.standard_error), 0)
        << w.standard_error;
  }
  const std::string now = at_name(run);
  // Someone else's file at the name (put there as the run named its new
  // output) is theirs: never removed, appended to at most.
  const bool theirs = now.rfind("theirs\n", 0) == 0;
  const bool was_new = before == "<nothing>";
  const std::string base = theirs ? "theirs\n" : was_new ? "" : before;
  const std::string whole = fifo ? base : base + kFragment;
  const bool nothing_there = now == "<nothing>";
  if (run.ended) {
    EXPECT_TRUE(now == whole || (was_new && !theirs ? nothing_there : now == base))
        << kind.what << ": a signal left " << now;
    return;
  }
  if (run.end == OutputEnd::kWritten) {
    EXPECT_EQ(now, whole) << kind.what << ": written, yet the name holds this";
    return;
  }
  if (run.end == OutputEnd::kRollbackFailed) return;  // said: "Unable to restore"
  if (was_new && !theirs) {
    EXPECT_TRUE(nothing_there) << kind.what << ": a failed new output left " << now;
  } else {
    EXPECT_EQ(now, base) << kind.what << ": a failure changed the file";
  }
}

TEST(OutputProtocol, EachKindOfOutputWithoutAFaultEndsAsItShould) {
  for (const Kind& kind : kinds()) {
    SCOPED_TRACE(kind.what);
    const RunEnd run = run_protocol(kind, fake::Fault{});
    EXPECT_FALSE(run.ended);
    EXPECT_EQ(run.end, kind.clean_end);
    const bool existing = std::string(kind.what) != "nothing at the name";
    const std::string before = !existing ? "<nothing>" : std::string(kind.what) == "a table" ? kTable
                               : std::string(kind.what) == "a FIFO"                          ? ""
                                                                                             : kBefore;
    check(kind, run, before, std::string(kind.what) == "a FIFO");
  }
  // The holder's hold outlasts a second of ticks: the line is said, whole.
  fake::reset_world();
  const Kind held = kinds()[2];
  run_protocol(held, fake::Fault{});
  EXPECT_EQ(fake::world().standard_error, kWaiting.elsewhere);
}

TEST(OutputProtocol, EveryCallFailingAtEachOccurrenceLeavesNothingWrong) {
  int cases = 0;
  for (const Kind& kind : kinds()) {
    // The calls a clean run makes, each numbered by its occurrence.
    run_protocol(kind, fake::Fault{});
    const std::vector<std::string> calls = fake::world().calls;
    const bool existing = std::string(kind.what) != "nothing at the name";
    const bool fifo = std::string(kind.what) == "a FIFO";
    const std::string before = !existing ? "<nothing>" : std::string(kind.what) == "a table" ? kTable
                               : fifo                                                        ? ""
                                                                                             : kBefore;
    std::map<std::string, int> seen;
    for (const std::string& call : calls) {
      const int occurrence = ++seen[call];
      for (const std::string& error : fake::errors_of(call)) {
        SCOPED_TRACE(std::string(kind.what) + ": " + call + " #" + std::to_string(occurrence) + " fails with " + error);
        const RunEnd run = run_protocol(kind, fake::Fault{call, occurrence, error});
        check(kind, run, before, fifo);
        ++cases;
      }
    }
  }
  EXPECT_GT(cases, 0);
}

// The cases of the state map that the table of faults reaches only by name.
TEST(OutputProtocol, TheBranchesOfTheStateMap) {
  const std::vector<Kind> all = kinds();
  struct Case {
    const char* what;
    std::size_t kind;
    fake::Fault fault;
    bool ended;
    OutputEnd end;
    std::string at_name;
  };
  const Case cases[] = {
      {"a new output that cannot be made", 0, {"make_new_file", 1, "EACCES"}, false, OutputEnd::kCreateFailed,
       "<nothing>"},
      {"a new output whose name cannot be given", 0, {"place_new_file", 1, "EIO"}, false, OutputEnd::kCreateFailed,
       "<nothing>"},
      {"a new output whose name is taken meanwhile", 0, {"place_new_file", 1, "EEXIST"}, false, OutputEnd::kWritten,
       "theirs\n" + kFragment},
      {"a new output whose write fails", 0, {"write_counted", 1, "ENOSPC"}, false, OutputEnd::kWriteFailed,
       "<nothing>"},
      {"a new output whose close fails", 0, {"close_file", 1, "EIO"}, false, OutputEnd::kWriteFailed, "<nothing>"},
      {"a new output without a second descriptor", 0, {"keep_open", 1, "EMFILE"}, false, OutputEnd::kWriteFailed,
       "<nothing>"},
      {"a new output, Ctrl+C at its making", 0, {"make_new_file", 1, "EINTR"}, true, OutputEnd::kCreateFailed,
       "<nothing>"},
      {"a new output, Ctrl+C inside its write", 0, {"write_counted", 1, "EINTR"}, true, OutputEnd::kWritten,
       kFragment},
      {"an append without a second descriptor", 1, {"keep_open", 1, "EMFILE"}, false, OutputEnd::kWriteFailed,
       kBefore},
      {"an append whose close fails", 1, {"close_file", 1, "EIO"}, false, OutputEnd::kWriteFailed, kBefore},
      {"an append whose write fails partway", 1, {"write_counted", 1, "ENOSPC"}, false, OutputEnd::kWriteFailed, kBefore},
      {"an append whose start cannot be read", 1, {"read_at", 1, "EIO"}, false, OutputEnd::kUnreadable, kBefore},
      {"an append that cannot be measured", 1, {"facts_of", 1, "EIO"}, false, OutputEnd::kAppendFailed, kBefore},
      {"an append that cannot be opened", 1, {"open_appending", 1, "EACCES"}, false, OutputEnd::kAppendFailed,
       kBefore},
      {"a wait ended by SIGTERM", 2, {"wait_for_signal", 3, "EINTR"}, true, OutputEnd::kWritten, kBefore},
      {"a wait stopped by Ctrl+Z goes on", 2, {"wait_for_signal", 3, "stop"}, false, OutputEnd::kWritten,
       kBefore + kFragment},
      {"the name renamed away while the run waits", 2, {"identity_at", 1, "ENOENT"}, false, OutputEnd::kWritten,
       kBefore + kFragment},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunEnd run = run_protocol(all[c.kind], c.fault);
    EXPECT_EQ(run.ended, c.ended);
    if (!c.ended) {
      EXPECT_EQ(run.end, c.end);
    }
    EXPECT_EQ(at_name(run), c.at_name);
    EXPECT_EQ(fake::world().open_descriptors(), 0);
  }
  // A program that ignores the lock writes after the run's failed write:
  // the file no longer ends with the run's bytes, and is left as it is.
  fake::reset_world();
  const RunEnd left = [&] {
    const Kind kind{"an existing file another program writes to", [] {
                      fake::world().names[kPath] = file_with(kBefore);
                      fake::world().someone_writes_meanwhile = true;
                    },
                    OutputEnd::kWritten};
    return run_protocol(kind, fake::Fault{"write_counted", 1, "ENOSPC"});
  }();
  EXPECT_EQ(left.end, OutputEnd::kRollbackFailed);
  EXPECT_EQ(at_name(left), kBefore + kFragment.substr(0, kFragment.size() / 2) + "other\n");
  // Eight openings, each finding the name changed: said so, nothing written.
  const RunEnd changing = run_protocol(all[7], fake::Fault{});
  EXPECT_EQ(changing.end, OutputEnd::kKeepsChanging);
  EXPECT_EQ(fake::world().counts["open_appending"], 8);
  EXPECT_EQ(at_name(changing), kBefore);
}

}  // namespace
