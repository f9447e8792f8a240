#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "system/files.h"
#include "system/wide_names.h"

namespace {

// The C runtime's _write counts in an unsigned int.
constexpr unsigned kLargestWrite = 1u << 20;

// How many times an opening starts again when the file it opened went.
constexpr int kMostOpenings = 8;

// While another program holds the lock: how often it is tried again, and
// after how many tries (about a second) the run says that it waits.
constexpr DWORD kLockRetryMilliseconds = 20;
constexpr int kTriesBeforeSayingSo = 50;

// What a rollback reads back at a time to compare with what the run wrote.
constexpr DWORD kCompareChunk = 65536;

// Other programs may go on reading and writing the files as they would
// anyway; delete sharing lets a created output be removed while other runs
// still have it open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The output is written and, on a failure, cut back through the one handle
// that holds the lock: on Windows the lock bars the range even to a second
// handle of the same run. Every write goes to the end (the C runtime's
// _O_APPEND seeks there first), and with every other writer kept out by the
// lock the seek and the write are as one. The attributes are read for the
// same-file test and the length.
constexpr DWORD kOutputAccess = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
// Reading too, where the permissions allow, so that the file's first bytes
// and a failed write can be checked.
constexpr DWORD kReadingOutputAccess = kOutputAccess | FILE_READ_DATA;
// A file whose permissions allow appending alone is still appended to, as
// it always was: without the lock, which needs write access, and without a
// cut back, which would then be reported as failed.
constexpr DWORD kAppendOnlyAccess = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

// What an open of a file that a run is removing ends with; Windows reports
// it as access denied, and only the status tells the two apart.
constexpr LONG kStatusDeletePending = static_cast<LONG>(0xC0000056);

using LastNtStatus = LONG(WINAPI*)();

// Looked up once before anything is opened, so that reading the status of a
// failed open does not go through calls that could overwrite it.
LastNtStatus last_nt_status_reader() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll == nullptr ? nullptr
                          : reinterpret_cast<LastNtStatus>(
                                reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetLastNtStatus")));
}
const LastNtStatus g_last_nt_status = last_nt_status_reader();

// The open that just failed met a file marked for removal.
bool delete_pending() {
  return GetLastError() == ERROR_ACCESS_DENIED && g_last_nt_status != nullptr &&
         g_last_nt_status() == kStatusDeletePending;
}

// Paths come as the UTF-8 form of their UTF-16 name (system/wide_names.h), and
// every call takes the UTF-16 name itself: a name the ANSI code page cannot
// hold still opens, and a \\?\ path may be of any length. Bytes that are no
// such form give the empty name, which no file has.
std::wstring wide_name(const char* path) {
  std::u16string units;
  if (!utf16_of_utf8(path, &units)) return std::wstring();
  return std::wstring(units.begin(), units.end());
}

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// The system handle as a C runtime descriptor: binary, since only _O_TEXT
// would make it text.
int descriptor_of(HANDLE handle, int flags) {
  if (handle == INVALID_HANDLE_VALUE) return -1;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
  if (fd < 0) CloseHandle(handle);
  return fd;
}

// Ctrl+C and Ctrl+Break are held back from the output's opening to its close
// or rollback, as the terminating signals are elsewhere. The handler runs on
// a thread of its own; the lock makes "held, so note it" and "no longer
// held: was one noted?" exclusive, so that none is lost in between.
SRWLOCK g_control_lock = SRWLOCK_INIT;
bool g_control_held = false;
bool g_control_arrived = false;
HANDLE g_output_done = nullptr;  // manual-reset; set whenever nothing is held
// While the run waits for another program's lock, Ctrl+C and Ctrl+Break
// end it instead, with nothing written: the handler sets this event.
bool g_waiting_for_lock = false;
HANDLE g_stop_waiting = nullptr;  // manual-reset

bool is_interrupt(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }

BOOL WINAPI hold_control_event(DWORD event) {
  AcquireSRWLockExclusive(&g_control_lock);
  const bool held = g_control_held;
  if (held && is_interrupt(event)) g_control_arrived = true;
  const bool waiting = g_waiting_for_lock;
  ReleaseSRWLockExclusive(&g_control_lock);
  if (held && waiting && g_stop_waiting != nullptr) SetEvent(g_stop_waiting);
  if (!held) return FALSE;
  if (is_interrupt(event)) return TRUE;
  // The console closing, a log-off, a shut-down: the system ends the process
  // once the handlers return, or when the time it gives them runs out.
  // Waiting here lets the write or the rollback finish first.
  WaitForSingleObject(g_output_done, INFINITE);
  return FALSE;
}

void hold_control() {
  if (g_output_done == nullptr) g_output_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (g_stop_waiting == nullptr) g_stop_waiting = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (g_stop_waiting != nullptr) ResetEvent(g_stop_waiting);
  if (g_output_done != nullptr) ResetEvent(g_output_done);
  AcquireSRWLockExclusive(&g_control_lock);
  g_control_held = true;
  g_control_arrived = false;
  ReleaseSRWLockExclusive(&g_control_lock);
  SetConsoleCtrlHandler(hold_control_event, TRUE);
}

// One that arrived meanwhile then ends the run as the system's own handler
// would have.
void release_control() {
  AcquireSRWLockExclusive(&g_control_lock);
  g_control_held = false;
  const bool arrived = g_control_arrived;
  g_control_arrived = false;
  ReleaseSRWLockExclusive(&g_control_lock);
  if (g_output_done != nullptr) SetEvent(g_output_done);
  SetConsoleCtrlHandler(hold_control_event, FALSE);
  if (arrived) ExitProcess(STATUS_CONTROL_C_EXIT);
}

// A Ctrl+C or Ctrl+Break came while the output was held.
bool control_arrived() {
  AcquireSRWLockExclusive(&g_control_lock);
  const bool arrived = g_control_arrived;
  ReleaseSRWLockExclusive(&g_control_lock);
  return arrived;
}

void set_waiting_for_lock(bool waiting) {
  AcquireSRWLockExclusive(&g_control_lock);
  g_waiting_for_lock = waiting;
  ReleaseSRWLockExclusive(&g_control_lock);
}

HANDLE open_existing(const std::wstring& name, DWORD access) {
  return CreateFileW(name.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Anything standing at the path: a file, a directory, a link even if dangling.
bool something_exists(const std::wstring& name, DWORD create_error) {
  return create_error == ERROR_FILE_EXISTS || create_error == ERROR_ALREADY_EXISTS ||
         GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

enum class Opened { kCreated, kAppending, kCreateFailed, kAppendFailed, kVanished };

// One attempt. CREATE_NEW is the exclusive creation: if the file appears
// between a test and a create, it is still appended to, never replaced. The
// reparse-point flag makes a link itself count as existing instead of being
// followed to create its target.
HANDLE create_new(const std::wstring& name) {
  return CreateFileW(name.c_str(), kReadingOutputAccess | DELETE, kShareAll, nullptr, CREATE_NEW,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

Opened open_once(const std::wstring& name, HANDLE* handle, bool* readable) {
  *readable = true;
  *handle = create_new(name);
  if (*handle != INVALID_HANDLE_VALUE) return Opened::kCreated;
  const DWORD create_error = GetLastError();
  if (delete_pending()) return Opened::kVanished;
  if (!something_exists(name, create_error)) return Opened::kCreateFailed;
  *handle = open_existing(name, kReadingOutputAccess);
  if (*handle != INVALID_HANDLE_VALUE) return Opened::kAppending;
  *readable = false;
  if (GetLastError() == ERROR_ACCESS_DENIED && !delete_pending()) *handle = open_existing(name, kOutputAccess);
  if (*handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED && !delete_pending())
    *handle = open_existing(name, kAppendOnlyAccess);
  if (*handle != INVALID_HANDLE_VALUE) return Opened::kAppending;
  if (delete_pending()) return Opened::kVanished;
  // Removed between the two opens, or a link to nowhere, which some systems
  // (wine) show as no file at all except to an exclusive create: a second
  // create tells the two apart, and creates the file if it is gone.
  if (GetLastError() == ERROR_FILE_NOT_FOUND) {
    *handle = create_new(name);
    if (*handle != INVALID_HANDLE_VALUE) return Opened::kCreated;
    if (delete_pending()) return Opened::kVanished;
  }
  return Opened::kAppendFailed;
}

enum class Lock { kHeld, kNone, kStopped };

// One try at the whole file, however long it grows.
bool try_lock(HANDLE handle) {
  OVERLAPPED from_start = {};
  return LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                    &from_start) != 0;
}

bool held_by_another(DWORD error) { return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING; }

void write_standard_error(const char* text, std::size_t size) {
  const HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
  DWORD wrote = 0;
  if (errors != nullptr && errors != INVALID_HANDLE_VALUE)
    WriteFile(errors, text, static_cast<DWORD>(size), &wrote, nullptr);
}

// Takes the lock at once if it is free; otherwise tries again until it is,
// saying after about a second that it waits, and stops at a Ctrl+C or
// Ctrl+Break (kStopped). A file system without locks still gets its output
// (kNone): the run is then as safe as the system lets it be.
Lock lock_output(HANDLE handle, const char* waiting_line, std::size_t waiting_line_size) {
  if (try_lock(handle)) return Lock::kHeld;
  if (!held_by_another(GetLastError())) return Lock::kNone;
  set_waiting_for_lock(true);
  Lock lock = Lock::kStopped;
  for (int tries = 1;; ++tries) {
    if (control_arrived()) break;
    if (tries == kTriesBeforeSayingSo) write_standard_error(waiting_line, waiting_line_size);
    if (g_stop_waiting != nullptr) {
      WaitForSingleObject(g_stop_waiting, kLockRetryMilliseconds);
    } else {
      Sleep(kLockRetryMilliseconds);
    }
    if (control_arrived()) break;
    if (try_lock(handle)) {
      lock = Lock::kHeld;
      break;
    }
    if (!held_by_another(GetLastError())) {
      lock = Lock::kNone;
      break;
    }
  }
  set_waiting_for_lock(false);
  return lock;
}

void unlock_output(HANDLE handle) {
  OVERLAPPED from_start = {};
  UnlockFileEx(handle, 0, MAXDWORD, MAXDWORD, &from_start);
}

// The open found a file that a run holding the lock has since marked for
// removal: it goes when the last handle on it closes, this one included.
bool removed_meanwhile(HANDLE handle) {
  FILE_STANDARD_INFO info;
  return GetFileInformationByHandleEx(handle, FileStandardInfo, &info, sizeof info) && info.DeletePending;
}

// The length a rollback cuts back to; -1 for a device, a pipe or the
// console, which have none.
std::int64_t locked_length(HANDLE handle) {
  LARGE_INTEGER size;
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &size)) return -1;
  return static_cast<std::int64_t>(size.QuadPart);
}

// Through the handle, so that it is this run's file that goes, whatever the
// path names by now; the file goes when its last handle closes.
bool remove_on_close(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition;
  disposition.DeleteFile = TRUE;
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

bool cut_back(HANDLE handle, std::int64_t length) {
  LARGE_INTEGER at;
  at.QuadPart = length;
  return SetFilePointerEx(handle, at, nullptr, FILE_BEGIN) && SetEndOfFile(handle);
}

// Whether the count bytes of the file from offset at are the first count
// bytes of data, read back through the handle.
bool holds_at(HANDLE file, std::int64_t at, const char* data, std::size_t count) {
  static char chunk[kCompareChunk];
  while (count > 0) {
    const DWORD want = count < kCompareChunk ? static_cast<DWORD>(count) : kCompareChunk;
    OVERLAPPED from = {};
    from.Offset = static_cast<DWORD>(at);
    from.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD got = 0;
    if (!ReadFile(file, chunk, want, &got, &from) || got == 0 || std::memcmp(chunk, data, got) != 0) return false;
    data += got;
    count -= got;
    at += got;
  }
  return true;
}

// Takes off the file what this run wrote and nothing else. A write that
// fails partway says nothing of how much it wrote, so what follows the
// length found under the lock must be the start of data. False when the
// file is not as this run left it, or the cut or the removal fails.
bool roll_back_output(HANDLE file, const OutputFile& out, const char* data, std::size_t size) {
  if (out.earlier_length < 0) return true;
  LARGE_INTEGER now;
  if (!GetFileSizeEx(file, &now) || now.QuadPart < out.earlier_length) return false;
  const std::int64_t added = now.QuadPart - out.earlier_length;
  if (added > static_cast<std::int64_t>(size)) return false;
  if (out.readable ? !holds_at(file, out.earlier_length, data, static_cast<std::size_t>(added)) : !out.locked)
    return false;
  if (out.created && out.earlier_length == 0) {
    if (remove_on_close(file)) return true;
    // Cannot be removed: the name remains, so the restore has failed, but
    // it holds none of the fragment.
    cut_back(file, 0);
    return false;
  }
  return added == 0 || cut_back(file, out.earlier_length);
}

// A handle the run can use for fd 0, 1 or 2: a console that is not there
// leaves the C runtime with none, or with the "no console" value -2.
bool has_handle(int fd) {
  const HANDLE handle = handle_of(fd);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr || handle == reinterpret_cast<HANDLE>(-2)) return false;
  SetLastError(NO_ERROR);
  return GetFileType(handle) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
}

}  // namespace

bool fill_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (has_handle(fd)) continue;
    const HANDLE null_device = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           nullptr, OPEN_EXISTING, 0, nullptr);
    const int opened = descriptor_of(null_device, 0);
    if (opened < 0) return false;
    // The C runtime reserves 0 to 2 even without a handle, so the null
    // device is put into the place rather than opened onto it.
    const bool filled = opened == fd || _dup2(opened, fd) == 0;
    if (opened != fd) _close(opened);
    if (!filled) return false;
  }
  return true;
}

