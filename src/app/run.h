// The run driver: checks the command line and the table, opens both files,
// has the fragment generated and the summary shown, and ends every run
// through one common exit.
#ifndef DABFORGE_APP_RUN_H
#define DABFORGE_APP_RUN_H

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;

// Runs the tool on the argument vector; returns the exit status.
int run(int argc, char** argv);

#endif
