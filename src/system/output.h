// The life of an output, written once for every platform over the calls of
// system/output_calls.h. Each state says which signals are held in it and
// what a failure there leaves behind.
//
//   nothing
//     |  look at the name (signals free: a look or an open that waits, on a
//     |  stalled network or FUSE mount, ends at a signal, nothing of this run
//     |  existing yet). Something there: opened for appending, signals still
//     |  free (a FIFO waits for its reader). Nothing: signals held, then
//     |  created exclusively, so that no signal lands between the file's
//     |  coming and the hold; found there after all, the opening starts again.
//     v
//   opened and held            every signal that ends or stops the run held
//     |  try the lock
//     +--> waiting             try again at every tick; after about a second
//     |      |                 the waiting line, written as standard error
//     |      |                 takes it, never waiting for room.
//     |      |                 An ending signal: the run ends by it, a file it
//     |      |                 created removed if the lock is its own by then
//     |      |                 (left to the holder otherwise). A stop signal:
//     |      |                 the run stops holding nothing, and waits on.
//     |      v
//   locked and measured        length and identity under the lock. The path
//     |                        names another file or none: closed and opened
//     |                        again, 8 times at most. Measuring fails: a
//     |                        created file removed, the opening's failure.
//     +--> refused             the input itself, a table, or a start that
//     |                        cannot be read: closed, untouched.
//     +--> rolled back         an ending signal already sent: a created file
//     |                        removed, then the run ends by it.
//     v
//   writing                    a FIFO, terminal or device lets the signals go
//     |                        first (nothing to roll back)
//     +--> rolled back         the write or the close failed: this run's bytes
//     |                        taken off (a created file removed) where the
//     |                        file still ends with them; otherwise left, and
//     |                        "Unable to restore"
//     v
//   written and closed         the lock let go, then the signals: one held
//                              meanwhile takes effect now, with no lock held.
#ifndef DABFORGE_SYSTEM_OUTPUT_H
#define DABFORGE_SYSTEM_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "system/output_calls.h"

enum class OutputOpening { kCreated, kAppending, kCreateFailed, kAppendFailed };
enum class WriteResult { kWritten, kRefused, kUnreadable, kWriteFailed, kRollbackFailed };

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

// The output from its opening to its close: owns the descriptor, the lock and
// the held signals, and lets go of all three when it goes, on every path.
class HeldOutput {
 public:
  // Opens path, waiting for its lock as above.
  HeldOutput(const char* path, const WaitingLine& waiting);
  ~HeldOutput();
  HeldOutput(const HeldOutput&) = delete;
  HeldOutput& operator=(const HeldOutput&) = delete;

  OutputOpening opening() const { return opening_; }
  // A terminal: what is written there is seen, not stored.
  bool terminal() const { return terminal_; }

  // Refuses a table (an appended one, or one put over a created file by a
  // program that ignores the lock), then appends all of data and closes the
  // output, rolled back if that fails. Once only.
  WriteResult write(const char* data, std::size_t size, const TableRefusal& refusal);

 private:
  // One opened file with the signals held; closing it lets go of both.
  class Hold {
   public:
    Hold() = default;
    void hold_signals_now();
    void own(int fd) { fd_ = fd; }
    Hold(Hold&& other) noexcept;
    Hold& operator=(Hold&& other) noexcept;
    ~Hold();
    int fd() const { return fd_; }
    void replace_fd(int fd) { fd_ = fd; }
    // For a FIFO or a device, whose write may then be interrupted.
    void let_signals_go();
    const SignalsBefore& before() const { return before_; }

   private:
    void let_go();
    int fd_ = -1;
    bool signals_held_ = false;
    SignalsBefore before_ = {0};
  };

  enum class Lock { kHeld, kNone };
  Lock take_lock(int fd, bool created, const WaitingLine& waiting, const SignalsBefore& before);
  [[noreturn]] void end_while_waiting(int fd, bool created, int signal);
  enum class Start { kClear, kRefused, kUnreadable };
  Start check_start(const TableRefusal& refusal);
  bool roll_back(const char* data, std::size_t written);
  bool still_named(const FileFacts& facts) const;

  const char* path_;
  Hold hold_;
  OutputOpening opening_ = OutputOpening::kAppendFailed;
  bool created_ = false;
  bool locked_ = false;
  bool readable_ = false;
  bool regular_ = false;
  bool terminal_ = false;
  FileFacts measured_ = {};
};

// The rollback's one rule, from what the run sees once a write or close
// failed: how much the file held under the lock and holds now, how much the
// writes reported going in, and whether the file (where it can be read)
// ends with those bytes.
struct WrittenOutput {
  bool regular;
  bool readable;
  bool locked;
  bool created;
  std::int64_t earlier_length;
  std::int64_t now;
  std::size_t written;
  bool ends_with_written;  // read back; meaningful only where readable
};
enum class Undo { kNothing, kCut, kRemove, kLeave };
struct UndoPlan {
  Undo undo;
  std::int64_t length;  // for kCut
};
// Takes off this run's bytes and nothing else: only where the file ends with
// them (read back, or, unreadable, grown by exactly them under the lock); a
// created file left with nothing else is removed; kLeave where the file is
// not as this run left it.
UndoPlan plan_undo(const WrittenOutput& output);

#endif
