// A fake of the calls of system/output_calls.h, for the protocol's unit
// test: a folder of files in memory, another program that may hold a lock,
// signals that arrive where the test says, and any call made to fail at any
// of its occurrences. Linked in place of files_posix.cc.
#ifndef DABFORGE_SYSTEM_FAKE_OUTPUT_CALLS_H
#define DABFORGE_SYSTEM_FAKE_OUTPUT_CALLS_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fake {

struct File {
  std::string bytes;
  std::uint64_t id = 0;
  bool regular = true;
  bool terminal = false;
  bool readable = true;   // the run may read it
  bool lockable = true;   // the file system has locks
  bool private_name_of_run = false;
};

// One way a call can go wrong, named by the error the system gives.
struct Fault {
  std::string call;   // "" for none
  int occurrence = 0;  // counting from 1
  std::string error;  // one of errors_of(call)
};

// The errors each call can give; "EINTR" stands for a held signal that
// arrives while the call is made (SIGTERM), "stop" for a stop signal
// (SIGTSTP).
std::vector<std::string> errors_of(const std::string& call);

// The run was ended by a signal: end_by_signal() throws it, after noting
// what the process would leave.
struct Ended {
  int signal;
};

struct World {
  std::map<std::string, std::shared_ptr<File>> names;
  int holder_tries = 0;  // tries of the lock another program's hold lasts
  bool name_keeps_changing = false;
  bool someone_writes_meanwhile = false;  // a program that ignores the lock, during a write that fails
  Fault fault;
  // What happened.
  std::vector<std::string> calls;  // each call made, in order
  std::map<std::string, int> counts;
  std::string standard_error;
  int waited_before_saying = -1;  // milliseconds waited when the line was first written
  int waited = 0;
  bool signals_held = false;
  bool stops_only_held = false;  // the ending ones let go for a write that may stall
  int pending = 0;  // a held signal sent and not yet taken
  int ended_by = 0;
  std::map<std::string, std::string> left_at_end;  // the names and bytes when the run ended by a signal
  bool stopped_holding_lock = false;
  bool stopped = false;
  bool discard_failed = false;
  int open_descriptors() const;
  bool run_holds_a_lock() const;
};

// What the names hold now.
std::map<std::string, std::string> bytes_by_name();

// A fresh world for each case.
World& world();
void reset_world();

}  // namespace fake

#endif
