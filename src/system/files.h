// The files of a run apart from its output's protocol: the standard
// descriptors filled, the table opened and its head read, whole writes, a
// file's length and identity, a close. Declared once, supplied by
// files_posix.cc or files_windows.cc; nothing outside src/system calls the
// system. The output's life is system/output.h.
#ifndef DABFORGE_SYSTEM_FILES_H
#define DABFORGE_SYSTEM_FILES_H

#include <cstddef>
#include <cstdint>

// The most one write or read call is handed: the C runtime of Windows counts
// in an unsigned int, and a console takes no more at once either.
constexpr std::size_t kLargestTransfer = std::size_t{1} << 20;

// Which file an open file or a path is, whatever names lead to it: device
// (volume) and inode (file index).
struct FileIdentity {
  std::uint64_t device;
  std::uint64_t file;
};
inline bool same_identity(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.file == b.file;
}

// Opens each of descriptors 0, 1 and 2 that is closed on the null device, so
// that neither file of the run can take one of those numbers and receive the
// screen. False if one cannot be filled. Called before anything is opened.
bool fill_standard_descriptors();

// The table as opened: which file it is, and its length then.
struct TableFile {
  FileIdentity identity;
  std::int64_t length;
};

// Opens the table read-only; -1 if it cannot be opened or is a directory.
int open_table(const char* path, TableFile* file);

// Reads the first bytes of the open file fd, from offset 0, into bytes: up to
// capacity, fewer if the file is shorter (*size says how many). False only
// when a read fails; a short or empty file is not a failure.
bool read_head(int fd, std::uint8_t* bytes, std::size_t capacity, std::size_t* size);

// Writes all of data to fd with as few write calls as the system allows
// (one, unless a write comes back short). Returns false on any failure.
bool write_all(int fd, const char* data, std::size_t size);

// Closes fd; false if the system reports the close failed.
bool close_file(int fd);

// A process that goes past its file-size limit, or writes to a pipe whose
// reader went, gets a failing write instead of being killed by it.
void ignore_write_signals();

#endif
