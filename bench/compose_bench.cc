// Composing the fragment in memory from the parsed table, and the parse.
// Bytes per second are bytes of generated text for the fragment, and bytes of
// descriptors for the parse.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>

#include "gen/fragment.h"
#include "table/table_header.h"
#include "wide_table.h"

namespace {

// Heads and tables are large (32 and 16 KiB), so they live in static
// storage as in the tool.
TableHead g_heads[3];
Table g_tables[3];

int slot_of(int fields) { return fields == 1 ? 0 : fields == 128 ? 1 : 2; }

const TableHead& wide_head(int fields) {
  TableLayout layout;
  layout.fields = wide_fields(fields);
  g_heads[slot_of(fields)] = head_of(make_table(layout));
  return g_heads[slot_of(fields)];
}

const Table& wide_table(int fields) {
  parse_table(wide_head(fields), &g_tables[slot_of(fields)]);
  return g_tables[slot_of(fields)];
}

void BM_ComposeFragment(benchmark::State& state) {
  const int fields = static_cast<int>(state.range(0));
  const Table& table = wide_table(fields);
  const std::string path = "WIDE1024.DBF";
  Fragment fragment;
  for (auto _ : state) {
    fragment = compose_fragment(table, path, utf8_conventions(), std::move(fragment));
    benchmark::DoNotOptimize(fragment.text.data());
    benchmark::ClobberMemory();
  }
  const std::string& text = fragment.text;
  if (table.field_count != static_cast<std::size_t>(fields)) state.SkipWithError("wrong field count");
  if (!fragment.screen_line.empty()) state.SkipWithError("a name was written another way");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
  state.counters["text_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ComposeFragment)->Arg(1)->Arg(128)->Arg(1024);

// The same fields from a table whose alias is written another way (NOTE is
// a command): its spellings against the ordinary table's above.
void BM_ComposeFragmentAliasWrittenAnotherWay(benchmark::State& state) {
  const int fields = static_cast<int>(state.range(0));
  const Table& table = wide_table(fields);
  const std::string path = "NOTE.DBF";
  Fragment fragment;
  for (auto _ : state) {
    fragment = compose_fragment(table, path, utf8_conventions(), std::move(fragment));
    benchmark::DoNotOptimize(fragment.text.data());
    benchmark::ClobberMemory();
  }
  if (fragment.screen_line.empty()) state.SkipWithError("the alias was written as given");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(fragment.text.size()));
}
BENCHMARK(BM_ComposeFragmentAliasWrittenAnotherWay)->Arg(1024);

// A fresh string each time: the reservation and its page faults counted in.
void BM_ComposeFragmentFreshBuffer(benchmark::State& state) {
  const int fields = static_cast<int>(state.range(0));
  const Table& table = wide_table(fields);
  const std::string path = "WIDE1024.DBF";
  std::size_t size = 0;
  for (auto _ : state) {
    const Fragment fragment = compose_fragment(table, path, utf8_conventions());
    benchmark::DoNotOptimize(fragment.text.data());
    size = fragment.text.size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
}
BENCHMARK(BM_ComposeFragmentFreshBuffer)->Arg(1024);

// The one parse of a run: the fixed header and every descriptor.
void BM_ParseTable(benchmark::State& state) {
  const TableHead& head = wide_head(1024);
  for (auto _ : state) {
    parse_table(head, &g_tables[2]);
    benchmark::DoNotOptimize(g_tables[2].field_count);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(g_tables[2].field_count) *
                          static_cast<std::int64_t>(kDescriptorSize));
}
BENCHMARK(BM_ParseTable);

}  // namespace

BENCHMARK_MAIN();
