#include <cstdlib>

#include "app/run.h"

// What ends a run that std::terminate ends: the abort alone. The library's
// own handler prints the exception's type and brings in its name
// demangler, some 45 KB of code that every run would map (BENCHMARKS.md).
// This replaces a function of GCC's runtime, libstdc++, whose default
// handler is this very name, and it holds only by how the linker resolves
// it: the static link takes this definition and never pulls in the
// archive's member that defines it (vterminate.o, which defines nothing
// else), and a dynamic link (the sanitizers' build) binds libstdc++'s own
// reference to the program's definition. With another runtime (libc++) it
// is a function nothing calls. The Windows build starts in main_windows.cc
// and keeps libstdc++'s handler.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

int main(int argc, char** argv) { return run(argc, argv, argv); }
