#include "gen/gen.h"

#include "text/text.h"

FieldNames field_names(const FieldDescriptor& field) {
  FieldNames names;
  names.prefix[0] = lower_ascii(field.type);
  names.prefix_length = field.type != 0 ? 1 : 0;
  names.name_length = field.name_length;
  for (std::size_t i = 0; i < field.name_length; ++i) {
    unsigned char c = static_cast<unsigned char>(field.name[i]);
    names.display[i] = i == 0 ? upper_ascii(c) : lower_ascii(c);
    names.lower[i] = lower_ascii(c);
  }
  return names;
}
