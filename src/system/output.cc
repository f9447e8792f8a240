// The protocol of system/output.h (its diagram there), the same on every
// platform: only the calls of system/output_calls.h differ.
#include "system/output.h"

#include <cstring>
#include <utility>

namespace {

// How many times an opening starts again when the path came to name another
// file; enough for a few runs removing and creating it in turn.
constexpr int kMostOpenings = 8;

// The lock is tried again at every tick; the waiting line is said after
// about a second of them.
constexpr int kTickMilliseconds = 20;
constexpr int kTicksBeforeSayingSo = 50;

// A table's header is at most this long.
constexpr std::size_t kLongestHeader = 65535;

// What a rollback reads back at a time to compare with what the run wrote.
constexpr std::size_t kCompareChunk = 65536;

// The line said while the run waits, written as standard error takes it.
class WaitingSaid {
 public:
  explicit WaitingSaid(const WaitingLine& lines) : lines_(lines) {}
  void say_more() {
    if (line_ == nullptr) line_ = standard_error_is_terminal() ? &lines_.on_terminal : &lines_.elsewhere;
    if (said_ < line_->size()) said_ += write_standard_error_now(line_->data() + said_, line_->size() - said_);
  }

 private:
  const WaitingLine& lines_;
  const std::string* line_ = nullptr;  // chosen when first said
  std::size_t said_ = 0;
};

// Whether the count bytes of the file from offset at are data's.
bool holds_at(int fd, std::int64_t at, const char* data, std::size_t count) {
  static std::uint8_t chunk[kCompareChunk];
  while (count > 0) {
    const std::size_t want = count < kCompareChunk ? count : kCompareChunk;
    std::size_t got = 0;
    if (!read_at(fd, at, chunk, want, &got) || got != want || std::memcmp(chunk, data, got) != 0) return false;
    data += got;
    count -= got;
    at += static_cast<std::int64_t>(got);
  }
  return true;
}

}  // namespace

UndoPlan plan_undo(const WrittenOutput& o) {
  if (!o.regular) return {Undo::kNothing, 0};
  const std::int64_t written = static_cast<std::int64_t>(o.written);
  const bool ours = o.readable ? o.now >= written && o.ends_with_written : o.locked && o.now == o.earlier_length + written;
  if (!ours) return {Undo::kLeave, 0};
  const std::int64_t cut = o.now - written;
  if (o.created && cut == 0) return {Undo::kRemove, 0};
  if (cut == o.now) return {Undo::kNothing, 0};
  return {Undo::kCut, cut};
}

void HeldOutput::Hold::hold_signals_now() {
  if (!signals_held_) hold_signals(&before_);
  signals_held_ = true;
}

