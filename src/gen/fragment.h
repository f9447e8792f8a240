// The generated xBase text, composed in memory from the parsed table and the
// input path.
#ifndef DABFORGE_GEN_FRAGMENT_H
#define DABFORGE_GEN_FRAGMENT_H

#include <string>

#include "table/table_header.h"
#include "text/text.h"

// Composes the whole fragment for the table into *text, which it clears.
// input_path is the table's path as the fragment is to name it, in the
// characters conventions tell. Returns the screen line that tells which
// names were written another way, so that the compiler reads each as what it
// names (gen/forms.h), and why; empty for an ordinary table.
std::string compose_fragment(const Table& table, const std::string& input_path, std::string* text,
                             const TextConventions& conventions);

#endif
