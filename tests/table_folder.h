// A temporary folder with tables in it, for tests that run the built tool.
// Every table added is compared with its first bytes after the test: no run
// may ever change its input.
// Never hand a run a system path as output: reach a failing device through a link in the folder.
#ifndef DABFORGE_TESTS_TABLE_FOLDER_H
#define DABFORGE_TESTS_TABLE_FOLDER_H

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "process.h"
#include "table_fixture.h"

const std::string kBannerText = "\nDabforge brought to you by Quondrix!\n";

// Standard output of a run that ends with message, not on a terminal.
inline std::string failure(const std::string& message) { return kBannerText + message + " \n\a"; }

class TableFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_temp_dir();
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    for (const auto& table : tables_) EXPECT_EQ(read_file(path(table.first)), table.second) << table.first;
    remove_tree(dir_);
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  void add_table(const std::string& name, const std::string& bytes) {
    write_file(path(name), bytes);
    tables_.push_back({name, bytes});
  }
  void add_customer(const std::string& name, std::uint8_t version = 0x03) {
    TableLayout layout;
    layout.version = version;
    layout.fields = customer_fields();
    add_table(name, make_table(layout));
  }
  RunResult run(const std::vector<std::string>& args, long file_size_limit = 0) {
    return run_program(DABFORGE_BINARY, args, dir_, file_size_limit);
  }
  RunResult run_wrapped(const std::vector<std::string>& wrapper, const std::vector<std::string>& args,
                        long file_size_limit = 0) {
    return ::run_wrapped(wrapper, DABFORGE_BINARY, args, dir_, file_size_limit);
  }

  std::string dir_;
  std::vector<std::pair<std::string, std::string>> tables_;
};

#endif
