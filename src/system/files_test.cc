#include "system/files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

namespace {

TEST(WriteAll, WritesEverything) {
  char name[] = "/tmp/dabforge_write_XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  const std::string text(300000, 'x');
  EXPECT_TRUE(write_all(fd, text.data(), text.size()));
  EXPECT_EQ(lseek(fd, 0, SEEK_END), static_cast<off_t>(text.size()));
  close(fd);
  unlink(name);
}

TEST(WriteAll, ReportsAFullDevice) {
  const int full = open("/dev/full", O_WRONLY);
  if (full < 0) GTEST_SKIP() << "/dev/full cannot be opened here";
  // Never write into whatever else may stand at that name.
  struct stat st;
  const bool device = fstat(full, &st) == 0 && S_ISCHR(st.st_mode);
  if (!device) close(full);
  ASSERT_TRUE(device) << "/dev/full is not a device on this machine";
  const std::string text(300000, 'x');
  EXPECT_FALSE(write_all(full, text.data(), text.size()));
  close(full);
}

TEST(WriteAll, AShortWriteThatCannotGoOnIsAFailure) {
  char name[] = "/tmp/dabforge_limit_XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  // In a child, so the lowered file-size limit stays there.
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {1000, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &limit);
    const std::string text(5000, 'x');
    _exit(write_all(fd, text.data(), text.size()) ? 1 : 0);
  }
  int status = -1;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(lseek(fd, 0, SEEK_END), 1000);
  close(fd);
  unlink(name);
}

}  // namespace