int open_table(const char* path) {
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open.
  const HANDLE handle = CreateFileW(wide_name(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  return descriptor_of(handle, _O_RDONLY);
}

bool read_head(int fd, std::uint8_t* bytes, std::size_t capacity, std::size_t* size) {
  *size = 0;
  if (_lseeki64(fd, 0, SEEK_SET) < 0) return false;
  while (*size < capacity) {
    const std::size_t left = capacity - *size;
    const unsigned chunk = left > kLargestWrite ? kLargestWrite : static_cast<unsigned>(left);
    const int got = _read(fd, bytes + *size, chunk);
    if (got < 0) return false;
    if (got == 0) break;
    *size += static_cast<std::size_t>(got);
  }
  return true;
}

OutputOpening open_output(const char* path, const char* waiting_line, std::size_t waiting_line_size,
                          OutputFile* out) {
  const std::wstring name = wide_name(path);
  OutputOpening failed = OutputOpening::kAppendFailed;
  for (int attempt = 0; attempt < kMostOpenings; ++attempt) {
    hold_control();
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool readable = false;
    const Opened opened = open_once(name, &handle, &readable);
    failed = opened == Opened::kCreated || opened == Opened::kCreateFailed ? OutputOpening::kCreateFailed
                                                                           : OutputOpening::kAppendFailed;
    if (opened == Opened::kVanished) {
      release_control();
      // The removing run's handles close in a moment, and the name with them.
      Sleep(1);
      continue;
    }
    if (opened == Opened::kCreateFailed || opened == Opened::kAppendFailed) {
      release_control();
      return failed;
    }
    const Lock lock = lock_output(handle, waiting_line, waiting_line_size);
    if (lock == Lock::kStopped) {
      // Still another program's: the file, even one this run created, is
      // left to it.
      CloseHandle(handle);
      ExitProcess(STATUS_CONTROL_C_EXIT);
    }
    if (removed_meanwhile(handle)) {
      CloseHandle(handle);
      release_control();
      continue;
    }
    out->created = opened == Opened::kCreated;
    out->locked = lock == Lock::kHeld;
    out->earlier_length = locked_length(handle);
    out->readable = readable && out->earlier_length >= 0;
    out->fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_APPEND);
    if (out->fd < 0) {
      // Put back as found, as a failed write would be.
      if (out->created && out->earlier_length == 0) remove_on_close(handle);
      unlock_output(handle);
      CloseHandle(handle);
      release_control();
      return failed;
    }
    return out->created ? OutputOpening::kCreated : OutputOpening::kAppending;
  }
  return failed;
}

bool read_output_start(const OutputFile& out, std::uint8_t* bytes, std::size_t capacity, std::size_t* size) {
  *size = 0;
  if (!out.readable) return false;
  const HANDLE file = handle_of(out.fd);
  while (*size < capacity) {
    const std::size_t left = capacity - *size;
    OVERLAPPED from = {};
    from.Offset = static_cast<DWORD>(*size);
    DWORD got = 0;
    const DWORD want = left > kLargestWrite ? kLargestWrite : static_cast<DWORD>(left);
    if (!ReadFile(file, bytes + *size, want, &got, &from)) return GetLastError() == ERROR_HANDLE_EOF;
    if (got == 0) break;
    *size += got;
  }
  return true;
}

// The path is not needed: a created file is removed through its handle.
StoreResult store_output(const char* /*path*/, OutputFile* out, const char* data, std::size_t size) {
  HANDLE file = handle_of(out->fd);
  const bool regular = out->earlier_length >= 0;
  if (regular && control_arrived()) {
    // Before the first byte: the run ends with nothing written.
    roll_back_output(file, *out, data, size);
    unlock_output(file);
    _close(out->fd);
    out->fd = -1;
    release_control();  // which ends the run, a Ctrl+C having come
    ExitProcess(STATUS_CONTROL_C_EXIT);
  }
  // A pipe or a device has nothing to roll back: Ctrl+C may end its write.
  if (!regular) release_control();
  bool stored = write_all(out->fd, data, size);
  if (stored) {
    // A second handle keeps the lock and the file at hand through a close
    // that fails, for the rollback.
    HANDLE keeper = nullptr;
    const HANDLE process = GetCurrentProcess();
    stored = DuplicateHandle(process, file, process, &keeper, 0, FALSE, DUPLICATE_SAME_ACCESS) != 0;
    if (stored) {
      stored = close_file(out->fd);
      out->fd = -1;
      file = keeper;
    }
  }
  const bool restored = stored || roll_back_output(file, *out, data, size);
  unlock_output(file);
  if (out->fd >= 0) {
    _close(out->fd);
    out->fd = -1;
  } else {
    CloseHandle(file);
  }
  if (regular) release_control();
  if (stored) return StoreResult::kStored;
  return restored ? StoreResult::kWriteFailed : StoreResult::kRestoreFailed;
}

void abandon_output(OutputFile* out) {
  unlock_output(handle_of(out->fd));
  _close(out->fd);
  out->fd = -1;
  release_control();
}

bool same_file(int a, int b) {
  BY_HANDLE_FILE_INFORMATION ia, ib;
  if (!GetFileInformationByHandle(handle_of(a), &ia) || !GetFileInformationByHandle(handle_of(b), &ib))
    return false;
  return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
         ia.nFileIndexLow == ib.nFileIndexLow;
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const unsigned chunk = size > kLargestWrite ? kLargestWrite : static_cast<unsigned>(size);
    const int wrote = _write(fd, data, chunk);
    if (wrote <= 0) return false;
    data += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return true;
}

std::int64_t file_length(int fd) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handle_of(fd), &size)) return -1;
  return static_cast<std::int64_t>(size.QuadPart);
}

bool close_file(int fd) { return _close(fd) == 0; }

// Windows has neither signal: a write past a quota or into a closed pipe
// just fails.
void ignore_write_signals() {}
