/*
 * Builds word lists that put strace or prlimit before the tool's command, and reads back what
 * strace logged. The strace wrappers all go through under_strace, and a wrapper's place in the
 * list decides which processes a limit reaches. call_number makes a probe run whose count can then
 * choose the call to inject into. continue_until_ended wakes a run that such an injection has
 * stopped.
 */
#include "harness/strace.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <sstream>

#include "harness/folders.h"
#include "harness/proc.h"
#include "harness/run.h"

std::vector<std::string> under_strace(const std::vector<std::string>& options) {
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  const std::string before = sanitizer && *sanitizer ? std::string(sanitizer) + ":" : "";
  // -E sets the variable for the traced command only. Later options win, so the leak setting comes
  // last: "a=1" becomes "a=1:detect_leaks=0".
  std::vector<std::string> wrapper = {"strace", "-E", "ASAN_OPTIONS=" + before + "detect_leaks=0"};
  wrapper.insert(wrapper.end(), options.begin(), options.end());
  return wrapper;
}

bool strace_can_trace() {
  // Tried once per test process; later calls reuse the answer.
  static const bool can =
      !tool_runs_under_wine() && std::system("strace -qq -o /dev/null -e trace=none true >/dev/null 2>&1") == 0;
  return can;
}

std::vector<std::string> strace_injecting(const std::string& injection) {
  return under_strace({"-o", "/dev/null", "-e", "inject=" + injection});
}

std::vector<std::string> strace_logging(const std::string& log, const std::vector<std::string>& injections) {
  std::vector<std::string> options = {"-o", log};
  for (const std::string& injection : injections) {
    options.push_back("-e");
    options.push_back("inject=" + injection);
  }
  return under_strace(options);
}

std::vector<std::string> limited(std::vector<std::string> wrapper, long file_size_limit) {
  // At the end of the wrapper, prlimit is itself run by strace, and the limit begins with it.
  wrapper.push_back("prlimit");
  wrapper.push_back("--fsize=" + std::to_string(file_size_limit));
  return wrapper;
}

std::vector<std::string> without_core(const std::vector<std::string>& wrapper) {
  // In front, the limit is inherited by the wrapper and the tool alike.
  std::vector<std::string> command = {"prlimit", "--core=0"};
  command.insert(command.end(), wrapper.begin(), wrapper.end());
  return command;
}

bool stopped_by_sigstop(const std::string& log) {
  return read_file(log).find("--- stopped by SIGSTOP ---") != std::string::npos;
}

int call_number(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                const std::string& trace_set, const std::string& marker) {
  const std::string log = dir + "/probe.log";
  // This is a real run: whatever the tool writes in dir stays there, and only the log is removed.
  run_wrapped(under_strace({"-o", log, "-e", "trace=" + trace_set}), program, args, dir);
  std::istringstream lines(read_file(log));
  unlink(log.c_str());
  int count = 0;
  for (std::string line; std::getline(lines, line);) {
    // Exit and signal notes are not calls. With a call, a "---" note and then a call holding
    // marker, the result is 2.
    if (line.rfind("+++", 0) == 0 || line.rfind("---", 0) == 0) continue;
    ++count;
    if (line.find(marker) != std::string::npos) return count;
  }
  return -1;
}

bool continue_until_ended(int tracer) {
  const int tool = command_of(tracer);
  // A failing kill means the tool is gone. The result is false when no command was found or the
  // deadline passed.
  return tool > 0 && wait_until([&] { return kill(tool, SIGCONT) != 0 || has_exited(tracer); });
}
