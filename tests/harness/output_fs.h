// The test file system of output_fs.cc, mounted for one test in the test's
// private mount namespace: a close that fails, a write held partway, or no
// fault at all.
#ifndef DABFORGE_TESTS_HARNESS_OUTPUT_FS_H
#define DABFORGE_TESTS_HARNESS_OUTPUT_FS_H

#include <string>

class OutputFs {
 public:
  // fault: "failing-close", "held-write", "plain" or "racing-create" (see
  // output_fs.cc).
  OutputFs(const std::string& mount_point, const std::string& fault);
  OutputFs(const OutputFs&) = delete;
  OutputFs& operator=(const OutputFs&) = delete;
  ~OutputFs();  // unmounts and waits for the file system to end

  // Why it could not be mounted here; "" once it is.
  const std::string& why_not() const { return why_not_; }

  // Waits until a held write says it is waiting; false past the deadline.
  bool write_is_held();
  // Lets the held write go on.
  void release_write();

 private:
  bool line_is(const std::string& expected);
  std::string mount_point_;
  std::string why_not_;
  int pid_ = -1;
  int to_fs_ = -1;    // its standard input
  int from_fs_ = -1;  // its standard output
};

#endif
