// The system calls an output's life is made of, one small procedure each,
// supplied by files_posix.cc and files_windows.cc (and, for the protocol's
// unit test, by a fake). They decide nothing: the order, the retries, the
// waiting and the rollback are system/output.cc's.
#ifndef DABFORGE_SYSTEM_OUTPUT_CALLS_H
#define DABFORGE_SYSTEM_OUTPUT_CALLS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "system/files.h"

// What stands at the output's path, looked at before it is opened.
enum class PathKind {
  kNothing,  // no name there, not even a dangling link
  kRegular,  // a regular file, links followed
  kOther,    // a FIFO, a device, a dangling link, a folder...
};
PathKind look_at(const char* path);

// Closes fd, letting go of its lock.
void close_output(int fd);

// An open file of the output that is closed, and its lock let go, when it
// goes; release() hands the descriptor over for a close that is checked.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) close_output(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// A new output, made in the folder its path names but under no name another
// program would open: no name at all where the system allows it, a private
// one otherwise.
struct NewFile {
  std::string private_name;  // empty: the file has no name yet
};

// Makes the new file for path, for reading and writing: the descriptor, or
// -1 when it cannot be made.
int make_new_file(const char* path, NewFile* file);

// Gives the whole new file, open as fd, the name path, never replacing what
// stands there.
enum class Placing {
  kPlaced,
  kTaken,   // something stands at the name by now
  kFailed,
};
Placing place_new_file(int fd, const NewFile& file, const char* path);

// Lets the new file, open as fd and never placed, go: it goes with its last
// descriptor (a private name removed first).
void discard_new_file(int fd, const NewFile& file);

// What an open of an existing output came to.
enum class OpenFailure {
  kNone,
  kGone,  // nothing stands at the name any more (removed meanwhile)
  kOther,
};

// Opens what stands at path for appending, and for reading too (*readable)
// where it is a regular file the permissions let be read; anything else is
// opened for writing only, so that a FIFO is not its own reader. -1 when it
// cannot.
int open_appending(const char* path, bool regular, bool* readable, OpenFailure* failure);

enum class LockTry { kTaken, kBusy, kUnsupported };

// One try at the exclusive lock of the whole file, without waiting.
LockTry try_lock(int fd);

// What the open file is, under its lock.
struct FileFacts {
  FileIdentity identity;
  bool identified;      // false for what has none (a Windows console or pipe)
  bool regular;         // has a length to roll back to
  std::int64_t length;  // for a regular file
};
bool facts_of(int fd, FileFacts* facts);

// The identity of the file path leads to now, links followed.
bool identity_at(const char* path, FileIdentity* identity);

// The open file is a terminal (a console on Windows).
bool is_terminal(int fd);

// Reads size bytes from offset at, fewer at the end of the file (*got).
bool read_at(int fd, std::int64_t at, std::uint8_t* bytes, std::size_t size, std::size_t* got);

// Writes as write_all() does, and says how much went in before a failure.
// A console gets the text as it shows it.
bool write_counted(int fd, const char* data, std::size_t size, std::size_t* written);

bool cut_to(int fd, std::int64_t length);

// A second descriptor of fd, which keeps the file and its lock through a
// close of fd that fails; -1 if none can be had.
int keep_open(int fd);

// Standard error is a terminal (a console on Windows).
bool standard_error_is_terminal();

// Writes what standard error takes of text at once, never waiting for room
// and never changing how standard error is shared: how many bytes it took.
std::size_t write_standard_error_now(const char* text, std::size_t size);

// The signals held while an output is open: every one another program can
// send whose default ends or stops the run (on Windows, Ctrl+C, Ctrl+Break
// and the console's closing). A fault in the tool itself still ends it.
struct SignalsBefore {
  std::uint64_t mask;
};
void hold_signals(SignalsBefore* before);
void release_signals(const SignalsBefore& before);
// Lets go of those that end the run alone: a stop signal stays held until
// release_signals(), so that it never stops a run that holds the lock.
void release_ending_signals(const SignalsBefore& before);

// Waits for a held signal to come, for milliseconds at most, and takes it:
// its number, or 0 if none came. A signal the run found blocked stays so.
// Where the wait itself is refused, a sleep and a look at what is pending.
int wait_for_signal(const SignalsBefore& before, int milliseconds);

// The signal, left to its default, ends the run; stops it.
bool ends_the_run(int signal);
bool stops_the_run(int signal);

// A held signal that ends the run, already sent and not yet taken; 0 if none.
int ending_signal_pending(const SignalsBefore& before);

// Ends the run by signal, as if it had never been held.
[[noreturn]] void end_by_signal(int signal);

// Stops the run as signal would, and returns once it is continued.
void stop_by_signal(int signal);

#endif
