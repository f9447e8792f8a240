// The summary of the table header shown after a successful run.
#ifndef DABFORGE_SUMMARY_SUMMARY_H
#define DABFORGE_SUMMARY_SUMMARY_H

#include <cstdint>
#include <string>

#include "table/table_header.h"
#include "text/text.h"

// What the summary shows of a table: its fixed header, its field count, and
// file_size as the caller measured it.
struct TableSummary {
  TableHeader header;
  std::size_t field_count;
  std::int64_t file_size;
};

TableSummary summarise_table(const Table& table, std::int64_t file_size);

// The summary lines as composed, arrows as the bytes 0x11 0x10, ending with
// the line that names where the output went. input_path is the table's path
// as the screen shows it (listed upper-cased here, by the characters of
// conventions); output_path the output's as the messages name it,
// lower-cased already.
std::string compose_summary(const TableSummary& summary, const std::string& input_path,
                            const std::string& output_path, bool appended,
                            const TextConventions& conventions);

#endif
