// Writes the sample table shipped in examples/: a small customer table with a
// field of each type and three records. It stands alone, so that the sample
// does not hang on the tests' table builders.
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

struct Field {
  const char* name;  // at most 10 bytes
  char type;
  std::uint8_t length;
  std::uint8_t decimals;
};

const Field kFields[] = {
    {"NAME", 'C', 20, 0}, {"BALANCE", 'N', 10, 2}, {"JOINED", 'D', 8, 0}, {"ACTIVE", 'L', 1, 0}, {"NOTES", 'M', 10, 0}};

struct Row {
  const char* name;
  const char* balance;
  const char* joined;
  char active;
};

const Row kRows[] = {{"Ada Byron", "1250.50", "19910715", 'T'},
                     {"Grace Hopper", "-40.00", "19880301", 'T'},
                     {"Ken Iverson", "0.00", "19950920", 'F'}};

// The header's last update: 1995-09-20, the year as its two last digits.
constexpr std::uint8_t kYear = 95, kMonth = 9, kDay = 20;

void put_little_endian(std::string* out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) *out += static_cast<char>(value >> (8 * i) & 0xff);
}

// The 32-byte fixed part, the descriptors and the terminator.
std::string header() {
  unsigned record_length = 1;  // the deletion flag
  for (const Field& f : kFields) record_length += f.length;
  const unsigned header_length = 32 + 32 * (sizeof kFields / sizeof kFields[0]) + 1;

  std::string out;
  out += '\x03';  // dBASE III, no memo file
  out += static_cast<char>(kYear);
  out += static_cast<char>(kMonth);
  out += static_cast<char>(kDay);
  put_little_endian(&out, sizeof kRows / sizeof kRows[0], 4);
  put_little_endian(&out, header_length, 2);
  put_little_endian(&out, record_length, 2);
  out.resize(32, '\0');
  for (const Field& f : kFields) {
    std::string descriptor(32, '\0');
    descriptor.replace(0, std::string(f.name).size(), f.name);
    descriptor[11] = f.type;
    descriptor[16] = static_cast<char>(f.length);
    descriptor[17] = static_cast<char>(f.decimals);
    out += descriptor;
  }
  out += '\x0d';
  return out;
}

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
  std::string bytes = header();
  for (const Row& row : kRows) {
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
