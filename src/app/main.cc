#include <cstdlib>

#include "app/run.h"

// What ends a run that std::terminate ends: the abort alone. The library's
// own handler prints the exception's type and brings in its name
// demangler, some 40 KB of code that every run would map (BENCHMARKS.md).
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

int main(int argc, char** argv) { return run(argc, argv, argv); }
