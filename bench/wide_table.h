// The tables the benchmarks run on: many fields of every type, with names of
// every length from 3 to 10, so each section's code paths all get exercised.
#ifndef DABFORGE_BENCH_WIDE_TABLE_H
#define DABFORGE_BENCH_WIDE_TABLE_H

#include <vector>

#include "table_fixture.h"

std::vector<FieldLayout> wide_fields(int count);

#endif
