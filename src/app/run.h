// The run driver: checks the command line and the table, opens both files,
// has the fragment generated and the summary shown, and ends every run
// through one common exit.
#ifndef DABFORGE_APP_RUN_H
#define DABFORGE_APP_RUN_H

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;

// Runs the tool on the argument vector; returns the exit status. argv is the
// text the screen and the fragment show; names holds the same arguments as
// the file calls take them. Elsewhere the two are one vector; on Windows argv
// is the ANSI text of the UTF-16 command line and names its UTF-8 form
// (system/wide_names.h), so that a name the code page cannot show still opens.
int run(int argc, char** argv, char** names);

#endif
