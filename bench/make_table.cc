// Writes a table of many fields for the whole-process benchmark.
//   make_table FIELDS OUTPUT.DBF
#include <cstdio>
#include <cstdlib>
#include <string>

#include "wide_table.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_table FIELDS OUTPUT.DBF\n");
    return 2;
  }
  TableLayout layout;
  layout.fields = wide_fields(std::atoi(argv[1]));
  const std::string bytes = make_table(layout);
  FILE* out = std::fopen(argv[2], "wb");
  if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
