// The generated xBase text, composed in memory from the parsed table and the
// input path.
#ifndef DABFORGE_GEN_FRAGMENT_H
#define DABFORGE_GEN_FRAGMENT_H

#include <string>

#include "table/table_header.h"
#include "text/text.h"

// What composing makes: the fragment's text, and the screen line that tells
// which names are written another way, so that the compiler reads each as
// what it names, and why, and which fields' lines cannot compile
// (gen/spellings.h); line feed included, empty for an ordinary table.
struct Fragment {
  std::string text;
  std::string screen_line;
};

// Composes the whole fragment for the table. input_path is the table's path
// as the fragment is to name it, in the characters conventions tell. spent,
// a fragment no longer needed, lends its storage to the new one.
Fragment compose_fragment(const Table& table, const std::string& input_path, const TextConventions& conventions,
                          Fragment spent = Fragment());

#endif
