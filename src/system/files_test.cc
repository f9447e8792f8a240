// write_all on real descriptors: a full device, short and interrupted writes.
#include "system/files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <fstream>
#include <string>
#include <sys/syscall.h>

#include "harness/wait.h"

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

// The handler a signal without SA_RESTART runs: it only counts, in memory
// the parent sees too.
volatile sig_atomic_t* g_signals_handled = nullptr;
void count_signal(int) { ++*g_signals_handled; }

// The child sleeps inside write(2): the pipe is full and it waits for room.
bool waiting_in_write(pid_t pid) {
  std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  call >> number;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string word, state;
  stat >> word >> word >> state;  // pid, (name), state: names here have no blank
  return number == SYS_write && state == "S";
}

bool has_exited(pid_t pid) {
  siginfo_t info;
  info.si_pid = 0;
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
}

// A pipe whose reader takes a few kilobytes at a time, and a writer
// interrupted by a signal without SA_RESTART each time it waits for room:
// once when it has put some bytes in (the write comes back short) and once
// when it has put none in (EINTR). Every byte arrives, once and in order.
TEST(WriteAll, ShortWritesAndInterruptedWritesLoseNothing) {
  constexpr std::size_t kSize = std::size_t{1} << 20;
  std::string sent(kSize, '\0');
  // Each byte from its offset alone, so a lost, repeated or moved piece shows.
  for (std::size_t i = 0; i < kSize; ++i) sent[i] = static_cast<char>((i * 2654435761u) >> 24);
  void* shared = mmap(nullptr, sizeof(sig_atomic_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  g_signals_handled = static_cast<volatile sig_atomic_t*>(shared);
  *g_signals_handled = 0;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    struct sigaction action = {};
    action.sa_handler = count_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the write returns at the signal
    sigaction(SIGUSR1, &action, nullptr);
    _exit(write_all(fds[1], sent.data(), sent.size()) ? 0 : 1);
  }
  close(fds[1]);
  std::string received;
  int signals = 0;
  char buffer[8192];
  for (std::size_t round = 0; received.size() < kSize; ++round) {
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(wait_until([&] { return waiting_in_write(pid) || has_exited(pid); }));
      if (has_exited(pid)) break;
      kill(pid, SIGUSR1);
      ++signals;
      ASSERT_TRUE(wait_until([&] { return *g_signals_handled == signals; })) << "signal " << signals;
    }
    // Sizes that fall across the pipe's pages.
    const std::size_t want = 1000 + round * 337 % 7000;
    const ssize_t got = read(fds[0], buffer, want);
    if (got <= 0) break;
    received.append(buffer, static_cast<std::size_t>(got));
  }
  close(fds[0]);
  int status = -1;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "write_all reported a failure";
  EXPECT_GT(signals, 100);
  ASSERT_EQ(received.size(), kSize);
  EXPECT_TRUE(received == sent) << "the bytes arrived out of order, twice or not at all";
  munmap(shared, sizeof(sig_atomic_t));
}

}  // namespace
