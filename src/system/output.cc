// The protocol of system/output.h (its diagram there), the same on every
// platform: only the calls of system/output_calls.h differ.
#include "system/output.h"

#include <cstring>
#include <optional>
#include <utility>

namespace {

// How many openings a run makes when the path keeps coming to name another
// file, or something takes the name of a new output first; enough for a few
// runs removing and creating it in turn.
constexpr int kMostOpenings = 8;

// The lock is tried again at every tick; the waiting line is said after
// about a second of them.
constexpr int kTickMilliseconds = 20;
constexpr int kTicksBeforeSayingSo = 50;

// A table's header is at most this long.
constexpr std::size_t kLongestHeader = 65535;

// What a rollback reads back at a time to compare with what the run wrote.
constexpr std::size_t kCompareChunk = 65536;

// The line said while the run waits, written as standard error has room.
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

// What has no identity (a Windows console or pipe) has nothing to lose.
bool still_named(const char* path, const FileFacts& facts) {
  FileIdentity at_path;
  return !facts.identified || (identity_at(path, &at_path) && same_identity(at_path, facts.identity));
}

enum class Lock { kHeld, kNone };

// Takes the lock at once if it is free, and waits for it otherwise. A file
// system without locks still gets its output (kNone): the run is then as
// safe as the system lets it be. Nothing of this run exists anywhere but in
// the open descriptor, so an ending signal simply ends it.
Lock take_lock(int fd, const WaitingLine& waiting, const SignalsBefore& before) {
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
      end_by_signal(signal);
    }
  }
}

}  // namespace

UndoPlan plan_undo(const WrittenOutput& o) {
  if (!o.regular) return {Undo::kNothing, 0};
  const std::int64_t written = static_cast<std::int64_t>(o.written);
  const bool ours = o.readable ? o.now >= written && o.ends_with_written : o.locked && o.now == o.earlier_length + written;
  if (!ours) return {Undo::kLeave, 0};
  const std::int64_t cut = o.now - written;
  if (cut == o.now) return {Undo::kNothing, 0};
  return {Undo::kCut, cut};
}

HeldSignals::HeldSignals(HeldSignals&& other) noexcept
    : held_(std::exchange(other.held_, false)), before_(other.before_) {}

void HeldSignals::hold() {
  if (!held_) hold_signals(&before_);
  held_ = true;
}

void HeldSignals::release_ending() {
  if (held_) release_ending_signals(before_);
}

void HeldSignals::release() {
  if (held_) release_signals(before_);
  held_ = false;
}

OpenedOutput open_output(const char* path, const WaitingLine& waiting) {
  return HeldOutput::open_from(path, waiting, 0, false);
}

OpenedOutput HeldOutput::open_from(const char* path, const WaitingLine& waiting, int attempt, bool taken) {
  for (; attempt < kMostOpenings; ++attempt) {
    PathKind kind = look_at(path);
    // The name was taken, yet the look sees nothing: something stands there
    // that cannot be looked at (a link to nowhere, under wine).
    const bool after_taken = std::exchange(taken, false);
    if (after_taken && kind == PathKind::kNothing) kind = PathKind::kOther;
    HeldOutput output(path, waiting, attempt);
    if (kind == PathKind::kNothing) {
      // Held before the file exists, so that no signal lands between its
      // coming and the hold. No other program can reach it: it needs no lock.
      output.signals_.hold();
      output.fd_ = UniqueFd(make_new_file(path, &output.new_file_));
      if (!output.fd_.valid()) return {std::nullopt, OutputEnd::kCreateFailed};
      output.created_ = true;
      output.locked_ = true;
      output.regular_ = true;
      output.readable_ = true;
      return {std::move(output), OutputEnd::kWritten};
    }
    // With the signals free, for an open that may wait.
    bool readable = true;
    OpenFailure failure = OpenFailure::kNone;
    output.fd_ = UniqueFd(open_appending(path, kind == PathKind::kRegular, &readable, &failure));
    // Gone meanwhile, the opening starts again; but a name just found taken
    // that opens as nothing is one that cannot be used.
    if (!output.fd_.valid() && failure == OpenFailure::kGone && !after_taken) continue;
    if (!output.fd_.valid()) return {std::nullopt, OutputEnd::kAppendFailed};
    output.signals_.hold();
    const Lock lock = take_lock(output.fd_.get(), waiting, output.signals_.before());
    FileFacts facts;
    if (!facts_of(output.fd_.get(), &facts)) return {std::nullopt, OutputEnd::kAppendFailed};
    // Renamed away, removed, or replaced while the run waited: the path has
    // another file now, or none.
    if (!still_named(path, facts)) continue;
    output.locked_ = lock == Lock::kHeld;
    output.regular_ = facts.regular;
    output.readable_ = readable && facts.regular;
    output.terminal_ = !facts.regular && is_terminal(output.fd_.get());
    output.measured_ = facts;
    return {std::move(output), OutputEnd::kWritten};
  }
  return {std::nullopt, OutputEnd::kKeepsChanging};
}

HeldOutput::~HeldOutput() {
  if (created_ && !settled_ && (fd_.valid() || keeper_.valid())) let_new_file_go();
}

