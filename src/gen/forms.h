// The forms a table's names take where the plain ones would be read by an
// xBase compiler as something else: the alias, each field's variable and
// how the field is reached, and the structure array's names. An ordinary
// table needs none of them; composing for it never comes here.
#ifndef DABFORGE_GEN_FORMS_H
#define DABFORGE_GEN_FORMS_H

#include <string>
#include <vector>

#include "gen/names.h"
#include "table/table_header.h"
#include "text/text.h"

struct FieldForm {
  FieldNames names;      // the plain forms the others start from
  std::string variable;  // as declared: the prefix, the initial, the rest of the lower name
  bool through_memvar;   // written m->variable where it is read or assigned
  bool by_position;      // reached as alias->(fieldget(n)) and alias->(fieldput(n, ...))
  std::string listed;    // the structure array's name as written, quotes included
};

struct TableForms {
  std::string alias;    // as written before "->"
  bool alias_changed;   // the fragment's head then names it
  bool array_through_memvar;  // a field is named ADBF: m->aDbf
  std::vector<FieldForm> fields;
  // One screen line naming what was written another way and why, line feed
  // included; empty when nothing was.
  std::string note;
};

// The forms of every name of the table, whose alias as the input path gives
// it is alias (text/text.h).
TableForms table_forms(const Table& table, const std::string& alias, const TextConventions& conventions);

// The whole fragment in the forms, into *text, which it clears; listed is
// the path as the comments hold it. For a table that needs no form this
// writes the bytes the ordinary composer writes.
void compose_with_forms(const Table& table, const TableForms& forms, const std::string& listed, std::string* text);

// True when the alias is read by the compiler as this table's alias where
// it stands before "->" and where it starts a line.
bool plain_alias(const std::string& alias);

#endif
