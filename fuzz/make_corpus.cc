// Writes the fuzzer's seed corpus: each seed is a lead byte, an input path
// and the table bytes, as fragment_invariants.h splits them.
//   make_fuzz_corpus examples/CUSTOMER.DBF fuzz/corpus
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "fragment_invariants.h"
#include "table_fixture.h"

namespace {

std::string seed(const std::string& path, bool appended, const std::string& table) {
  return std::string(1, static_cast<char>(fuzz_input_lead(path.size(), appended))) + path + table;
}

bool write_seed(const std::string& dir, const char* name, const std::string& bytes) {
  const std::string file = dir + "/" + name;
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
    std::perror(file.c_str());
    return false;
  }
  return true;
}

std::string read_whole(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_fuzz_corpus SAMPLE.DBF CORPUS_DIR\n");
    return 2;
  }
  const std::string sample = read_whole(argv[1]);
  if (sample.empty()) {
    std::fprintf(stderr, "%s: no sample table\n", argv[1]);
    return 1;
  }
  const std::string dir = argv[2];

  TableLayout customer;
  customer.fields = customer_fields();
  TableLayout many;
  many.fields = numbered_fields(1025);
  // Every type the generator tells apart, and names that push its rules: an
  // empty name, ten letters, high bytes, lower case.
  TableLayout odd;
  odd.version = 0x83;
  odd.fields = {{"NAME", 'C', 20, 0},   {"AMOUNT", 'N', 12, 2},   {"WHEN", 'D', 8, 0},
                {"OK", 'L', 1, 0},      {"TEXT", 'M', 10, 0},     {"FLOAT", 'F', 20, 5},
                {"lower", 'c', 3, 0},   {"NOTYPE", '\0', 0, 0},   {"", 'C', 255, 255},
                {"ABCDEFGHIJ", 'N', 4, 0}, {"\x80\xe9\xff", 'C', 2, 0}};

  const bool written =
      write_seed(dir, "sample", seed("C:\\DATA\\Customer.dbf", false, sample)) &&
      write_seed(dir, "no_fields", seed("NONE.DBF", false, make_table(TableLayout{}))) &&
      write_seed(dir, "fields_1025", seed("big.dbf", true, make_table(many))) &&
      // Cut inside the third descriptor, before its decimal count.
      write_seed(dir, "truncated", seed("cut.dbf", false, make_table(customer).substr(0, 32 + 2 * 32 + 10))) &&
      write_seed(dir, "odd_fields", seed("..\\DATA.V2\\odd", true, make_table(odd)));
  return written ? 0 : 1;
}
