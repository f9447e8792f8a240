// The few file services the run driver needs, over plain descriptors. Each is
// a thin call into the system so the rest of the tool stays portable.
#ifndef DABFORGE_APP_FILES_H
#define DABFORGE_APP_FILES_H

#include <cstddef>
#include <cstdint>

enum class OutputOpening { kCreated, kAppending, kCreateFailed, kAppendFailed };

// Opens the table read-only; -1 if it cannot be opened or is a directory.
int open_table(const char* path);

// Creates path exclusively, or when anything already stands there (an empty
// file, a dangling link) opens it for appending. *fd is set on success.
OutputOpening open_output(const char* path, int* fd);

// True when both descriptors are one file, whatever names led to it.
bool same_file(int a, int b);

// Writes all of data to fd with as few write calls as the system allows
// (one, unless a write comes back short). Returns false on any failure.
bool write_all(int fd, const char* data, std::size_t size);

// Size of the open file in bytes, or -1.
std::int64_t file_length(int fd);

// Puts the output back as it was before this run: a file the run created is
// removed, an appended one is cut back to earlier_length.
void roll_back_output(const char* path, int fd, bool created, std::int64_t earlier_length);

// Closes fd; false if the system reports the close failed.
bool close_file(int fd);

// A process that goes past its file-size limit gets a failing write instead of
// being killed halfway through one.
void ignore_file_size_signal();

#endif
