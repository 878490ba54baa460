/*
 * Turns an XmlElement tree into XML text, delivered as a string or as a file. Both routes prepare
 * a prologue and then run writeElementAsText, which recurses through the child elements and sends
 * texts and attribute values through escapeIllegalXmlChars. The indentation argument carries the
 * layout down the tree: zero or more means indented lines, a negative value means no added blanks
 * or line ends.
 */
#include "xml/XmlWriter.h"

#include <cstring>
#include <exception>

#include "base/AtomicFile.h"
#include "base/FileUtils.h"
#include "base/UString.h"
#include "base/YOutputStream.h"
#include "xml/XmlElement.h"

namespace {

const char kLineEnd[] = "\r\n";
const char kPlainPunctuation[] = " .,;:-()_+=?!'#@[]/\\*%~{}";

// An attribute that starts after this many characters of names and values
// goes on a line of its own.
constexpr int kWrapColumn = 60;

// Sizes of the memory stream a document is built in.
constexpr int kDocumentInitialSize = 2048;
constexpr int kDocumentGrowthStep = 4096;

// The c > 0 test matters because strchr also finds the terminating zero, which would make a zero
// character plain. The c < 128 test keeps the cast to char from changing the value.
bool isPlain(wchar_t c) {
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
         (c > 0 && c < 128 && std::strchr(kPlainPunctuation, static_cast<char>(c)) != nullptr);
}

// A negative count writes nothing, so the one-line layout can pass its -1 straight in.
void writeBlanks(YOutputStream& out, int count) {
  if (count > 0) out.writeString(std::string(static_cast<size_t>(count), ' '));
}

// Collects a file's document in memory; running out of memory throws
// instead of leaving bytes out, so a document is written whole or not at
// all.
class DocumentText : public YOutputStream {
 public:
  bool write(const void* bytes, int count) override {
    // An empty write succeeds even with a null pointer, so this test has to come before the null
    // check.
    if (count == 0) return true;
    if (count < 0 || bytes == nullptr) return false;
    text.append(static_cast<const char*>(bytes), static_cast<size_t>(count));
    return true;
  }
  std::string text;
};

std::string xmlDeclaration(const std::string& encoding) {
  return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>";
}

}  // namespace

void escapeIllegalXmlChars(YOutputStream& out, const std::string& text, bool changeNewLines) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const wchar_t c : WStringFrom(text)) {
    if (isPlain(c)) {
      escaped += static_cast<char>(c);
    } else if ((c == L'\n' || c == L'\r') && !changeNewLines) {
      escaped += static_cast<char>(c);
    } else if (c == L'"') {
      escaped += "&quot;";
    } else if (c == L'&') {
      escaped += "&amp;";
    } else if (c == L'<') {
      escaped += "&lt;";
    } else if (c == L'>') {
      escaped += "&gt;";
    } else {
      // With changeNewLines set, a line feed ends up here as &#10;, because an XML parser would
      // turn a raw one inside an attribute value into a space.
      escaped += "&#" + UString::FromInt(static_cast<int>(c)) + ";";
    }
  }
  out.writeString(escaped);
}

void XmlElement::writeElementAsText(YOutputStream& out, int indentation) const {
  const bool indented = indentation >= 0;
  writeBlanks(out, indentation);
  if (isTextElement()) {
    if (indented) writeBlanks(out, indentation + 1);
    escapeIllegalXmlChars(out, getText(), false);
    return;
  }

  out.writeString("<" + tagName_);
  int lineLength = 0;
  for (const XmlAttributeNode& attribute : attributes_) {
    if (lineLength > kWrapColumn && indented) {
      out.writeString(kLineEnd);
      // Aligns with the first attribute, since each attribute writes its own leading blank: at
      // indentation 2 with tag "item", 2 + 1 + 4 = 7 blanks precede it.
      writeBlanks(out, indentation + 1 + static_cast<int>(tagName_.size()));
      lineLength = 0;
    }
    out.writeString(" " + attribute.name + "=\"");
    escapeIllegalXmlChars(out, attribute.value, true);
    out.writeString("\"");
    // The 4 covers the blank, the equals sign and two quotes, so id="7" adds 2 + 1 + 4 = 7.
    // Lengths are taken before escaping, and the tag name is not counted.
    lineLength += static_cast<int>(attribute.name.size() + attribute.value.size()) + 4;
  }

  const std::string closingTag = "</" + tagName_ + (indented ? ">\r\n" : ">");
  if (firstChild_ == nullptr) {
    out.writeString(indented ? "/>\r\n" : "/>");
    return;
  }
  // A lone text stays between its tags, so indenting adds no white space to it.
  if (firstChild_->nextElement_ == nullptr && firstChild_->isTextElement()) {
    out.writeString(">");
    escapeIllegalXmlChars(out, firstChild_->getText(), false);
    out.writeString(closingTag);
    return;
  }

  out.writeString(indented ? ">\r\n" : ">");
  bool previousWasText = false;
  for (const XmlElement* child = firstChild_; child != nullptr; child = child->nextElement_) {
    if (child->isTextElement()) {
      if (indented && !previousWasText) writeBlanks(out, indentation + 1);
      escapeIllegalXmlChars(out, child->getText(), false);
      previousWasText = true;
    } else {
      // Ends the line of the text run, because the child element starts by writing its own
      // indentation.
      if (indented && previousWasText) out.writeString(kLineEnd);
      // The one-line mode must be passed on as -1; adding 1 to it would give 0 and switch
      // indenting on for the children.
      child->writeElementAsText(out, indented ? indentation + 1 : -1);
      previousWasText = false;
    }
  }
  if (indented) {
    if (previousWasText) out.writeString(kLineEnd);
    writeBlanks(out, indentation);
  }
  out.writeString(closingTag);
}

std::string XmlElement::createDocument(const std::string& docType, bool allOnOneLine,
                                       bool includeXmlHeader, const std::string& encoding) const {
  std::string document;
  document.reserve(1024);
  if (includeXmlHeader) {
    document += xmlDeclaration(encoding) + " ";
    if (!allOnOneLine) document += "\r\n\r\n";
  }
  if (!docType.empty()) document += docType + (allOnOneLine ? " " : kLineEnd);
  YMemOutputStream body(kDocumentInitialSize, kDocumentGrowthStep);
  writeElementAsText(body, allOnOneLine ? -1 : 0);
  return document + body.GetText();
}

bool XmlElement::writeToFile(const std::string& fileName, const std::string& docType,
                             const std::string& encoding, std::string* error) const {
  const auto fail = [&](const std::string& cause) {
    if (error != nullptr) *error = "cannot write " + fileName + ": " + cause;
    return false;
  };
  if (FileExists(fileName) && FileIsReadOnly(fileName)) return fail("the file is read-only");
  try {
    DocumentText document;
    document.writeLine(xmlDeclaration(encoding));
    document.writeLine();
    if (!docType.empty()) document.writeLine(docType);
    writeElementAsText(document, 0);
    // The text is complete before the file is touched, so an exception while building it leaves
    // the file as it was.
    return WriteFileAtomically(fileName, document.text, error);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}
