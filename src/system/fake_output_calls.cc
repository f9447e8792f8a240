// The calls of system/output_calls.h (and the close of system/files.h) over
// the in-memory world of fake_output_calls.h.
#include "system/fake_output_calls.h"

#include <csignal>
#include <cstring>

#include "system/output_calls.h"

namespace fake {

namespace {

// One signal stands for each kind: ends_the_run and stops_the_run compare with these two alone.
constexpr int kEnding = SIGTERM;
constexpr int kStop = SIGTSTP;

// What a descriptor refers to. Holding the file by shared pointer keeps its bytes reachable
// through the descriptor even when no name leads to it any more.
struct Description {
  std::shared_ptr<File> file;
  bool writable = true;
  bool readable = true;
  std::shared_ptr<bool> locked;  // shared by a descriptor and its duplicate
};

std::map<int, Description>& descriptors() {
  static std::map<int, Description> open;
  return open;
}

std::shared_ptr<File>& lock_holder() {
  static std::shared_ptr<File> held;  // the file another program holds the lock of
  return held;
}

// Descriptor numbers start after the three standard streams. They and the file ids keep counting
// across reset_world, so a number left from an earlier world matches nothing in a new one.
int g_next_fd = 3;
std::uint64_t g_next_id = 1;
int g_private_count = 0;

// Counts the call and says which error, if any, it gives this time. A
// signal that is to arrive arrives here.
std::string made(const char* call) {
  World& w = world();
  w.calls.push_back(call);
  // Occurrences count from 1 for each call name: a fault on "read_at" with occurrence 2 spares the
  // first read and hits the second.
  const int occurrence = ++w.counts[call];
  if (w.fault.call != call || w.fault.occurrence != occurrence) return "";
  // "EINTR" and "stop" are delivered as signals; any other text is a plain error handed back to
  // the call.
  const int signal = w.fault.error == "EINTR" ? kEnding : w.fault.error == "stop" ? kStop : 0;
  if (signal == 0) return w.fault.error;
  // With only stops held, an ending signal acts at once. The bytes are recorded before the throw,
  // so that they show the files as they were at that moment, whatever unwinding does.
  if (w.stops_only_held && signal == kEnding) {
    w.ended_by = signal;
    w.left_at_end = bytes_by_name();
    throw Ended{signal};
  }
  // A held signal waits in pending until a release or wait_for_signal takes it. One slot is enough
  // for the fault, which matches a single occurrence.
  if (w.signals_held || (w.stops_only_held && signal == kStop)) {
    w.pending = signal;
  } else if (signal == kStop) {
    // Not held: it stops the run there and then.
    w.stopped = true;
    // Noted separately, since a stopped run would keep its lock from other programs for as long as
    // it is stopped.
    if (w.run_holds_a_lock()) w.stopped_holding_lock = true;
  } else {
    w.ended_by = signal;
    w.left_at_end = bytes_by_name();
    throw Ended{signal};
  }
  return w.fault.error;
}

// Tells a signal from a real failure: close_file, for one, still reports success when merely
// interrupted.
bool interrupted(const std::string& error) { return error == "EINTR" || error == "stop"; }

// Each new descriptor gets a lock flag of its own; only keep_open makes two descriptors share one.
int new_descriptor(const std::shared_ptr<File>& file, bool readable) {
  const int fd = g_next_fd++;
  descriptors()[fd] = Description{file, true, readable, std::make_shared<bool>(false)};
  return fd;
}

// Null when fd is not open. The pointer stays good until that entry is erased, since adding others
// does not move map entries.
Description* described(int fd) {
  auto it = descriptors().find(fd);
  return it == descriptors().end() ? nullptr : &it->second;
}

}  // namespace

// A copy, so later writes do not alter it. A file that has only a descriptor and no name is left
// out, as it would be lost with the process.
std::map<std::string, std::string> bytes_by_name() {
  std::map<std::string, std::string> left;
  for (const auto& name : world().names) left[name.first] = name.second->bytes;
  return left;
}

// Lets a test go through the errors each call can be given. The names must equal the strings
// passed to made, which matches faults by text; an unknown name gives an empty list.
std::vector<std::string> errors_of(const std::string& call) {
  static const std::map<std::string, std::vector<std::string>> kErrors = {
      {"look_at", {"EIO", "EINTR", "stop"}},
      {"make_new_file", {"EACCES", "ENOSPC", "EDQUOT", "EROFS", "EMFILE", "EINTR", "stop"}},
      {"place_new_file", {"EEXIST", "EACCES", "ENOSPC", "EIO", "EINTR", "stop"}},
      {"discard_new_file", {"EPERM", "EINTR"}},
      {"open_appending", {"ENOENT", "EACCES", "EISDIR", "EMFILE", "EINTR", "stop"}},
      {"try_lock", {"EWOULDBLOCK", "ENOLCK", "EINTR", "stop"}},
      {"facts_of", {"EIO", "EINTR"}},
      {"identity_at", {"ENOENT", "EIO", "EINTR"}},
      {"read_at", {"EIO", "EINTR", "stop"}},
      {"write_counted", {"ENOSPC", "EFBIG", "EIO", "EINTR", "stop"}},
      {"close_file", {"EIO", "EINTR", "stop"}},
      {"cut_to", {"EIO", "EPERM", "EINTR"}},
      {"keep_open", {"EMFILE", "EINTR"}},
      {"write_standard_error_now", {"EAGAIN", "EINTR"}},
      {"wait_for_signal", {"EINTR", "stop"}},
  };
  const auto it = kErrors.find(call);
  return it == kErrors.end() ? std::vector<std::string>() : it->second;
}

World& world() {
  static World w;
  return w;
}

// Descriptors and the lock holder live outside World, so they are cleared separately; otherwise
// files of the previous world would stay open or locked.
void reset_world() {
  world() = World();
  descriptors().clear();
  lock_holder().reset();
  g_private_count = 0;
}

int World::open_descriptors() const { return static_cast<int>(descriptors().size()); }

// Closing erases the descriptor, and its flag with it, so a lock counts as held until the last
// duplicate is closed.
bool World::run_holds_a_lock() const {
  for (const auto& d : descriptors())
    if (*d.second.locked) return true;
  return false;
}

}  // namespace fake

