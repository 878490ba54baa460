// Expansion of variables into free text (used for the execute-file action's
// file name and parameters). A section between two '%' names a value and
// optionally a format; "%%" outside a section is one '%':
//   %pp%  %d pp%   decimal        %X pp%  %x pp%  hexadecimal (upper, lower)
//   %c pp%         the character with that code (1 to 255, else '?')
//   %5d pp%        padded on the left with blanks to 5 characters
//   %04x pp%       padded with '0'      %7%   a literal number
// The first word of a section is the format, the second the value; a
// section of one word is the value alone.
//
// Errors: never fails. Each problem (unknown variable or format, extra
// words, an unterminated section...) adds one line to the warning list when
// one is given, and the section goes on with the value 0, the character '?'
// or no output. A padded width is cut to 3,999 characters, the library's
// formatting limit.
// Threads: keeps no state; reads the globals as engine/Variables.h says.
#pragma once

#include <string>

#include "base/TStringList.h"
#include "engine/Variables.h"

// The text with every section replaced by its formatted value. Null locals
// or globals read as 0; warnings may be null.
std::string FormatVariables(const std::string& text, const TLocalVars* locals,
                            const TGlobalVars* globals, TStringList* warnings);