HeldOutput::Hold::Hold(Hold&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      signals_held_(std::exchange(other.signals_held_, false)),
      before_(other.before_) {}

HeldOutput::Hold& HeldOutput::Hold::operator=(Hold&& other) noexcept {
  if (this != &other) {
    let_go();
    fd_ = std::exchange(other.fd_, -1);
    signals_held_ = std::exchange(other.signals_held_, false);
    before_ = other.before_;
  }
  return *this;
}

HeldOutput::Hold::~Hold() { let_go(); }

// The lock goes before the signals, so that one held meanwhile never stops
// or ends a run that still holds it.
void HeldOutput::Hold::let_go() {
  if (fd_ >= 0) close_output(fd_);
  fd_ = -1;
  let_signals_go();
}

void HeldOutput::Hold::let_signals_go() {
  if (signals_held_) release_signals(before_);
  signals_held_ = false;
}

HeldOutput::HeldOutput(const char* path, const WaitingLine& waiting) : path_(path) {
  for (int attempt = 0; attempt < kMostOpenings; ++attempt) {
    const PathKind kind = look_at(path);
    const bool creating = kind == PathKind::kNothing;
    opening_ = creating ? OutputOpening::kCreateFailed : OutputOpening::kAppendFailed;
    OpenFailure failure = OpenFailure::kNone;
    bool readable = true;
    Hold attempt_hold;
    int fd = -1;
    if (creating) {
      attempt_hold.hold_signals_now();
      fd = create_exclusively(path, &failure);
    }
    const bool created = fd >= 0;
    if (!creating || failure == OpenFailure::kExists) {
      // Made meanwhile by another program, or a link to nowhere: appended
      // to, with the signals free again for an open that may wait.
      attempt_hold = Hold();
      const PathKind now = creating ? look_at(path) : kind;
      fd = open_appending(path, now == PathKind::kRegular, &readable, &failure);
      if (fd >= 0) attempt_hold.hold_signals_now();
      opening_ = OutputOpening::kAppendFailed;
    }
    if (fd < 0 && failure == OpenFailure::kGone) continue;
    if (fd < 0) return;
    attempt_hold.own(fd);
    const Lock lock = take_lock(fd, created, waiting, attempt_hold.before());
    FileFacts facts;
    if (!facts_of(fd, &facts)) {
      // Nothing to tell what was opened; a file this run just created
      // exclusively and holds the lock on is its own to remove.
      if (created && lock == Lock::kHeld) remove_created(path, fd);
      return;
    }
    // Renamed away, removed, or replaced while the run waited: the path has
    // another file now, or none.
    if (!still_named(facts)) continue;
    hold_ = std::move(attempt_hold);
    opening_ = created ? OutputOpening::kCreated : OutputOpening::kAppending;
    created_ = created;
    locked_ = lock == Lock::kHeld;
    regular_ = facts.regular;
    readable_ = readable && facts.regular;
    terminal_ = !facts.regular && is_terminal(fd);
    measured_ = facts;
    return;
  }
}

HeldOutput::~HeldOutput() = default;

// What has no identity (a Windows console or pipe) has nothing to lose.
bool HeldOutput::still_named(const FileFacts& facts) const {
  FileIdentity at_path;
  return !facts.identified || (identity_at(path_, &at_path) && same_identity(at_path, facts.identity));
}

// Takes the lock at once if it is free, and waits for it otherwise. A file
// system without locks still gets its output (kNone): the run is then as
// safe as the system lets it be.
HeldOutput::Lock HeldOutput::take_lock(int fd, bool created, const WaitingLine& waiting,
                                        const SignalsBefore& before) {
  WaitingSaid said(waiting);
  int ticks = 0;
  for (;;) {
    const LockTry tried = try_lock(fd);
    if (tried == LockTry::kTaken) return Lock::kHeld;
    if (tried == LockTry::kUnsupported) return Lock::kNone;
    const int signal = wait_for_signal(before, kTickMilliseconds);
    if (signal == 0) {
      if (++ticks >= kTicksBeforeSayingSo) said.say_more();
    } else if (stops_the_run(signal)) {
      stop_by_signal(signal);  // the lock is another's: a stopped run holds nothing
    } else if (ends_the_run(signal)) {
      end_while_waiting(fd, created, signal);
    }
  }
}

// If the lock came with the signal, a file this run created and that still
// holds nothing goes, as a rollback would remove it; still another's, the
// file is left to the holder.
void HeldOutput::end_while_waiting(int fd, bool created, int signal) {
  FileFacts facts;
  if (created && try_lock(fd) == LockTry::kTaken && facts_of(fd, &facts) && facts.length == 0 &&
      still_named(facts))
    remove_created(path_, fd);
  end_by_signal(signal);
}

// Checked after the lock and just before the first byte, for a created file
// too: a program that ignores the lock may have copied a table over it.
HeldOutput::Start HeldOutput::check_start(const TableRefusal& refusal) {
  if (measured_.identified && same_identity(measured_.identity, refusal.input)) return Start::kRefused;
  if (!readable_) return Start::kClear;
  static std::uint8_t start[kLongestHeader];
  std::size_t size = 0;
  // The fixed part first, then only the rest of the header it declares:
  // each byte of the start is read once.
  if (!read_at(hold_.fd(), 0, start, refusal.first_look, &size)) return Start::kUnreadable;
  std::size_t needed = refusal.bytes_to_check(start, size);
  if (needed == 0) return Start::kClear;
  if (needed > sizeof start) needed = sizeof start;
  std::size_t more = 0;
  if (needed > size && !read_at(hold_.fd(), static_cast<std::int64_t>(size), start + size, needed - size, &more))
    return Start::kUnreadable;
  return refusal.is_table(start, size + more) ? Start::kRefused : Start::kClear;
}

WriteResult HeldOutput::write(const char* data, std::size_t size, const TableRefusal& refusal) {
  switch (check_start(refusal)) {
    case Start::kRefused:
      return WriteResult::kRefused;
    case Start::kUnreadable:
      return WriteResult::kUnreadable;
    case Start::kClear:
      break;
  }
  if (regular_) {
    const int signal = ending_signal_pending(hold_.before());
    if (signal != 0) {
      roll_back(data, 0);
      end_by_signal(signal);
    }
  } else {
    // Nothing to roll back: Ctrl+C may end a write that a reader stalls.
    hold_.let_signals_go();
  }
  std::size_t written = 0;
  bool written_whole = write_counted(hold_.fd(), data, size, &written);
  if (written_whole) {
    // A second descriptor keeps the lock and the file at hand through a
    // close that fails, for the rollback.
    const int keeper = keep_open(hold_.fd());
    written_whole = keeper >= 0 && close_file(hold_.fd());
    if (keeper >= 0) hold_.replace_fd(keeper);
  }
  const bool rolled_back = written_whole || roll_back(data, written);
  hold_ = Hold();
  if (written_whole) return WriteResult::kWritten;
  return rolled_back ? WriteResult::kWriteFailed : WriteResult::kRollbackFailed;
}

bool HeldOutput::roll_back(const char* data, std::size_t written) {
  if (!regular_) return true;
  const int fd = hold_.fd();
  FileFacts now;
  if (!facts_of(fd, &now)) return false;
  const std::int64_t count = static_cast<std::int64_t>(written);
  const bool ends_with = readable_ && now.length >= count && holds_at(fd, now.length - count, data, written);
  const UndoPlan plan = plan_undo(
      {regular_, readable_, locked_, created_, measured_.length, now.length, written, ends_with});
  switch (plan.undo) {
    case Undo::kNothing:
      return true;
    case Undo::kLeave:
      return false;
    case Undo::kCut:
      return cut_to(fd, plan.length);
    case Undo::kRemove:
      break;
  }
  if (!still_named(now)) return cut_to(fd, 0);
  if (remove_created(path_, fd)) return true;
  // A folder that lets nothing be removed (chattr +a): the name remains, so
  // the rollback has failed, but it holds none of the fragment.
  cut_to(fd, 0);
  return false;
}
