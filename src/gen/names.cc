/*
 * Derives a field's prefix, initial, lower-cased name and listed type byte, replacing bytes a name
 * cannot hold and keeping double-byte characters whole when the conventions have them.
 */
#include "gen/names.h"

#include "text/text.h"

FieldNames field_names(const FieldDescriptor& field, const TextConventions& conventions) {
  FieldNames names;
  names.prefix = lower_neutral_byte(field.type);
  names.prefix_length = field.type != 0 ? 1 : 0;
  names.type = field.type != 0 ? static_cast<std::uint8_t>(neutral_byte(field.type)) : 0;
  names.name_length = field.name_length;
  names.initial = upper_neutral_byte(static_cast<unsigned char>(field.name[0]));
  if (!conventions.double_byte) {
    for (std::size_t i = 0; i < field.name_length; ++i) names.lower[i] = lower_neutral_byte(static_cast<unsigned char>(field.name[i]));
    return names;
  }
  for (std::size_t i = 0; i < field.name_length; ++i) {
    const unsigned char c = static_cast<unsigned char>(field.name[i]);
    // Both bytes are copied and skipped together: mapped alone, the second byte of 0x83 0x41 would
    // become 0x61, another character. A lead byte in last place falls through.
    if (i + 1 < field.name_length && double_byte_pair(c, static_cast<unsigned char>(field.name[i + 1]), conventions)) {
      if (i == 0) names.initial = field.name[0];
      names.lower[i] = field.name[i];
      ++i;
      names.lower[i] = field.name[i];
      continue;
    }
    names.lower[i] = lower_neutral_byte(c);
  }
  return names;
}
