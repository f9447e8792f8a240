// The Windows system calls behind system/files.h and system/output_calls.h,
// one small procedure each and no rule of the output's protocol, which is
// system/output.cc's. The held signals are Ctrl+C, Ctrl+Break and the
// console's closing, noted by a console control handler.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <string>

#include "system/ansi_text_windows.h"
#include "system/files.h"
#include "system/output_calls.h"
#include "system/wide_names.h"

namespace {

// Other programs may go on reading and writing the files as they would
// anyway; delete sharing lets a created output be removed while other runs
// still have it open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The output is written and, on a failure, rolled back through the one handle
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
// rollback, which would then be reported as failed.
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
// Set at a Ctrl+C or Ctrl+Break held, so that a wait for the lock ends.
HANDLE g_stop_waiting = nullptr;  // manual-reset

// The number the protocol knows a held Ctrl+C or Ctrl+Break by.
constexpr int kControlSignal = 2;

bool is_interrupt(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }

BOOL WINAPI hold_control_event(DWORD event) {
  AcquireSRWLockExclusive(&g_control_lock);
  const bool held = g_control_held;
  if (held && is_interrupt(event)) g_control_arrived = true;
  ReleaseSRWLockExclusive(&g_control_lock);
  if (held && is_interrupt(event) && g_stop_waiting != nullptr) SetEvent(g_stop_waiting);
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

HANDLE open_existing(const std::wstring& name, DWORD access) {
  return CreateFileW(name.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// One attempt. CREATE_NEW is the exclusive creation: if the file appears
// between a test and a create, it is still appended to, never replaced. The
// reparse-point flag makes a link itself count as existing instead of being
// followed to create its target.
HANDLE create_new(const std::wstring& name) {
  return CreateFileW(name.c_str(), kReadingOutputAccess | DELETE, kShareAll, nullptr, CREATE_NEW,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool held_by_another(DWORD error) { return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING; }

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

// A handle the run can use for fd 0, 1 or 2: a console that is not there
// leaves the C runtime with none, or with the "no console" value -2.
bool has_handle(int fd) {
  const HANDLE handle = handle_of(fd);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr || handle == reinterpret_cast<HANDLE>(-2)) return false;
  SetLastError(NO_ERROR);
  return GetFileType(handle) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
}


std::int64_t length_of(HANDLE handle) {
  LARGE_INTEGER size;
  return GetFileSizeEx(handle, &size) ? static_cast<std::int64_t>(size.QuadPart) : -1;
}

bool identity_of(HANDLE handle, FileIdentity* identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return false;
  *identity = FileIdentity{info.dwVolumeSerialNumber,
                           static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
  return true;
}

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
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

int open_table(const char* path, TableFile* file) {
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open.
  const HANDLE handle = CreateFileW(wide_name(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  const int fd = descriptor_of(handle, _O_RDONLY);
  if (fd < 0) return -1;
  *file = TableFile{FileIdentity{0, 0}, length_of(handle)};
  identity_of(handle, &file->identity);
  return fd;
}

bool read_head(int fd, std::uint8_t* bytes, std::size_t capacity, std::size_t* size) {
  *size = 0;
  if (_lseeki64(fd, 0, SEEK_SET) < 0) return false;
  while (*size < capacity) {
    const std::size_t left = capacity - *size;
    const unsigned chunk = static_cast<unsigned>(left > kLargestTransfer ? kLargestTransfer : left);
    const int got = _read(fd, bytes + *size, chunk);
    if (got < 0) return false;
    if (got == 0) break;
    *size += static_cast<std::size_t>(got);
  }
  return true;
}

bool write_all(int fd, const char* data, std::size_t size) {
  std::size_t written = 0;
  return write_counted(fd, data, size, &written);
}

bool close_file(int fd) { return _close(fd) == 0; }

// Windows has neither signal: a write past a quota or into a closed pipe
// just fails.
void ignore_write_signals() {}

// A link counts as what it leads to. Where there are no attributes, what
// still opens is something all the same: a device (CONOUT$, NUL, COM1), or
// a link to nowhere, opened as itself.
PathKind look_at(const char* path) {
  const std::wstring name = wide_name(path);
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES)
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::kOther : PathKind::kRegular;
  const HANDLE something = CreateFileW(name.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (something == INVALID_HANDLE_VALUE) return PathKind::kNothing;
  CloseHandle(something);
  return PathKind::kOther;
}

// A name beside path that no other program uses: the folder part of path
// (up to its last separator or drive), the run's number and a count.
int make_new_file(const char* path, NewFile* file) {
  const std::string whole = path;
  const std::size_t cut = whole.find_last_of("\\/:");
  const std::string folder = cut == std::string::npos ? std::string() : whole.substr(0, cut + 1);
  static unsigned count = 0;
  for (int tries = 0; tries < 100; ++tries) {
    file->private_name = folder + "~dabforge-" + std::to_string(GetCurrentProcessId()) + "-" +
                         std::to_string(GetTickCount()) + "-" + std::to_string(++count) + ".tmp";
    const HANDLE handle = create_new(wide_name(file->private_name.c_str()));
    if (handle != INVALID_HANDLE_VALUE) return descriptor_of(handle, _O_APPEND);
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  file->private_name.clear();
  return -1;
}

// A second name, which is never given over anything standing at the name
// (not even a link to nowhere), then the private name let go; where the
// file system has no links (FAT), a move that never replaces.
Placing place_new_file(int /*fd*/, const NewFile& file, const char* path) {
  const std::wstring private_name = wide_name(file.private_name.c_str());
  const std::wstring name = wide_name(path);
  BOOL placed = CreateHardLinkW(name.c_str(), private_name.c_str(), nullptr);
  if (placed) {
    DeleteFileW(private_name.c_str());
    return Placing::kPlaced;
  }
  DWORD error = GetLastError();
  if (error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED) {
    placed = MoveFileExW(private_name.c_str(), name.c_str(), 0);
    if (placed) return Placing::kPlaced;
    error = GetLastError();
  }
  return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? Placing::kTaken : Placing::kFailed;
}

// Through the handle, so that it is this run's file that goes, whatever its
// name is by now; it goes when its last handle closes.
void discard_new_file(int fd, const NewFile& /*file*/) { remove_on_close(handle_of(fd)); }

// A file whose permissions allow appending alone is still appended to, as
// it always was: without the lock, which needs write access.
int open_appending(const char* path, bool regular, bool* readable, OpenFailure* failure) {
  const std::wstring name = wide_name(path);
  HANDLE handle = regular ? open_existing(name, kReadingOutputAccess) : INVALID_HANDLE_VALUE;
  *readable = handle != INVALID_HANDLE_VALUE;
  for (const DWORD access : {kOutputAccess, kAppendOnlyAccess}) {
    if (handle != INVALID_HANDLE_VALUE || delete_pending()) break;
    if (regular && GetLastError() != ERROR_ACCESS_DENIED) break;
    handle = open_existing(name, access);
    regular = true;
  }
  *failure = OpenFailure::kNone;
  if (handle == INVALID_HANDLE_VALUE)
    *failure = delete_pending() || GetLastError() == ERROR_FILE_NOT_FOUND ? OpenFailure::kGone : OpenFailure::kOther;
  return descriptor_of(handle, _O_APPEND);
}

LockTry try_lock(int fd) {
  OVERLAPPED from_start = {};
  if (LockFileEx(handle_of(fd), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                 &from_start))
    return LockTry::kTaken;
  return held_by_another(GetLastError()) ? LockTry::kBusy : LockTry::kUnsupported;
}

// Only a file on a disk has a length to roll back to and an identity.
bool facts_of(int fd, FileFacts* facts) {
  const HANDLE handle = handle_of(fd);
  *facts = FileFacts{FileIdentity{0, 0}, false, GetFileType(handle) == FILE_TYPE_DISK, -1};
  if (!facts->regular) return true;
  facts->length = length_of(handle);
  facts->identified = identity_of(handle, &facts->identity);
  return facts->length >= 0 && facts->identified;
}

// A file being removed does not open: it has no name left.
bool identity_at(const char* path, FileIdentity* identity) {
  const HANDLE handle = CreateFileW(wide_name(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known = identity_of(handle, identity);
  CloseHandle(handle);
  return known;
}

bool is_terminal(int fd) { return is_console(handle_of(fd)); }

bool read_at(int fd, std::int64_t at, std::uint8_t* bytes, std::size_t size, std::size_t* got) {
  *got = 0;
  while (*got < size) {
    const std::size_t left = size - *got;
    OVERLAPPED from = {};
    const std::int64_t offset = at + static_cast<std::int64_t>(*got);
    from.Offset = static_cast<DWORD>(offset);
    from.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    const DWORD want = static_cast<DWORD>(left > kLargestTransfer ? kLargestTransfer : left);
    if (!ReadFile(handle_of(fd), bytes + *got, want, &read, &from)) return GetLastError() == ERROR_HANDLE_EOF;
    if (read == 0) break;
    *got += read;
  }
  return true;
}

namespace {

// A console gets the ANSI text as UTF-16, as the screen does, so that it
// shows in whatever code page the console has.
bool write_to_console(HANDLE console, const char* data, std::size_t size) {
  std::wstring wide;
  append_ansi_text(&wide, data, size);
  return write_console_text(console, wide) && (wide.size() > 0 || size == 0);
}

}  // namespace

// A failed write of the C runtime says nothing of how much went in; a file
// on a disk tells by its growth.
bool write_counted(int fd, const char* data, std::size_t size, std::size_t* written) {
  *written = 0;
  const HANDLE handle = handle_of(fd);
  if (is_console(handle)) {
    if (!write_to_console(handle, data, size)) return false;
    *written = size;
    return true;
  }
  while (*written < size) {
    const std::size_t left = size - *written;
    const unsigned chunk = static_cast<unsigned>(left > kLargestTransfer ? kLargestTransfer : left);
    const std::int64_t before = length_of(handle);
    const int wrote = _write(fd, data + *written, chunk);
    if (wrote <= 0) {
      const std::int64_t after = length_of(handle);
      if (before >= 0 && after > before)
        *written += static_cast<std::size_t>(after - before < chunk ? after - before : chunk);
      return false;
    }
    *written += static_cast<std::size_t>(wrote);
  }
  return true;
}

bool cut_to(int fd, std::int64_t length) { return cut_back(handle_of(fd), length); }

int keep_open(int fd) {
  HANDLE keeper = nullptr;
  const HANDLE process = GetCurrentProcess();
  if (!DuplicateHandle(process, handle_of(fd), process, &keeper, 0, FALSE, DUPLICATE_SAME_ACCESS)) return -1;
  return descriptor_of(keeper, _O_APPEND);
}

void close_output(int fd) {
  OVERLAPPED from_start = {};
  UnlockFileEx(handle_of(fd), 0, MAXDWORD, MAXDWORD, &from_start);
  _close(fd);
}

bool standard_error_is_terminal() { return is_console(GetStdHandle(STD_ERROR_HANDLE)); }

namespace {

// A pipe may be full: the line goes to it from a thread of its own, which
// the run never waits for, so that the pipe's own mode, shared with whoever
// started the run, stays as it is.
struct LineAside {
  HANDLE pipe;
  std::string text;
  DWORD wrote;
  volatile LONG done;  // 1 once written, 2 once told
};

DWORD WINAPI write_line_aside(void* line_pointer) {
  LineAside* line = static_cast<LineAside*>(line_pointer);
  if (!WriteFile(line->pipe, line->text.data(), static_cast<DWORD>(line->text.size()), &line->wrote, nullptr))
    line->wrote = 0;
  InterlockedExchange(&line->done, 1);
  return 0;
}

// How much the thread wrote, told once; the text it was started with stays
// the one it writes.
std::size_t write_to_pipe_aside(HANDLE pipe, const char* text, std::size_t size) {
  static LineAside* line = nullptr;
  if (line == nullptr) {
    line = new LineAside{pipe, std::string(text, size), 0, 0};
    const HANDLE thread = CreateThread(nullptr, 0, write_line_aside, line, 0, nullptr);
    if (thread != nullptr) CloseHandle(thread);
    return 0;
  }
  return InterlockedCompareExchange(&line->done, 2, 1) == 1 ? line->wrote : 0;
}

}  // namespace

// A console gets the ANSI text as UTF-16, so that it shows in the console's
// own code page; a file takes it at once.
std::size_t write_standard_error_now(const char* text, std::size_t size) {
  const HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
  if (errors == nullptr || errors == INVALID_HANDLE_VALUE || size == 0) return 0;
  if (is_console(errors)) return write_to_console(errors, text, size) ? size : 0;
  if (GetFileType(errors) == FILE_TYPE_PIPE) return write_to_pipe_aside(errors, text, size);
  DWORD wrote = 0;
  if (!WriteFile(errors, text, static_cast<DWORD>(size), &wrote, nullptr)) wrote = 0;
  return wrote;
}

void hold_signals(SignalsBefore* /*before*/) { hold_control(); }

void release_signals(const SignalsBefore& /*before*/) { release_control(); }

// Windows has no stop signal to keep.
void release_ending_signals(const SignalsBefore& /*before*/) { release_control(); }

int wait_for_signal(const SignalsBefore& /*before*/, int milliseconds) {
  if (g_stop_waiting != nullptr) {
    WaitForSingleObject(g_stop_waiting, static_cast<DWORD>(milliseconds));
  } else {
    Sleep(static_cast<DWORD>(milliseconds));
  }
  return control_arrived() ? kControlSignal : 0;
}

bool ends_the_run(int signal) { return signal == kControlSignal; }

bool stops_the_run(int /*signal*/) { return false; }

int ending_signal_pending(const SignalsBefore& /*before*/) { return control_arrived() ? kControlSignal : 0; }

void end_by_signal(int /*signal*/) { ExitProcess(STATUS_CONTROL_C_EXIT); }

void stop_by_signal(int /*signal*/) {}
