// The argument vector is the C runtime's split of the command line and no
// more: a wildcard stays the argument it was typed as, as on a POSIX exec.
// The start-up code reads this switch before main.
extern "C" {
int _dowildcard = 0;
}
