#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <string>

#include "app/files.h"
#include "app/wide_names.h"

namespace {

// The C runtime's _write counts in an unsigned int.
constexpr unsigned kLargestWrite = 1u << 20;

// Other programs may go on reading and writing the files as they would
// anyway; delete sharing lets a created output be removed while still open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Paths come as the UTF-8 form of their UTF-16 name (app/wide_names.h), and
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

// Append access alone: the system puts every write at the end of the file
// whole, as O_APPEND does, even with other programs appending at once. The
// C runtime's _O_APPEND (a seek to the end before each write) is kept for
// systems that ignore append-only access, as wine does. The attributes are
// read for the same-file test and the length.
constexpr DWORD kAppendAccess = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

HANDLE open_existing(const char* path, DWORD access) {
  return CreateFileW(wide_name(path).c_str(), access, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

// Anything standing at the path: a file, a directory, a link even if dangling.
bool something_exists(const char* path, DWORD create_error) {
  return create_error == ERROR_FILE_EXISTS || create_error == ERROR_ALREADY_EXISTS ||
         GetFileAttributesW(wide_name(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool delete_on_close(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition;
  disposition.DeleteFile = TRUE;
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

bool cut_back(HANDLE handle, std::int64_t length) {
  LARGE_INTEGER at;
  at.QuadPart = length;
  return SetFilePointerEx(handle, at, nullptr, FILE_BEGIN) && SetEndOfFile(handle);
}

// An appending handle may not set the end of file; a second handle on the
// same open file, with write access, may.
void cut_back_appended(HANDLE appending, std::int64_t length) {
  const HANDLE writer = ReOpenFile(appending, GENERIC_WRITE, kShareAll, 0);
  if (writer == INVALID_HANDLE_VALUE) return;
  cut_back(writer, length);
  CloseHandle(writer);
}

}  // namespace

int open_table(const char* path) {
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open.
  const HANDLE handle = CreateFileW(wide_name(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  return descriptor_of(handle, _O_RDONLY);
}

OutputOpening open_output(const char* path, int* fd) {
  // CREATE_NEW is the exclusive creation: if the file appears between a test
  // and a create, it is still appended to, never replaced. The reparse-point
  // flag makes a link itself count as existing instead of being followed to
  // create its target.
  HANDLE handle = CreateFileW(wide_name(path).c_str(), kAppendAccess | DELETE, kShareAll, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    *fd = descriptor_of(handle, _O_APPEND);
    if (*fd >= 0) return OutputOpening::kCreated;
    DeleteFileW(wide_name(path).c_str());
    return OutputOpening::kCreateFailed;
  }
  if (!something_exists(path, GetLastError())) return OutputOpening::kCreateFailed;
  *fd = descriptor_of(open_existing(path, kAppendAccess), _O_APPEND);
  return *fd >= 0 ? OutputOpening::kAppending : OutputOpening::kAppendFailed;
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

void roll_back_output(const char* path, int fd, bool created, std::int64_t earlier_length) {
  if (created) {
    // Through our own handle, so it is our file that goes, when it closes.
    if (fd < 0 || !delete_on_close(handle_of(fd))) DeleteFileW(wide_name(path).c_str());
    return;
  }
  // A device such as NUL cannot be cut back, and has nothing to undo.
  if (earlier_length < 0) return;
  if (fd >= 0) {
    cut_back_appended(handle_of(fd), earlier_length);
    return;
  }
  const HANDLE handle = open_existing(path, GENERIC_WRITE);
  if (handle == INVALID_HANDLE_VALUE) return;
  cut_back(handle, earlier_length);
  CloseHandle(handle);
}

bool close_file(int fd) { return _close(fd) == 0; }

// Windows has no file-size signal: a write past a quota just fails.
void ignore_file_size_signal() {}
