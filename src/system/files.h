// The few file services the run driver needs, over plain descriptors. Each is
// a thin call into the system so the rest of the tool stays portable; nothing
// outside the system layers calls the system.
#ifndef DABFORGE_SYSTEM_FILES_H
#define DABFORGE_SYSTEM_FILES_H

#include <cstddef>
#include <cstdint>

// Opens each of descriptors 0, 1 and 2 that is closed on the null device, so
// that neither file of the run can take one of those numbers and receive the
// screen. False if one cannot be filled. Called before anything is opened.
bool fill_standard_descriptors();

// Opens the table read-only; -1 if it cannot be opened or is a directory.
int open_table(const char* path);

// Reads the first bytes of the open file fd, from offset 0, into bytes: up to
// capacity, fewer if the file is shorter (*size says how many). False only
// when a seek or a read fails; a short or empty file is not a failure.
bool read_head(int fd, std::uint8_t* bytes, std::size_t capacity, std::size_t* size);

// The output as a run holds it from its opening to its close or rollback:
// locked against every other run, with the signals that would end or stop
// the run held back while a regular file is written.
struct OutputFile {
  int fd;
  bool created;   // this run created the file
  bool locked;    // false where the file system has no locks: the run goes on without
  bool readable;  // opened for reading too, so its bytes can be checked
  // The length once locked; -1 for a device, a FIFO or anything else that
  // has no length to restore.
  std::int64_t earlier_length;
};

enum class OutputOpening { kCreated, kAppending, kCreateFailed, kAppendFailed };

// Creates path exclusively, or when anything already stands there (an empty
// file, a dangling link) opens it for appending. On success the output is
// locked, its length measured under the lock, and the signals held until
// store_output() or abandon_output().
// While the lock is another program's, the run waits with the signals free:
// waiting_line (size bytes) goes to standard error if the wait lasts about
// a second, and a signal that ends the run ends it there and then, the
// output untouched. A file this run created is then removed if the run
// already held its lock, and left to whoever holds it otherwise.
// If the path came to name another file meanwhile (another run removed it,
// someone put a new one there), the opening starts again, a few times at
// most; a file with no name left that the path still reaches (through
// /proc/self/fd) is written to as it is.
OutputOpening open_output(const char* path, const char* waiting_line, std::size_t waiting_line_size,
                          OutputFile* out);

// Reads the first bytes of the output, from offset 0, as read_head() does.
// False when they cannot be read: the file was opened for writing only, or
// is no regular file.
bool read_output_start(const OutputFile& out, std::uint8_t* bytes, std::size_t capacity, std::size_t* size);

enum class StoreResult { kStored, kWriteFailed, kRestoreFailed };

// Appends all of data to the output and closes it. A signal that would end
// the run and came before the write ends it now, with nothing written (a
// file this run created is removed). If the write or the close fails, the
// output is put back as it was before this run, still under the lock, but
// only where it still ends with exactly what this run wrote: a file this run
// created and holding nothing else is removed (or, if it cannot be, cut to 0
// bytes, which still counts as failed), anything else loses those bytes.
// Then the lock and the signals are released; a signal held meanwhile takes
// effect. A device or a FIFO is written with the signals free.
StoreResult store_output(const char* path, OutputFile* out, const char* data, std::size_t size);

// Closes an output that is not to be written to, releasing lock and signals.
void abandon_output(OutputFile* out);

// True when both descriptors are one file, whatever names led to it.
bool same_file(int a, int b);

// Writes all of data to fd with as few write calls as the system allows
// (one, unless a write comes back short). Returns false on any failure.
bool write_all(int fd, const char* data, std::size_t size);

// Size of the open file in bytes, or -1.
std::int64_t file_length(int fd);

// Closes fd; false if the system reports the close failed.
bool close_file(int fd);

// A process that goes past its file-size limit, or writes to a pipe whose
// reader went, gets a failing write instead of being killed by it.
void ignore_write_signals();

#endif