// Checked under the lock and just before the first byte: the output is
// neither the input nor a table.
HeldOutput::Start HeldOutput::check_start(const TableRefusal& refusal) {
  if (measured_.identified && same_identity(measured_.identity, refusal.input)) return Start::kRefused;
  if (!readable_) return Start::kClear;
  static std::uint8_t start[kLongestHeader];
  std::size_t size = 0;
  // The fixed part first, then only the rest of the header it declares:
  // each byte of the start is read once.
  if (!read_at(fd_.get(), 0, start, refusal.first_look, &size)) return Start::kUnreadable;
  std::size_t needed = refusal.bytes_to_check(start, size);
  if (needed == 0) return Start::kClear;
  if (needed > sizeof start) needed = sizeof start;
  std::size_t more = 0;
  if (needed > size && !read_at(fd_.get(), static_cast<std::int64_t>(size), start + size, needed - size, &more))
    return Start::kUnreadable;
  return refusal.is_table(start, size + more) ? Start::kRefused : Start::kClear;
}

WriteEnd HeldOutput::write(const char* data, std::size_t size, const TableRefusal& refusal) && {
  // A new file is no table and no input: no other program could reach it.
  if (created_) return write_new(data, size, refusal);
  switch (check_start(refusal)) {
    case Start::kRefused:
      return {OutputEnd::kRefused, true};
    case Start::kUnreadable:
      return {OutputEnd::kUnreadable, true};
    case Start::kClear:
      break;
  }
  return append(data, size);
}

// The new file lets go of its private name, if it has one, and goes with
// its descriptors: nothing of it is left.
void HeldOutput::let_new_file_go() {
  discard_new_file(keeper_.valid() ? keeper_.get() : fd_.get(), new_file_);
  settled_ = true;
  fd_.reset();
  keeper_.reset();
}

void HeldOutput::end_now(int signal) {
  if (created_ && !settled_) let_new_file_go();
  end_by_signal(signal);
}

WriteEnd HeldOutput::write_new(const char* data, std::size_t size, const TableRefusal& refusal) {
  // The second descriptor names the file once the first is closed.
  keeper_ = UniqueFd(keep_open(fd_.get()));
  if (!keeper_.valid()) {
    let_new_file_go();
    return {OutputEnd::kWriteFailed, false};
  }
  const int signal = ending_signal_pending(signals_.before());
  if (signal != 0) end_now(signal);
  std::size_t written = 0;
  // The close is checked before the file has a name: a file system that
  // refuses the data at the close leaves nothing.
  const bool whole = write_counted(fd_.get(), data, size, &written) && close_file(fd_.release());
  if (!whole) {
    let_new_file_go();
    return {OutputEnd::kWriteFailed, false};
  }
  switch (place_new_file(keeper_.get(), new_file_, path_)) {
    case Placing::kPlaced:
      settled_ = true;
      keeper_.reset();
      signals_.release();
      return {OutputEnd::kWritten, false};
    case Placing::kFailed:
      let_new_file_go();
      return {OutputEnd::kCreateFailed, false};
    case Placing::kTaken:
      break;
  }
  // Made meanwhile by another program: appended to, as if it had been there
  // first. A signal held meanwhile ends the run here, nothing of it anywhere.
  let_new_file_go();
  signals_.release();
  OpenedOutput again = open_from(path_, *waiting_, attempt_ + 1, true);
  if (!again.output) return {again.failure, true};
  return std::move(*again.output).write(data, size, refusal);
}

WriteEnd HeldOutput::append(const char* data, std::size_t size) {
  if (regular_) {
    // Had before the first byte: it keeps the lock and the file at hand
    // through a close that fails, for the rollback.
    keeper_ = UniqueFd(keep_open(fd_.get()));
    if (!keeper_.valid()) return {OutputEnd::kWriteFailed, true};
    const int signal = ending_signal_pending(signals_.before());
    if (signal != 0) end_now(signal);
  } else {
    // Nothing to roll back: Ctrl+C may end a write that a reader stalls,
    // and Ctrl+Z waits for the lock to go.
    signals_.release_ending();
  }
  std::size_t written = 0;
  const bool whole = write_counted(fd_.get(), data, size, &written) && close_file(fd_.release());
  const bool rolled_back = whole || roll_back(data, written);
  fd_.reset();
  keeper_.reset();
  signals_.release();
  if (whole) return {OutputEnd::kWritten, true};
  return {rolled_back ? OutputEnd::kWriteFailed : OutputEnd::kRollbackFailed, true};
}

bool HeldOutput::roll_back(const char* data, std::size_t written) {
  if (!regular_) return true;
  const int fd = keeper_.get();
  FileFacts now;
  if (!facts_of(fd, &now)) return false;
  const std::int64_t count = static_cast<std::int64_t>(written);
  const bool ends_with = readable_ && now.length >= count && holds_at(fd, now.length - count, data, written);
  const UndoPlan plan =
      plan_undo({regular_, readable_, locked_, measured_.length, now.length, written, ends_with});
  switch (plan.undo) {
    case Undo::kNothing:
      return true;
    case Undo::kLeave:
      return false;
    case Undo::kCut:
      break;
  }
  return cut_to(fd, plan.length);
}
