// ctest shows a skipped test as "Skipped" and never its output, so each
// skip leaves a note (the test's name and GTEST_SKIP's reason) in the folder
// DABFORGE_SKIP_NOTES names, which ctest sets; ctest prints the notes after
// the run (CTestCustom.cmake). Run by hand, a test binary leaves none.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

class SkipNotes : public ::testing::EmptyTestEventListener {
 public:
  explicit SkipNotes(std::string folder) : folder_(std::move(folder)) {}

 private:
  void OnTestStart(const ::testing::TestInfo&) override { reason_.clear(); }

  void OnTestPartResult(const ::testing::TestPartResult& part) override {
    if (!part.skipped()) return;
    std::string message = part.message();
    for (char& c : message)
      if (c == '\n') c = ' ';
    if (!reason_.empty()) reason_ += "; ";
    reason_ += message.empty() ? "no reason given" : message;
  }

  void OnTestEnd(const ::testing::TestInfo& test) override {
    if (!test.result()->Skipped()) return;
    // One file per test, named after it: ctest runs the tests side by side,
    // and prints the notes in the order of their names.
    const std::string test_name = std::string(test.test_suite_name()) + "." + test.name();
    std::string file_name = test_name;
    for (char& c : file_name)
      if (c == '/') c = '_';
    mkdir(folder_.c_str(), 0755);
    std::ofstream(folder_ + "/" + file_name) << test_name << ": " << reason_ << "\n";
  }

  std::string folder_;
  std::string reason_;
};

const bool registered = [] {
  const char* folder = std::getenv("DABFORGE_SKIP_NOTES");
  if (folder == nullptr || *folder == '\0') return false;
  ::testing::UnitTest::GetInstance()->listeners().Append(new SkipNotes(folder));
  return true;
}();

}  // namespace