using fake::world;

// A signal does not change the answer; an EIO looks the same as a name that is not there.
PathKind look_at(const char* path) {
  const std::string error = fake::made("look_at");
  const auto it = world().names.find(path);
  if (error == "EIO" || it == world().names.end()) return PathKind::kNothing;
  return it->second->regular ? PathKind::kRegular : PathKind::kOther;
}

// Not counted through made, so no fault or signal can arrive here.
void close_output(int fd) {
  fake::descriptors().erase(fd);
}

// The descriptor is gone whatever the outcome, so a failed close must not be tried again on the
// same number.
bool close_file(int fd) {
  const std::string error = fake::made("close_file");
  fake::descriptors().erase(fd);
  return error.empty() || fake::interrupted(error);
}

int make_new_file(const char* path, NewFile* file) {
  const std::string error = fake::made("make_new_file");
  if (!error.empty() && !fake::interrupted(error)) return -1;
  if (fake::interrupted(error)) return -1;
  auto made = std::make_shared<fake::File>();
  made->id = fake::g_next_id++;
  made->private_name_of_run = true;
  // A private name in the same folder: the worse of the two kinds, since it
  // must be taken away again.
  file->private_name = std::string(path) + ".private" + std::to_string(++fake::g_private_count);
  // The counter keeps private names apart: the first for "out.prg" is "out.prg.private1".
  world().names[file->private_name] = made;
  return fake::new_descriptor(made, true);
}

Placing place_new_file(int fd, const NewFile& file, const char* path) {
  const std::string error = fake::made("place_new_file");
  if (error == "EEXIST") {
    // Another program puts its own file there meanwhile.
    auto theirs = std::make_shared<fake::File>();
    // A fresh id makes this file differ from the run's own when identities are compared.
    theirs->id = fake::g_next_id++;
    theirs->bytes = "theirs\n";
    world().names[path] = theirs;
  }
  if (!error.empty()) return error == "EEXIST" ? Placing::kTaken : Placing::kFailed;
  const fake::Description* d = fake::described(fd);
  if (d == nullptr) return Placing::kFailed;
  // An existing name is left as it is, so placing cannot overwrite a file.
  if (world().names.count(path) != 0) return Placing::kTaken;
  // The final name is added before the private one goes, so the file has a name throughout; fd
  // still refers to the same file.
  world().names[path] = d->file;
  world().names.erase(file.private_name);
  return Placing::kPlaced;
}

