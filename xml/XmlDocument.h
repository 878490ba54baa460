// XmlDocument, the reader of the small XML documents the program keeps
// (tablet actions, screens): it turns an 8-bit text, or a file's contents,
// into an XmlElement tree (xml/XmlElement.h). It reads exactly this
// subset, byte by byte: one root element with nested elements, attributes
// in single or double quotes, text, CDATA sections, comments, processing
// instructions, an XML declaration and a DOCTYPE (kept, not interpreted),
// and character references and the five predefined entities. Names are
// ASCII letters, digits and "-", ".", ":", "_"; a text is what its bytes
// say, and a character reference gives the one byte of its code's low
// 8 bits. Text runs are trimmed of bytes up to 0x20 at both ends; bytes
// 0x80 to 0xFF are skipped like blanks before a text run (the XML writer
// writes them as character references, which read back unchanged).
//
// Ownership: getDocumentElement returns a new tree that the caller owns;
// it does not depend on the document.
//
// Threads: a document is used by one thread at a time.
//
// Errors: a parse that fails returns null and leaves its reason in
// getLastParseError: "not enough input", "incorrect xml header", "tag name
// missing", "illegal character found in <tag>: '<byte>'", "unmatched
// quotes", "unmatched tags", "unterminated CDATA section" and "elements
// nested too deeply" are fatal; "illegal escape sequence" and "DTD
// entities not supported" are recorded without failing the parse. Once a
// parse has met a fatal error it fails, and the first fatal error stays
// its reason. A file that starts with a UTF-16 byte-order mark throws
// Exception("Unicode currently not supported.") out of getDocumentElement;
// a file that cannot be read parses as an empty text.
#pragma once

#include <cstdint>
#include <string>

class XmlElement;

class XmlDocument {
 public:
  // How deeply elements may nest; deeper input fails ("elements nested too
  // deeply") instead of exhausting the stack.
  static constexpr int kMaxNesting = 500;

  // Parses this text.
  explicit XmlDocument(const std::string& text);
  // Parses the file's contents; the int is not used.
  XmlDocument(const std::string& fileName, int unused);
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  // Parses anew and returns the root element, or null. With
  // onlyReadOuterElement the root's tag and attributes are read and its
  // children are not. The file of a document made from a file name is read
  // here, and kept as the text for the next calls after a full parse.
  XmlElement* getDocumentElement(bool onlyReadOuterElement = false);
  const std::string& getLastParseError() const { return lastError_; }
  // The trimmed text between "<!DOCTYPE" and its ">", of the last parse.
  const std::string& getDocType() const { return docType_; }

  // The file's text, read as the parse reads it.
  static std::string getFileContents(const std::string& fileName);

  // Primitives of the reader, which the parser itself does not call.
  // The byte at the input position, moving past it; at the end of the text
  // 0, with the out-of-data flag set.
  char readNextChar();
  // The name itself.
  static std::string getParameterEntity(const std::string& name);
  // Records the error; it is fatal when carryOn is false.
  void setLastError(const std::string& message, bool carryOn);
  // The replacement of an entity name given without "&" and ";": the five
  // predefined names (any case), "#x"/"#X" with hexadecimal digits and "#"
  // with decimal digits as one byte, "&" with the fatal "illegal escape
  // sequence" for "#" followed by anything else, and any other name itself
  // with "DTD entities not supported".
  std::string expandEntity(const std::string& entity);

 private:
  void buildNameCharacterTable();
  bool isNameChar(char c) const;
  int findNextTokenLength() const;
  void skipHeader();
  void skipNextWhiteSpace();
  XmlElement* readNextElement(bool withChildren);
  void readChildElements(XmlElement& element);
  // At an opening quote: the value up to the same quote, entities expanded.
  std::string readQuotedValue();
  // After an "&": the entity's replacement.
  std::string readEntity();
  std::string readHexReference();
  std::string readDecimalReference();
  std::string referencedByte(uint32_t code);
  // The elements of an entity's replacement, appended after last; returns
  // the new last child.
  XmlElement* readMarkupOf(const std::string& replacement, XmlElement& element, XmlElement* last);

  std::string text_;
  const char* position_ = nullptr;  // into the text being parsed; null after a failed parse
  bool outOfData_ = false;
  bool errorOccurred_ = false;
  bool nameCharacters_[128] = {};
  std::string lastError_;
  std::string docType_;
  std::string fileName_;
  int nesting_ = 0;
};

// The whole file as a text; empty when it cannot be read. Throws
// Exception("Unicode currently not supported.") for a file of more than one
// byte that begins with FF FE or FE FF.
std::string readStringFromFile(const std::string& fileName);
