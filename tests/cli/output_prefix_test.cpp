// Where capture --out puts its files: never a hidden ".csv" in a folder.
#include <gtest/gtest.h>

#include "cli/output_prefix.h"

namespace {

using kvscope::OutputPrefix;

TEST(OutputPrefix, FoldersGetTheDefaultNameAndOwnExtensionsAreDropped) {
  struct Case {
    const char* out;
    bool is_folder;
    const char* prefix;
  } cases[] = {
      {"run1", false, "run1"},
      {"data/run1", false, "data/run1"},
      {"data/", false, "data/capture"},
      {"data/", true, "data/capture"},
      {"data", true, "data/capture"},
      {"/", true, "/capture"},
      {"run1.csv", false, "run1"},
      {"data/run1.png", false, "data/run1"},
      {"run1.json", false, "run1"},
      {".csv", false, "capture"},
      {"data/.npy", false, "data/capture"},
      {"run1.txt", false, "run1.txt"},
      {"run1.csv.bak", false, "run1.csv.bak"},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OutputPrefix(c.out, c.is_folder), c.prefix) << c.out;
  }
}

}  // namespace