// On EPERM the private file stays, and discard_failed tells the test why. After a successful
// placing the private name is already gone and the erase does nothing.
void discard_new_file(int /*fd*/, const NewFile& file) {
  const std::string error = fake::made("discard_new_file");
  if (error == "EPERM") {
    world().discard_failed = true;
    return;
  }
  world().names.erase(file.private_name);
}

// A missing name and ENOENT both give kGone; any other fault, a signal included, gives kOther.
// *readable is set only on success.
int open_appending(const char* path, bool /*regular*/, bool* readable, OpenFailure* failure) {
  const std::string error = fake::made("open_appending");
  *failure = OpenFailure::kNone;
  const auto it = world().names.find(path);
  if (error == "ENOENT" || it == world().names.end()) {
    *failure = OpenFailure::kGone;
    return -1;
  }
  if (!error.empty()) {
    *failure = OpenFailure::kOther;
    return -1;
  }
  *readable = it->second->readable && it->second->regular;
  return fake::new_descriptor(it->second, *readable);
}

LockTry try_lock(int fd) {
  const std::string error = fake::made("try_lock");
  fake::Description* d = fake::described(fd);
  if (d == nullptr) return LockTry::kUnsupported;
  if (error == "EWOULDBLOCK") return LockTry::kBusy;
  if (error == "ENOLCK" || !d->file->lockable) return LockTry::kUnsupported;
  // The other program takes the lock at the run's first try and lets go after holder_tries tries.
  // With 3, the first two tries leave 2 and 1 and are busy; the third reaches 0, frees the lock
  // and takes it.
  if (world().holder_tries > 0 && fake::lock_holder() == nullptr) fake::lock_holder() = d->file;
  if (fake::lock_holder() == d->file) {
    if (--world().holder_tries > 0) return LockTry::kBusy;
    fake::lock_holder().reset();
  }
  *d->locked = true;
  return LockTry::kTaken;
}

bool facts_of(int fd, FileFacts* facts) {
  const std::string error = fake::made("facts_of");
  const fake::Description* d = fake::described(fd);
  if (d == nullptr || error == "EIO") return false;
  *facts = FileFacts{FileIdentity{1, d->file->id}, true, d->file->regular,
                     static_cast<std::int64_t>(d->file->bytes.size())};
  return true;
}

bool identity_at(const char* path, FileIdentity* identity) {
  const std::string error = fake::made("identity_at");
  const auto it = world().names.find(path);
  // When name_keeps_changing is set, each look below gets a new id, so no two looks agree and none
  // matches the open file.
  if (error == "ENOENT" || error == "EIO" || it == world().names.end()) return false;
  // Something replaces the file at the name between any two looks.
  *identity = FileIdentity{1, world().name_keeps_changing ? fake::g_next_id++ : it->second->id};
  return true;
}

bool is_terminal(int fd) {
  const fake::Description* d = fake::described(fd);
  return d != nullptr && d->file->terminal;
}

bool read_at(int fd, std::int64_t at, std::uint8_t* bytes, std::size_t size, std::size_t* got) {
  const std::string error = fake::made("read_at");
  *got = 0;
  const fake::Description* d = fake::described(fd);
  if (d == nullptr || !d->readable || error == "EIO") return false;
  const std::string& content = d->file->bytes;
  const std::size_t from = static_cast<std::size_t>(at);
  // At or past the end the read succeeds with *got at 0, which is how the end of the file shows.
  // With 10 bytes of content, a read of 8 at 7 gets 3.
  if (from < content.size()) {
    *got = size < content.size() - from ? size : content.size() - from;
    std::memcpy(bytes, content.data() + from, *got);
  }
  return true;
}

