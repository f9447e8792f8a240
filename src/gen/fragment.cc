#include <cerrno>

#include <unistd.h>

#include "gen/gen.h"

namespace {

// A declaration line ends as soon as its length reaches this.
constexpr std::size_t kDeclarationLineLimit = 68;
// Width of the name columns in assignments and in the structure array.
constexpr std::size_t kNameColumn = 10;
// Generous bytes per field over all sections, so the text is reserved once.
constexpr std::size_t kBytesPerField = 256;
constexpr std::size_t kFixedBytes = 512;

void put(std::string* out, const char* literal) { out->append(literal); }
void put(std::string* out, const std::string& text) { out->append(text); }
void put(std::string* out, const char* data, std::size_t size) { out->append(data, size); }

void put_padded(std::string* out, const char* data, std::size_t size, std::size_t width) {
  out->append(data, size);
  if (size < width) out->append(width - size, ' ');
}

void put_prefix(std::string* out, const FieldNames& n) { put(out, n.prefix, n.prefix_length); }

void put_variable(std::string* out, const FieldNames& n) {
  put_prefix(out, n);
  put(out, n.display, n.name_length);
}

// The type prefix and the display name padded to the name column: "cName     ".
void put_variable_column(std::string* out, const FieldNames& n) {
  put_prefix(out, n);
  put_padded(out, n.display, n.name_length, kNameColumn);
}

void put_unsigned(std::string* out, unsigned value) {
  char digits[10];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) out->push_back(digits[--count]);
}

// A byte value right-aligned in three columns.
void put_three_wide(std::string* out, unsigned value) {
  if (value < 100) out->push_back(' ');
  if (value < 10) out->push_back(' ');
  put_unsigned(out, value);
}

void put_declarations(std::string* out, const TableHead& head, int count) {
  std::size_t line_length = 0;
  DescriptorWalk walk = start_walk(head);
  FieldDescriptor field;
  while (next_descriptor(&walk, &field)) {
    const FieldNames n = field_names(field);
    const bool last = walk.taken == count;
    const std::size_t entry_start = out->size();
    if (line_length == 0) put(out, "priv ");
    put_variable(out, n);
    put(out, last ? " " : ", ");
    line_length += out->size() - entry_start;
    if (line_length >= kDeclarationLineLimit) {
      if (!last) (*out)[out->size() - 2] = ' ';
      put(out, "\n");
      line_length = 0;
    }
  }
}

void put_initialisations(std::string* out, const TableHead& head) {
  DescriptorWalk walk = start_walk(head);
  FieldDescriptor field;
  while (next_descriptor(&walk, &field)) {
    const FieldNames n = field_names(field);
    switch (field.type) {
      case 'C':
        put_variable_column(out, n);
        put(out, " := spac(");
        put_unsigned(out, field.length);
        put(out, ")\n");
        break;
      case 'D':
        put_variable_column(out, n);
        put(out, " := ctod(\"\")\n");
        break;
      case 'L':
        put_variable_column(out, n);
        put(out, " := .f.\n");
        break;
      case 'M':
        put(out, "/* ");
        put_variable_column(out, n);
        put(out, " := spac(4096) <memo field> */\n");
        break;
      case 'N':
        put_variable_column(out, n);
        put(out, " := 0\n");
        break;
      default:
        break;
    }
  }
}

void put_memo_comment(std::string* out, const FieldNames& n) {
  put(out, "/* ");
  put_variable_column(out, n);
  put(out, " <memo field> */\n");
}

void put_loads(std::string* out, const TableHead& head, const std::string& alias) {
  DescriptorWalk walk = start_walk(head);
  FieldDescriptor field;
  while (next_descriptor(&walk, &field)) {
    const FieldNames n = field_names(field);
    if (field.type == 'M') {
      put_memo_comment(out, n);
      continue;
    }
    put_variable_column(out, n);
    put(out, " := ");
    put(out, alias);
    put(out, "->");
    put(out, n.lower, n.name_length);
    put(out, "\n");
  }
}

void put_stores(std::string* out, const TableHead& head, const std::string& alias) {
  DescriptorWalk walk = start_walk(head);
  FieldDescriptor field;
  while (next_descriptor(&walk, &field)) {
    const FieldNames n = field_names(field);
    if (field.type == 'M') {
      put_memo_comment(out, n);
      continue;
    }
    put(out, alias);
    put(out, "->");
    put_padded(out, n.lower, n.name_length, kNameColumn);
    put(out, " := ");
    put_variable(out, n);
    put(out, "\n");
  }
}

// Returns the number of descriptors listed.
int put_structure(std::string* out, const TableHead& head) {
  DescriptorWalk walk = start_walk(head);
  FieldDescriptor field;
  while (next_descriptor(&walk, &field)) {
    const FieldNames n = field_names(field);
    put(out, "aadd(aDbf, { \"");
    put_padded(out, n.lower, n.name_length, kNameColumn);
    put(out, "\",\"");
    if (field.type != 0) out->push_back(static_cast<char>(field.type));
    put(out, "\",");
    put_three_wide(out, field.length);
    put(out, ",");
    put_three_wide(out, field.decimals);
    put(out, " } )\n");
  }
  return walk.taken;
}

}  // namespace

void compose_fragment(const TableHead& head, const std::string& input_path, std::string* text,
                      TableSummary* summary) {
  const std::string listed = listed_path(input_path);
  const std::string alias = alias_of(input_path);
  const int count = count_descriptors(head);
  std::string* out = text;
  out->clear();
  out->reserve(kFixedBytes + 2 * listed.size() +
               static_cast<std::size_t>(count) * (kBytesPerField + 2 * alias.size()));

  put(out, "/* FILENAME: ");
  put(out, listed);
  put(out, " */\n\n");

  put(out, "/* declare variables */\n");
  put_declarations(out, head, count);
  put(out, "\n\n");

  put(out, "/* initialize variables */\n");
  put_initialisations(out, head);
  put(out, "\n");

  put(out, "/* fill variables with field data */\n");
  put_loads(out, head, alias);
  put(out, "\n");

  put(out, "/* put variables into fields */\n");
  put_stores(out, head, alias);
  put(out, "dbcommit()\n\n");

  summary->header = parse_table_header(head);

  put(out, "/* create structure array */\n");
  put(out, "aDbf  := {}\n\n");
  summary->field_count = put_structure(out, head);

  put(out, "\n/* dbcreate(<yourDbf>,aDbf) */\n");
  put(out, "/*================================================= End Of ");
  put(out, listed);
  put(out, " */\n\n");

  summary->file_size = static_cast<std::int64_t>(head.size);
}

bool write_fragment(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t wrote = write(fd, data, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    data += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return true;
}
