// The characters of the text the system hands the tool and shows: UTF-8 on
// POSIX; on Windows the ANSI code page, single-byte or double-byte.
#ifndef DABFORGE_SYSTEM_CODE_PAGE_H
#define DABFORGE_SYSTEM_CODE_PAGE_H

#include "text/text.h"

// Asked of the system once per run.
TextConventions system_text_conventions();

#endif
