// Composing the fragment in memory, and the reader's walks it is made of.
// Bytes per second are bytes of generated text for the fragment, and bytes of
// descriptors for the walks.
#include <benchmark/benchmark.h>

#include <string>

#include "gen/gen.h"
#include "table/table_header.h"
#include "wide_table.h"

namespace {

// Heads are large (32 KiB), so they live in static storage as in the tool.
const TableHead& wide_head(int fields) {
  static TableHead heads[3];
  const int slot = fields == 1 ? 0 : fields == 128 ? 1 : 2;
  TableSpec layout;
  layout.fields = wide_fields(fields);
  heads[slot] = head_of(make_table(layout));
  return heads[slot];
}

void BM_ComposeFragment(benchmark::State& state) {
  const int fields = static_cast<int>(state.range(0));
  const TableHead& head = wide_head(fields);
  const std::string path = "WIDE1024.DBF";
  std::string text;
  for (auto _ : state) {
    compose_fragment(head, path, &text);
    benchmark::DoNotOptimize(text.data());
    benchmark::ClobberMemory();
  }
  if (count_descriptors(head) != fields) state.SkipWithError("wrong field count");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
  state.counters["text_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ComposeFragment)->Arg(1)->Arg(128)->Arg(1024);

// A fresh string each time: the reservation and its page faults counted in.
void BM_ComposeFragmentFreshBuffer(benchmark::State& state) {
  const int fields = static_cast<int>(state.range(0));
  const TableHead& head = wide_head(fields);
  const std::string path = "WIDE1024.DBF";
  std::size_t size = 0;
  for (auto _ : state) {
    std::string text;
    compose_fragment(head, path, &text);
    benchmark::DoNotOptimize(text.data());
    size = text.size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
}
BENCHMARK(BM_ComposeFragmentFreshBuffer)->Arg(1024);

std::int64_t descriptor_bytes(const TableHead& head) {
  return static_cast<std::int64_t>(count_descriptors(head)) * static_cast<std::int64_t>(kDescriptorSize);
}

void BM_CountDescriptors(benchmark::State& state) {
  const TableHead& head = wide_head(1024);
  for (auto _ : state) {
    int count = count_descriptors(head);
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * descriptor_bytes(head));
}
BENCHMARK(BM_CountDescriptors);

// A full walk that hands every descriptor on, as each section does.
void BM_WalkDescriptors(benchmark::State& state) {
  const TableHead& head = wide_head(1024);
  for (auto _ : state) {
    DescriptorWalk walk = start_walk(head);
    FieldDescriptor field;
    unsigned sum = 0;
    while (next_descriptor(&walk, &field)) sum += field.length + field.name_length;
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * descriptor_bytes(head));
}
BENCHMARK(BM_WalkDescriptors);

// The walk plus the name forms every section builds from each descriptor.
void BM_WalkWithNames(benchmark::State& state) {
  const TableHead& head = wide_head(1024);
  for (auto _ : state) {
    DescriptorWalk walk = start_walk(head);
    FieldDescriptor field;
    unsigned sum = 0;
    while (next_descriptor(&walk, &field)) {
      const FieldNames n = field_names(field);
      sum += static_cast<unsigned char>(n.display[0]) + static_cast<unsigned>(n.name_length);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * descriptor_bytes(head));
}
BENCHMARK(BM_WalkWithNames);

}  // namespace

BENCHMARK_MAIN();