// An interrupted write still takes everything. A short one returns false but reports its bytes in
// *written, so the caller knows how much to undo.
bool write_counted(int fd, const char* data, std::size_t size, std::size_t* written) {
  const std::string error = fake::made("write_counted");
  *written = 0;
  const fake::Description* d = fake::described(fd);
  if (d == nullptr || error == "EFBIG" || error == "EIO") return false;
  // A full disk takes half.
  const std::size_t takes = error == "ENOSPC" ? size / 2 : size;
  if (d->file->regular) d->file->bytes.append(data, takes);
  // Another program's line lands right after the partial write, so the end of the file is no
  // longer the run's own.
  if (takes != size && world().someone_writes_meanwhile) d->file->bytes += "other\n";
  *written = takes;
  return takes == size;
}

// A length beyond the present size would extend the file with zero bytes, as resize does.
bool cut_to(int fd, std::int64_t length) {
  const std::string error = fake::made("cut_to");
  const fake::Description* d = fake::described(fd);
  if (d == nullptr || error == "EIO" || error == "EPERM") return false;
  d->file->bytes.resize(static_cast<std::size_t>(length));
  return true;
}

int keep_open(int fd) {
  const std::string error = fake::made("keep_open");
  const fake::Description* d = fake::described(fd);
  if (d == nullptr || error == "EMFILE") return -1;
  const int keeper = fake::g_next_fd++;
  // Closing the original afterwards leaves the lock held through the keeper.
  fake::descriptors()[keeper] = *d;  // the same description, and its lock
  return keeper;
}

bool standard_error_is_terminal() { return false; }

std::size_t write_standard_error_now(const char* text, std::size_t size) {
  const std::string error = fake::made("write_standard_error_now");
  if (error == "EAGAIN") return 0;
  // Negative means nothing has been said yet; only the first text to get through records how long
  // the run had waited.
  if (world().waited_before_saying < 0) world().waited_before_saying = world().waited;
  // Room for a few bytes at a time.
  const std::size_t takes = size < 16 ? size : 16;
  // Callers have to loop: 40 bytes go out as 16, 16 and 8.
  world().standard_error.append(text, takes);
  return takes;
}

void hold_signals(SignalsBefore* before) {
  before->mask = 0;
  world().signals_held = true;
}

void release_signals(const SignalsBefore& /*before*/) {
  world().signals_held = false;
  world().stops_only_held = false;
  const int signal = world().pending;
  if (signal == 0) return;
  // Cleared first, so the signal acts only once.
  world().pending = 0;
  // The held signal acts now, as the real one would the moment it is let in.
  if (stops_the_run(signal)) {
    world().stopped = true;
    // Only recorded here, without the throw that made and end_by_signal use, and an ending already
    // noted is kept.
    if (world().run_holds_a_lock()) world().stopped_holding_lock = true;
  } else if (world().ended_by == 0) {
    world().ended_by = signal;
    world().left_at_end = fake::bytes_by_name();
  }
}

void release_ending_signals(const SignalsBefore& /*before*/) {
  // Ends the run now if one came; a stop stays held.
  world().signals_held = false;
  // A pending stop fails this test and stays in pending for release_signals.
  if (ends_the_run(world().pending)) {
    world().ended_by = std::exchange(world().pending, 0);
    world().left_at_end = fake::bytes_by_name();
  }
  // From here on made ends the run at once on an ending signal but still holds back a stop.
  world().stops_only_held = true;
}

// No real time passes; the wait is only added up. A signal that arrives with this call while held
// is put in pending by made and returned at once; 0 means none came.
int wait_for_signal(const SignalsBefore& /*before*/, int milliseconds) {
  fake::made("wait_for_signal");
  world().waited += milliseconds;
  return std::exchange(world().pending, 0);
}

bool ends_the_run(int signal) { return signal == fake::kEnding; }

bool stops_the_run(int signal) { return signal == fake::kStop; }

// Only looks: the signal stays pending, unlike in wait_for_signal.
int ending_signal_pending(const SignalsBefore& /*before*/) {
  return ends_the_run(world().pending) ? world().pending : 0;
}

void end_by_signal(int signal) {
  world().pending = 0;
  world().ended_by = signal;
  world().left_at_end = fake::bytes_by_name();
  // The process goes: its descriptors close, and an unnamed file with them.
  throw fake::Ended{signal};
}

// Returns to the caller, unlike end_by_signal, because a stopped process carries on from here once
// it is continued.
void stop_by_signal(int /*signal*/) {
  world().stopped = true;
  if (world().run_holds_a_lock()) world().stopped_holding_lock = true;
}
