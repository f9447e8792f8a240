// The output protocol's rules tested in one process, with no file.
#include "system/output.h"

#include <gtest/gtest.h>

namespace {

// The rollback's one rule, for every way a file can be found after a write
// or close that failed.
TEST(PlanUndo, TakesOffThisRunsBytesAndNothingElse) {
  struct Case {
    const char* what;
    WrittenOutput output;
    Undo undo;
    std::int64_t length;
  };
  // regular, readable, locked, earlier, now, written, ends_with_written
  const Case cases[] = {
      {"a device or a FIFO", {false, false, true, -1, -1, 10, false}, Undo::kNothing, 0},
      {"an appended file ending with the run's bytes", {true, true, true, 100, 130, 30, true}, Undo::kCut, 100},
      {"an empty file holding only the run's bytes", {true, true, true, 0, 30, 30, true}, Undo::kCut, 0},
      {"nothing went in", {true, true, true, 100, 100, 0, true}, Undo::kNothing, 0},
      {"an empty file someone else also wrote to, unlocked", {true, true, false, 0, 50, 30, true}, Undo::kCut, 20},
      {"the file no longer ends with the run's bytes", {true, true, true, 100, 130, 30, false}, Undo::kLeave, 0},
      {"someone shortened the file", {true, true, true, 100, 20, 30, false}, Undo::kLeave, 0},
      {"no lock, and another run appended before", {true, true, false, 100, 160, 30, true}, Undo::kCut, 130},
      {"unreadable, grown by exactly the bytes, locked", {true, false, true, 100, 130, 30, false}, Undo::kCut,
       100},
      {"unreadable, grown by more", {true, false, true, 100, 140, 30, false}, Undo::kLeave, 0},
      {"unreadable and unlocked", {true, false, false, 100, 130, 30, false}, Undo::kLeave, 0},
  };
  for (const Case& c : cases) {
    const UndoPlan plan = plan_undo(c.output);
    EXPECT_EQ(plan.undo, c.undo) << c.what;
    if (c.undo == Undo::kCut) {
      EXPECT_EQ(plan.length, c.length) << c.what;
    }
  }
}

}  // namespace
