// Writes the sample table shipped in examples/: a small customer table with a
// field of each type and three records.
#include <cstdio>
#include <string>

#include "table_fixture.h"

namespace {

std::string padded(const std::string& text, std::size_t width) {
  std::string out = text.substr(0, width);
  out.resize(width, ' ');
  return out;
}

std::string right(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample OUTPUT.DBF\n");
    return 2;
  }
  struct Row {
    const char* name;
    const char* balance;
    const char* joined;
    char active;
  };
  const Row rows[] = {{"Ada Byron", "1250.50", "19910715", 'T'},
                      {"Grace Hopper", "-40.00", "19880301", 'T'},
                      {"Ken Iverson", "0.00", "19950920", 'F'}};
  TableLayout layout;
  layout.year = 95;
  layout.month = 9;
  layout.day = 20;
  layout.records = 3;
  layout.fields = customer_fields();
  std::string bytes = make_table(layout);
  for (const Row& row : rows) {
    // Deletion flag, then the fields; the memo field holds no block number.
    bytes += ' ';
    bytes += padded(row.name, 20) + right(row.balance, 10) + row.joined + row.active + std::string(10, ' ');
  }
  bytes += '\x1a';
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
