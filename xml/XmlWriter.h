// The XML writer: XmlElement trees (xml/XmlElement.h) become XML text
// that the reader (xml/XmlDocument.h) reads back. The element's own
// writing operations (writeElementAsText, createDocument, writeToFile) are
// declared with XmlElement and defined with this unit; here is the escape
// of one text.
//
// Every byte of a text is written: letters, digits and the blank and
// punctuation " .,;:-()_+=?!'#@[]/\*%~{}" as they are, the double quote,
// ampersand, less-than and greater-than as entities, line feed and carriage
// return as they are (or as references when new lines are changed, as in
// attribute values), and every other byte, 0x80 to 0xFF included, as a
// decimal character reference of its value. A text ends at its first zero
// byte.
//
// Threads: none; the caller's stream is used on the calling thread.
// Errors: nothing throws except when memory runs out; write failures of
// the stream are not looked at.
#pragma once

#include <string>

class YOutputStream;

void escapeIllegalXmlChars(YOutputStream& out, const std::string& text, bool changeNewLines);
