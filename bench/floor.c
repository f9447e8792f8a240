/* The floor of a dabforge run: the same reads and writes and nothing else,
   so that timing the tool against it measures what the tool adds to its I/O.

     floor TABLE OUTPUT FRAGMENT_BYTES

   Opens TABLE and reads its head as the tool does (one read of at most a
   full head), fills a buffer of FRAGMENT_BYTES (the size of the fragment the
   tool writes for TABLE; it touches those pages as composing does), creates
   OUTPUT and writes the buffer to it in one write, closes it, then writes
   one line to standard output and closes TABLE; the buffer is left to the
   exit. Linked statically, as the
   tool is, so neither pays the loader. */
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* The fixed header and 1024 descriptors: the most the tool reads. */
#define HEAD_BYTES 32800

static char head[HEAD_BYTES];

int main(int argc, char **argv) {
    if (argc != 4) return 2;
    const size_t fragment_bytes = strtoul(argv[3], NULL, 10);

    const int table = open(argv[1], O_RDONLY | O_CLOEXEC);
    if (table < 0) return 1;
    const ssize_t got = read(table, head, sizeof head);
    if (got < 0) return 1;

    char *fragment = malloc(fragment_bytes > 0 ? fragment_bytes : 1);
    if (fragment == NULL) return 1;
    /* Filled from what was read, so the fill stands for work on the head. */
    memset(fragment, got > 0 ? head[0] : ' ', fragment_bytes);

    const int output = open(argv[2], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (output < 0) return 1;
    if (write(output, fragment, fragment_bytes) != (ssize_t)fragment_bytes) return 1;
    if (close(output) != 0) return 1;

    static const char line[] = "fragment written\n";
    if (write(STDOUT_FILENO, line, sizeof line - 1) != (ssize_t)(sizeof line - 1)) return 1;
    close(table);
    return 0;
}
