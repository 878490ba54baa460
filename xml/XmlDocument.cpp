/*
 * Parses a text or a file into a tree of XmlElement by recursive descent. getDocumentElement
 * resets the state, skips the header and calls readNextElement, which alternates with
 * readChildElements down the tree. All readers share position_, a pointer into the zero-terminated
 * source, and two flags: outOfData_ says the text ran out, errorOccurred_ that a fatal error was
 * recorded. Readers do not unwind on an error; they return what they have, and getDocumentElement
 * deletes the tree at the end if a fatal error was set.
 */
#include "xml/XmlDocument.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "base/Exception.h"
#include "base/FileUtils.h"
#include "base/UString.h"
#include "xml/XmlElement.h"

namespace {

// The parser reads zero-terminated texts: the zero byte after a text (or
// the first one inside it) is its end, and nothing is read beyond it.

bool startsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// ASCII letters without case; the comparison stops at the text's end.
bool startsWithIgnoringCase(const char* text, const char* prefix) {
  for (; *prefix != '\0'; ++text, ++prefix) {
    if (UpCase(*text) != UpCase(*prefix)) return false;
  }
  return true;
}

const char* endOf(const char* text) { return text + std::strlen(text); }

struct PredefinedEntity {
  const char* name;  // with its ";"
  char replacement;
};
// The semicolon is part of the name so that "&ampere;" is not taken for "&amp;".
constexpr PredefinedEntity kPredefinedEntities[] = {
    {"amp;", '&'}, {"quot;", '"'}, {"apos;", '\''}, {"lt;", '<'}, {"gt;", '>'},
};

constexpr int kMaxHexDigits = 8;
constexpr int kMaxDecimalBytes = 12;

const char kIllegalEscape[] = "illegal escape sequence";
const char kDtdEntities[] = "DTD entities not supported";
const char kUnmatchedTags[] = "unmatched tags";

}  // namespace

std::string readStringFromFile(const std::string& fileName) {
  int32_t size = 0;
  char* buffer = getMemoryMappedFile(fileName.c_str(), &size);
  if (buffer == nullptr) return std::string();
  // Owns the mapping from here on, so it is released on the throw below as well as on return.
  const std::unique_ptr<char, void (*)(char*)> owned(buffer, freeMemoryMappedFile);
  if (size > 1) {
    const auto first = static_cast<unsigned char>(buffer[0]);
    const auto second = static_cast<unsigned char>(buffer[1]);
    // These two byte pairs are the UTF-16 byte order marks. The size check before them keeps a
    // file of one byte from being read past its end.
    if ((first == 0xFF && second == 0xFE) || (first == 0xFE && second == 0xFF)) {
      throw Exception("Unicode currently not supported.");
    }
  }
  return std::string(buffer, static_cast<size_t>(size));
}

XmlDocument::XmlDocument(const std::string& text) : text_(text) {}

// The unnamed int only sets this overload apart from the one that takes the text itself.
XmlDocument::XmlDocument(const std::string& fileName, int) : fileName_(fileName) {}

std::string XmlDocument::getFileContents(const std::string& fileName) {
  return readStringFromFile(fileName);
}

// ---- Errors and primitives

void XmlDocument::setLastError(const std::string& message, bool carryOn) {
  // The first fatal error is the reason the parse fails; what follows it
  // neither clears the failure nor replaces its message.
  if (errorOccurred_) return;
  lastError_ = message;
  // With carryOn the message is merely noted: parsing goes on, the tree is kept, and a later
  // message may replace it.
  if (!carryOn) errorOccurred_ = true;
}

char XmlDocument::readNextChar() {
  if (position_ == nullptr || *position_ == '\0') {
    outOfData_ = true;
    return '\0';
  }
  return *position_++;
}

std::string XmlDocument::getParameterEntity(const std::string& name) { return name; }

// Takes the entity without "&" and ";", so the table's names are compared without their last
// character. "#x41" and "#65" both give "A"; digits are read up to the first character that is
// none.
std::string XmlDocument::expandEntity(const std::string& entity) {
  for (const PredefinedEntity& predefined : kPredefinedEntities) {
    const std::string name(predefined.name, std::strlen(predefined.name) - 1);
    if (CompareText(entity, name) == 0) return std::string(1, predefined.replacement);
  }
  if (!entity.empty() && entity[0] == '#') {
    uint32_t code = 0;
    if (entity.size() > 1 && (entity[1] == 'x' || entity[1] == 'X')) {
      for (size_t i = 2; i < entity.size() && HexToInt(entity[i]) >= 0; ++i) {
        code = code * 16 + static_cast<uint32_t>(HexToInt(entity[i]));
      }
      return referencedByte(code);
    }
    if (entity.size() > 1 && IsNumberChar(entity[1])) {
      for (size_t i = 1; i < entity.size() && IsNumberChar(entity[i]); ++i) {
        code = code * 10 + static_cast<uint32_t>(entity[i] - '0');
      }
      return referencedByte(code);
    }
    setLastError(kIllegalEscape, false);
    return "&";
  }
  setLastError(kDtdEntities, true);
  return entity;
}

