// The life of an output, written once for every platform over the calls of
// system/output_calls.h. Each state says which signals are held in it and
// what a failure there leaves behind. Nothing is ever taken back by name: a
// new output appears at its name whole or not at all.
//
//   nothing
//     |  look at the name (signals free: a look or an open that waits, on a
//     |  stalled network or FUSE mount, ends at a signal, nothing of this run
//     |  existing yet).
//     +--> new                 nothing there: signals held, then a new file
//     |      |                 made in the same folder under no name another
//     |      |                 program opens. Cannot be made: "create" failed.
//     |      v
//     |    writing new         the second descriptor had first; an ending
//     |      |                 signal already sent: the file let go, the run
//     |      |                 ends by it. The write or the close fails: the
//     |      |                 file let go, nothing at the name.
//     |      v
//     |    placed              the whole file given the name, never replacing
//     |                        anything; something there by now: the file let
//     |                        go, and the opening starts again, appending.
//     |                        The name cannot be given: "create" failed.
//     |  something there: opened for appending, signals still free (a FIFO
//     |  waits for its reader); gone meanwhile, the opening starts again.
//     v
//   opened and held            every signal that ends or stops the run held
//     |  try the lock
//     +--> waiting             try again at every tick; after about a second
//     |      |                 the waiting line, written as standard error
//     |      |                 has room for it, never waiting for room.
//     |      |                 An ending signal: the run ends by it, nothing
//     |      |                 of it anywhere. A stop signal: the run stops
//     |      |                 holding nothing, and waits on.
//     |      v
//   locked and measured        length and identity under the lock. The path
//     |                        names another file or none: closed and opened
//     |                        again. 8 openings in all, then "keeps
//     |                        changing". Measuring fails: the opening's
//     |                        failure.
//     +--> refused             the input itself, a table, or a start that
//     |                        cannot be read: closed, untouched.
//     +--> let go              an ending signal already sent, or no second
//     |                        descriptor: closed, untouched.
//     v
//   writing                    a FIFO, terminal or device lets the signals go
//     |                        first (nothing to roll back)
//     +--> rolled back         the write or the close failed: this run's bytes
//     |                        cut off where the file still ends with them;
//     |                        otherwise left, and "Unable to restore"
//     v
//   written and closed         the lock let go, then the signals: one held
//                              meanwhile takes effect now, with no lock held.
#ifndef DABFORGE_SYSTEM_OUTPUT_H
#define DABFORGE_SYSTEM_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "system/output_calls.h"

// How an output's life ended, when it did not end with the fragment written.
enum class OutputEnd {
  kWritten,
  kCreateFailed,   // a new output could not be made or named
  kAppendFailed,   // an existing one could not be opened
  kKeepsChanging,  // every opening found the name changed by the time it had it
  kRefused,        // the input itself, or a table
  kUnreadable,     // its start cannot be read, so it cannot be told from a table
  kWriteFailed,    // and the output is as it was
  kRollbackFailed,
};

// What an output must not be: the input itself, or any xBase table. From
// the first first_look bytes of the start, bytes_to_check tells how many
// from the start is_table needs (at most 65535; 0: no table); is_table
// decides from those, or from the whole file where it is shorter.
struct TableRefusal {
  FileIdentity input;
  std::size_t first_look;
  std::size_t (*bytes_to_check)(const std::uint8_t* start, std::size_t size);
  bool (*is_table)(const std::uint8_t* bytes, std::size_t size);
};

// The waiting line as a standard error that is a terminal is to show it, and
// as anything else is to take it.
struct WaitingLine {
  std::string on_terminal;
  std::string elsewhere;
};

// The signals held from hold() until release() or the end, as the states
// above hold them from the opening on.
class HeldSignals {
 public:
  HeldSignals() = default;
  HeldSignals(HeldSignals&& other) noexcept;
  HeldSignals& operator=(HeldSignals&& other) = delete;
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;
  ~HeldSignals() { release(); }
  void hold();
  void release();
  // For a write that may then be interrupted: a stop stays held.
  void release_ending();
  const SignalsBefore& before() const { return before_; }

 private:
  bool held_ = false;
  SignalsBefore before_ = {0};
};

struct WriteEnd {
  OutputEnd end;
  bool appended;  // the fragment went, or was to go, after what the file held
};

struct OpenedOutput;

// An output from its opening to its close: owns the descriptors, the lock
// and the held signals, and lets go of all of them when it goes, on every
// path: the descriptors (and the lock) first, then the signals.
class HeldOutput {
 public:
  HeldOutput(HeldOutput&&) = default;
  HeldOutput& operator=(HeldOutput&&) = delete;
  ~HeldOutput();

  // A terminal: what is written there is seen, not stored.
  bool terminal() const { return terminal_; }

  // Refuses a table (an existing output), then appends all of data, or
  // gives a new output its name whole, and closes the output; an append
  // that fails is rolled back. Ends the output.
  WriteEnd write(const char* data, std::size_t size, const TableRefusal& refusal) &&;

 private:
  friend OpenedOutput open_output(const char* path, const WaitingLine& waiting);
  // taken: the name was found taken by the attempt before.
  static OpenedOutput open_from(const char* path, const WaitingLine& waiting, int attempt, bool taken);
  HeldOutput(const char* path, const WaitingLine& waiting, int attempt) : path_(path), waiting_(&waiting), attempt_(attempt) {}

  enum class Start { kClear, kRefused, kUnreadable };
  Start check_start(const TableRefusal& refusal);
  WriteEnd write_new(const char* data, std::size_t size, const TableRefusal& refusal);
  WriteEnd append(const char* data, std::size_t size);
  bool roll_back(const char* data, std::size_t written);
  void let_new_file_go();
  [[noreturn]] void end_now(int signal);

  const char* path_;
  const WaitingLine* waiting_;
  int attempt_;  // the opening this output came from, counting from 0
  // Declared before the descriptors, so that those (and the lock) go first.
  HeldSignals signals_;
  UniqueFd fd_;
  UniqueFd keeper_;  // the second descriptor, had before the first byte
  bool created_ = false;
  NewFile new_file_;  // for a created output, until it is placed
  bool settled_ = false;  // placed, or let go
  bool locked_ = false;
  bool readable_ = false;
  bool regular_ = false;
  bool terminal_ = false;
  FileFacts measured_ = {};
};

struct OpenedOutput {
  std::optional<HeldOutput> output;  // empty when the opening failed
  OutputEnd failure;
};

// Opens path (makes a new file, or opens and locks the existing one),
// waiting for its lock as above.
OpenedOutput open_output(const char* path, const WaitingLine& waiting);

// The rollback's one rule, from what the run sees once an append or its
// close failed: how much the file held under the lock and holds now, how
// much the writes reported going in, and whether the file (where it can be
// read) ends with those bytes.
struct WrittenOutput {
  bool regular;
  bool readable;
  bool locked;
  std::int64_t earlier_length;
  std::int64_t now;
  std::size_t written;
  bool ends_with_written;  // read back; meaningful only where readable
};
enum class Undo { kNothing, kCut, kLeave };
struct UndoPlan {
  Undo undo;
  std::int64_t length;  // for kCut
};
// Takes off this run's bytes and nothing else: only where the file ends with
// them (read back, or, unreadable, grown by exactly them under the lock);
// kLeave where the file is not as this run left it.
UndoPlan plan_undo(const WrittenOutput& output);

#endif
