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
// locked against every other run, with the terminating signals held back.
struct OutputFile {
  int fd;
  bool created;  // this run created the file
  // The length once locked, which a rollback cuts back to; -1 for a device
  // or anything else that has no length to restore.
  std::int64_t earlier_length;
};

enum class OutputOpening { kCreated, kAppending, kCreateFailed, kAppendFailed };

// Creates path exclusively, or when anything already stands there (an empty
// file, a dangling link) opens it for appending. On success the output is
// locked, its length measured under the lock, and the signals held until
// store_output() or abandon_output(); if another run removed the file while
// this one waited for the lock, the opening starts again.
OutputOpening open_output(const char* path, OutputFile* out);

enum class StoreResult { kStored, kWriteFailed, kRestoreFailed };

// Appends all of data to the output and closes it. If the write or the close
// fails, the output is put back as it was before this run, still under the
// lock: a file this run created is removed if it held nothing when locked,
// anything else is cut back to earlier_length (never lengthened). Then the
// lock and the signals are released; a signal held meanwhile takes effect.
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

// A process that goes past its file-size limit gets a failing write instead of
// being killed halfway through one.
void ignore_file_size_signal();

#endif