// ---- Names and white space

void XmlDocument::buildNameCharacterTable() {
  for (int c = 0; c < 128; ++c) {
    nameCharacters_[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':' || c == '_';
  }
}

// Bytes from 128 up are outside the table and are no name characters. The cast comes first because
// a negative char would index before the array.
bool XmlDocument::isNameChar(char c) const {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 128 && nameCharacters_[byte];
}

// The zero byte is no name character, so the count stops at the end of the text.
int XmlDocument::findNextTokenLength() const {
  int length = 0;
  while (isNameChar(position_[length])) ++length;
  return length;
}

void XmlDocument::skipNextWhiteSpace() {
  for (;;) {
    const auto c = static_cast<unsigned char>(*position_);
    if (c == 0) {
      outOfData_ = true;
      return;
    }
    // Control characters and all bytes from 0x80 up are skipped like blanks, which also takes a
    // UTF-8 byte order mark off the start.
    if (c <= 0x20 || c >= 0x80) {
      ++position_;
      continue;
    }
    const char* close = nullptr;
    if (startsWith(position_, "<?")) {
      close = std::strstr(position_ + 2, "?>");
    } else if (startsWith(position_, "<!--")) {
      // The search starts behind the opening mark, so the dashes of "<!-->" cannot serve as the
      // closing ones too.
      close = std::strstr(position_ + 4, "-->");
    } else {
      return;
    }
    if (close == nullptr) {
      outOfData_ = true;
      position_ = endOf(position_);
      return;
    }
    // position_ still points at the opening mark here; its second character tells "?>", two bytes
    // long, from "-->", three.
    position_ = close + (position_[1] == '?' ? 2 : 3);
  }
}

// ---- The document

XmlElement* XmlDocument::getDocumentElement(bool onlyReadOuterElement) {
  std::string fileText;
  // The file is read only while text_ is empty. A full parse keeps its content in text_, so the
  // next call does not read the file again; a parse of the outer element alone uses a local copy
  // and leaves text_ empty.
  const bool fromFile = text_.empty() && !fileName_.empty();
  if (fromFile) {
    fileText = readStringFromFile(fileName_);
    if (!onlyReadOuterElement) text_ = fileText;
  }
  const std::string& source = fromFile && onlyReadOuterElement ? fileText : text_;

  position_ = source.c_str();
  lastError_.clear();
  docType_.clear();
  outOfData_ = false;
  errorOccurred_ = false;
  nesting_ = 0;
  buildNameCharacterTable();

  XmlElement* root = nullptr;
  if (source.empty()) {
    setLastError("not enough input", false);
  } else {
    skipHeader();
    if (position_ == nullptr) {
      setLastError("incorrect xml header", false);
    } else {
      root = readNextElement(!onlyReadOuterElement);
    }
  }
  if (errorOccurred_) {
    // Frees whatever part of the tree was built. Errors noted with carryOn do not come here and
    // leave the root to the caller.
    delete root;
    root = nullptr;
  }
  // The position never outlives the text it points into.
  if (errorOccurred_ || &source != &text_) position_ = nullptr;
  return root;
}

void XmlDocument::skipHeader() {
  if (const char* declaration = std::strstr(position_, "<?xml")) {
    const char* close = std::strstr(declaration + 5, "?>");
    if (close == nullptr) {
      // A null position tells getDocumentElement that the declaration is not closed.
      position_ = nullptr;
      return;
    }
    position_ = close + 2;
  }
  skipNextWhiteSpace();
  const char* docType = std::strstr(position_, "<!DOCTYPE");
  if (docType == nullptr) return;
  position_ = docType + std::strlen("<!DOCTYPE");
  const char* start = position_;
  // The "<" of "<!DOCTYPE" counts as the first level. In "<!DOCTYPE a [<!ELEMENT b ANY>]>" the
  // depth goes 1, 2, 1, 0, so only the last ">" ends the loop, and docType_ becomes "a [<!ELEMENT
  // b ANY>]".
  int depth = 1;
  while (depth > 0) {
    const char c = *position_;
    if (c == '\0') {
      outOfData_ = true;
      break;
    }
    if (c == '<') ++depth;
    if (c == '>') --depth;
    ++position_;
  }
  const char* end = depth == 0 ? position_ - 1 : position_;
  docType_ = Trim(std::string(start, static_cast<size_t>(end - start)));
}

// ---- Elements

XmlElement* XmlDocument::readNextElement(bool withChildren) {
  skipNextWhiteSpace();
  if (outOfData_) return nullptr;
  const char* open = std::strchr(position_, '<');
  if (open == nullptr) {
    position_ = endOf(position_);
    return nullptr;
  }
  position_ = open + 1;
  // Each level of nesting is a pair of recursive calls, so this limit bounds the stack. It is
  // checked before the element is allocated.
  if (nesting_ >= kMaxNesting) {
    setLastError("elements nested too deeply", false);
    return nullptr;
  }

  int nameLength = findNextTokenLength();
  if (nameLength == 0) {
    // A second try after white space accepts "< a>" as the tag a.
    skipNextWhiteSpace();
    nameLength = findNextTokenLength();
    if (nameLength == 0) {
      setLastError("tag name missing", false);
      return nullptr;
    }
  }
  auto element = std::make_unique<XmlElement>(position_, nameLength);
  position_ += nameLength;

  for (;;) {
    skipNextWhiteSpace();
    const char c = *position_;
    if (c == '>') {
      ++position_;
      skipNextWhiteSpace();
      // Without children, reading stops right behind the opening tag, and the rest of the document
      // is neither read nor checked.
      if (withChildren) {
        ++nesting_;
        readChildElements(*element);
        --nesting_;
      }
      return element.release();
    }
    if (c == '/' && position_[1] == '>') {
      position_ += 2;
      return element.release();
    }
    if (!isNameChar(c)) {
      // The zero byte lands here too; running out of text is left to outOfData_ and gets no
      // message of its own.
      if (!outOfData_) {
        setLastError("illegal character found in " + element->getTagName() + ": '" + c + "'",
                     false);
      }
      return element.release();
    }

    const int length = findNextTokenLength();
    std::string name(position_, static_cast<size_t>(length));
    position_ += length;
    skipNextWhiteSpace();
    if (*position_ == '\0') {
      outOfData_ = true;
      return element.release();
    }
    if (*position_ != '=') return element.release();
    ++position_;
    skipNextWhiteSpace();
    if (*position_ != '"' && *position_ != '\'') return element.release();
    std::string value = readQuotedValue();
    // Attributes keep the order of the text, and a repeated name is added again.
    element->attributes_.push_back({std::move(name), std::move(value)});
  }
}

std::string XmlDocument::readQuotedValue() {
  // The opening quote is remembered because only the same one closes the value; the other kind is
  // ordinary text inside it.
  const char quote[2] = {*position_++, '\0'};
  std::string value;
  for (;;) {
    const size_t run = std::strcspn(position_, quote[0] == '"' ? "\"&" : "'&");
    value.append(position_, run);
    position_ += run;
    const char c = *position_;
    if (c == '\0') {
      setLastError("unmatched quotes", false);
      outOfData_ = true;
      return value;
    }
    ++position_;
    if (c == quote[0]) return value;
    // What an entity gives is appended without being scanned again, so "&quot;" cannot close the
    // value. "a&lt;b" is gathered as a, then <, then b.
    value += readEntity();
  }
}

void XmlDocument::readChildElements(XmlElement& element) {
  // Each new node goes in after this one, which keeps the children in the order of the text.
  XmlElement* last = element.lastChild();
  for (;;) {
    skipNextWhiteSpace();
    if (outOfData_) {
      setLastError(kUnmatchedTags, false);
      return;
    }
    if (*position_ == '<') {
      // Must come before readNextElement, which would stop at the "!" with a missing tag name. The
      // content is taken as it stands, with entities not replaced and blanks not trimmed.
      if (startsWith(position_, "<![CDATA[")) {
        const char* start = position_ + std::strlen("<![CDATA[");
        const char* close = std::strstr(start, "]]>");
        const char* end = close != nullptr ? close : endOf(start);
        last = element.appendAfter(last, XmlElement::createTextElement(
                                             std::string(start, static_cast<size_t>(end - start))));
        if (close == nullptr) {
          setLastError("unterminated CDATA section", false);
          outOfData_ = true;
          position_ = end;
          return;
        }
        position_ = close + 3;
        continue;
      }
      if (position_[1] == '/') {
        // The closing tag's name is not compared with the element's.
        const char* close = std::strchr(position_, '>');
        if (close == nullptr) {
          // If this element has a parent, the parent's loop sees outOfData_ next and reports the
          // unmatched tags.
          outOfData_ = true;
          position_ = endOf(position_);
        } else {
          position_ = close + 1;
        }
        return;
      }
      XmlElement* child = readNextElement(true);
      // The position is at a "<" here, so null means that a fatal error has already been recorded.
      if (child == nullptr) return;
      last = element.appendAfter(last, child);
      continue;
    }

    // The text element is placed before its content is known, so markup that comes out of an
    // entity follows it. A comment splits text: "a<!-- x -->b" gives two text elements, a and b.
    XmlElement* text = new XmlElement();
    last = element.appendAfter(last, text);
    std::string gathered;
    for (;;) {
      const size_t run = std::strcspn(position_, "<&");
      gathered.append(position_, run);
      position_ += run;
      const char c = *position_;
      if (c == '\0') {
        setLastError(kUnmatchedTags, false);
        outOfData_ = true;
        return;
      }
      if (c == '<') break;
      ++position_;
      const std::string replacement = readEntity();
      // "&lt;" gives a single "<" and stays text. Only a longer replacement is parsed as elements:
      // "&<b/>;" gives "<b/>" and so an empty element b.
      if (replacement.size() > 1 && replacement[0] == '<') {
        last = readMarkupOf(replacement, element, last);
      } else {
        gathered += replacement;
      }
    }
    const std::string trimmed = Trim(gathered);
    // Text that is blank after trimming, such as that from "&#32;" alone, leaves its element in
    // the tree without a text.
    if (!trimmed.empty()) text->setText(trimmed);
  }
}

XmlElement* XmlDocument::readMarkupOf(const std::string& replacement, XmlElement& element,
                                      XmlElement* last) {
  const char* resume = position_;
  const bool outOfDataBefore = outOfData_;
  position_ = replacement.c_str();
  // The loop below ends by running off the replacement, which sets outOfData_. Both position and
  // flag are put back afterwards, or the outer document would seem to have ended.
  outOfData_ = false;
  while (XmlElement* child = readNextElement(true)) last = element.appendAfter(last, child);
  position_ = resume;
  outOfData_ = outOfDataBefore;
  return last;
}

// ---- Entities

std::string XmlDocument::readEntity() {
  for (const PredefinedEntity& predefined : kPredefinedEntities) {
    if (startsWithIgnoringCase(position_, predefined.name)) {
      position_ += std::strlen(predefined.name);
      return std::string(1, predefined.replacement);
    }
  }
  if (*position_ == '#') {
    if (position_[1] == 'x' || position_[1] == 'X') {
      position_ += 2;
      return readHexReference();
    }
    if (IsNumberChar(position_[1])) {
      position_ += 1;
      return readDecimalReference();
    }
    setLastError(kIllegalEscape, true);
    // Nothing was consumed, so the "#" and what follows are read on as ordinary text behind this
    // "&".
    return "&";
  }
  const char* semicolon = std::strchr(position_, ';');
  if (semicolon == nullptr) {
    outOfData_ = true;
    return "&";
  }
  std::string name(position_, static_cast<size_t>(semicolon - position_));
  position_ = semicolon + 1;
  setLastError(kDtdEntities, true);
  return name;
}

// A text ends at a zero byte everywhere it goes, so a reference to one would
// cut off what follows it: it gives nothing.
std::string XmlDocument::referencedByte(uint32_t code) {
  // Only the low byte counts: "&#x141;" gives 0x41, an "A", while "&#256;" has a low byte of zero
  // and gives nothing.
  const auto byte = static_cast<char>(code & 0xFF);
  if (byte == '\0') {
    setLastError(kIllegalEscape, true);
    return std::string();
  }
  return std::string(1, byte);
}

std::string XmlDocument::readHexReference() {
  uint32_t code = 0;
  for (int digits = 0;; ++digits) {
    const char c = *position_;
    if (c == ';') {
      ++position_;
      break;
    }
    const int value = HexToInt(c);
    // The ";" is tested first, so eight digits and a semicolon pass and a ninth digit is refused.
    // Eight digits just fill the 32 bits of code. After an error the digits read so far still
    // count.
    if (value < 0 || digits == kMaxHexDigits) {
      // The offending byte goes with the reference; the end of the text
      // stays where it is.
      if (c != '\0') ++position_;
      setLastError(kIllegalEscape, true);
      break;
    }
    code = code * 16 + static_cast<uint32_t>(value);
    ++position_;
  }
  return referencedByte(code);
}

std::string XmlDocument::readDecimalReference() {
  // Only the first byte was seen to be a digit; the others count as digits
  // whatever they are.
  uint32_t code = 0;
  for (int count = 0;; ++count) {
    const char c = *position_;
    if (c == ';') {
      ++position_;
      break;
    }
    if (c == '\0') {
      outOfData_ = true;
      break;
    }
    ++position_;
    // Twelve bytes are taken into the number; a thirteenth is consumed and ends the reference.
    if (count == kMaxDecimalBytes) {
      setLastError(kIllegalEscape, true);
      break;
    }
    // For "65;" the code goes 54 - 48 = 6, then 60 + 53 - 48 = 65, an "A". The arithmetic is
    // unsigned, so long numbers and bytes below "0" wrap around in a defined way.
    code = code * 10 + static_cast<uint32_t>(static_cast<unsigned char>(c)) - 48u;
  }
  return referencedByte(code);
}
