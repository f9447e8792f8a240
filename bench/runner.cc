// Times two commands run alternately, each as a fresh process with standard
// output sent to /dev/null, and reports medians, the median of the per-round
// ratios and the peak resident set of each.
//   runner ROUNDS OUTPUT -- COMMAND_A ARGS... -- COMMAND_B ARGS...
// OUTPUT is removed before every run, so each run creates it afresh.
//
// The peak resident set is VmHWM read from /proc while the process is held at
// its exit under ptrace. wait4's ru_maxrss would not do: it also counts the
// memory of the spawning process before exec replaced it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Sample {
  double micros;
};

double now_micros() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

Sample run_once(char** argv, const char* output) {
  unlink(output);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const double start = now_micros();
  pid_t pid;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) != 0) {
    std::perror(argv[0]);
    std::exit(1);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) {
    std::perror("waitpid");
    std::exit(1);
  }
  const double end = now_micros();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s did not succeed (status %d)\n", argv[0], status);
    std::exit(1);
  }
  return Sample{end - start};
}

long high_water_kib(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/status";
  FILE* status = std::fopen(path.c_str(), "r");
  if (!status) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, status))
    if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::atol(line + 6);
  std::fclose(status);
  return kib;
}

// Runs the command once under ptrace and returns its VmHWM at exit, in KiB.
long peak_rss_kib(char** argv, const char* output) {
  unlink(output);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    execv(argv[0], argv);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);  // stopped at the exec
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT));
  ptrace(PTRACE_CONT, pid, nullptr, nullptr);
  long kib = -1;
  while (waitpid(pid, &status, 0) == pid && !WIFEXITED(status) && !WIFSIGNALED(status)) {
    int deliver = 0;
    if (status >> 8 == (SIGTRAP | PTRACE_EVENT_EXIT << 8))
      kib = high_water_kib(pid);
    else if (WIFSTOPPED(status))
      deliver = WSTOPSIG(status);
    ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
  }
  unlink(output);
  return kib;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

const char* base_name(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

double quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6 || std::strcmp(argv[3], "--") != 0) {
    std::fprintf(stderr, "usage: runner ROUNDS OUTPUT -- COMMAND_A ARGS... -- COMMAND_B ARGS...\n");
    return 2;
  }
  const int rounds = std::atoi(argv[1]);
  const char* output = argv[2];
  char** a = argv + 4;
  char** b = a;
  while (*b && std::strcmp(*b, "--") != 0) ++b;
  if (!*b || !b[1]) {
    std::fprintf(stderr, "runner: no second command\n");
    return 2;
  }
  *b++ = nullptr;

  for (int i = 0; i < rounds / 10 + 5; ++i) {  // warm the page cache and the CPU
    run_once(a, output);
    run_once(b, output);
  }
  std::vector<double> times_a, times_b, ratios;
  for (int i = 0; i < rounds; ++i) {
    // Alternate which goes first, so neither always follows the other.
    Sample sa, sb;
    if (i % 2 == 0) {
      sa = run_once(a, output);
      sb = run_once(b, output);
    } else {
      sb = run_once(b, output);
      sa = run_once(a, output);
    }
    times_a.push_back(sa.micros);
    times_b.push_back(sb.micros);
    ratios.push_back(sa.micros / sb.micros);
  }
  unlink(output);
  const long rss_a = peak_rss_kib(a, output);
  const long rss_b = peak_rss_kib(b, output);
  std::printf("  rounds %d\n", rounds);
  std::printf("  %-10s median %8.1f us  (p25 %.1f, p75 %.1f)  peak RSS %ld KiB\n", base_name(a[0]), median(times_a),
              quantile(times_a, 0.25), quantile(times_a, 0.75), rss_a);
  std::printf("  %-10s median %8.1f us  (p25 %.1f, p75 %.1f)  peak RSS %ld KiB\n", base_name(b[0]), median(times_b),
              quantile(times_b, 0.25), quantile(times_b, 0.75), rss_b);
  std::printf("  ratio %s/%s: median of rounds %.3f  (p25 %.3f, p75 %.3f); ratio of medians %.3f\n",
              base_name(a[0]), base_name(b[0]),
              median(ratios), quantile(ratios, 0.25), quantile(ratios, 0.75),
              median(times_a) / median(times_b));
  return 0;
}
