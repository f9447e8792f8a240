// The Windows side of system/code_page.h: the characters of the ANSI code
// page, asked of Windows once per run.
#include <windows.h>

#include "system/code_page.h"

// The ANSI code page the command line's text and the screen are in. In a
// double-byte code page the lead bytes start two-byte characters; a single
// byte is a control when the code page maps it to a C0 or C1 control or to
// nothing at all (0x81 and 0x9D of code page 1252 map to U+0081 and U+009D).
TextConventions system_text_conventions() {
  const UINT code_page = GetACP();
  TextConventions conventions = utf8_conventions();
  conventions.drops_trailing_dots_and_blanks = true;
  if (code_page == CP_UTF8) return conventions;
  conventions.utf8 = false;
  for (int b = 0x80; b < 0x100; ++b) {
    const BYTE value = static_cast<BYTE>(b);
    conventions.lead_byte[b] = IsDBCSLeadByteEx(code_page, value) != 0;
    if (conventions.lead_byte[b]) {
      conventions.double_byte = true;
      continue;
    }
    const char single = static_cast<char>(value);
    wchar_t wide = 0;
    const int count = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, &single, 1, &wide, 1);
    conventions.control[b] = count != 1 || (wide >= 0x80 && wide <= 0x9F);
  }
  return conventions;
}
