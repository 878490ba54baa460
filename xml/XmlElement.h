// XmlElement, a tree of XML elements with attributes and text, as the
// XML reader (xml/XmlDocument.h) builds it and the XML writer
// (xml/XmlWriter.h) writes it. A text element is an element with an empty
// tag name whose text is its attribute "text"; text between tags becomes
// text elements among the children, in document order. On top of the tree
// sit the program's own conventions: number tags (a child with an
// attribute "num"), string tags (a child holding one text element) and
// string lists.
//
// Names: tag names and attribute names are compared without regard to
// ASCII case (CompareText), so "Key", "key" and "KEY" are one name;
// attribute values are compared as each operation says.
//
// Ownership: an element owns its children and its attributes; deleting it
// deletes the whole subtree. An element passed to addChildElement,
// insertChildElement or replaceChildElement becomes this element's and
// must not belong to another tree (nor be this element or one of its
// ancestors). removeChildElement without delete hands the child back to the
// caller. Copies (construction and assignment) are deep.
//
// Threads: none; a tree is used by one thread at a time.
//
// Errors: nothing here throws except when memory runs out. Indexes out of
// range give null or an empty text, null element arguments are ignored, and
// the typed getters fall back to their defaults as each one says.
#pragma once

#include <string>
#include <vector>

class TStringList;
class YOutputStream;

class XmlElement {
 public:
  struct XmlAttributeNode {
    std::string name;
    std::string value;
  };

  // A text element (empty tag name).
  XmlElement();
  explicit XmlElement(const std::string& tagName);
  // The tag name from the first length characters.
  XmlElement(const char* tagName, int length);
  XmlElement(const XmlElement& other);
  // Deletes this element's own attributes and children first.
  XmlElement& operator=(const XmlElement& other);
  ~XmlElement();

  // A new text element holding the text; the caller owns it.
  static XmlElement* createTextElement(const std::string& text);

  // ---- Tree

  const std::string& getTagName() const { return tagName_; }
  // The following sibling; null at the end.
  XmlElement* getNextElement() const { return nextElement_; }
  int getNumChildElements() const;
  int getNumAttributes() const { return static_cast<int>(attributes_.size()); }
  // The child at the 0-based index (a negative index gives the first
  // child); null beyond the last child.
  XmlElement* getChildElement(int index) const;
  bool hasChildElements() const { return firstChild_ != nullptr; }
  bool isTextElement() const { return tagName_.empty(); }
  bool hasTagName(const std::string& name) const;
  // The first child with that tag; null when none.
  XmlElement* getChildByName(const std::string& name) const;
  // The next sibling after this element with that tag; null when none.
  XmlElement* getNextElementWithTagName(const std::string& name) const;

  // Appends the element as the last child (a child already there moves to
  // the end).
  void addChildElement(XmlElement* element);
  // Unlinks the element first when it already is a child; then index 0 puts
  // it first, a negative index last, any other index after the child at
  // index - 1 (at the end when there are fewer children).
  void insertChildElement(XmlElement* element, int index);
  // Unlinks the element when it is a child, and deletes it when asked.
  void removeChildElement(XmlElement* element, bool deleteIt);
  // Puts the replacement in current's place and deletes current. True when
  // current is a child (also when both are the same element); false when the
  // replacement is null or current is not a child.
  bool replaceChildElement(XmlElement* current, XmlElement* replacement);
  bool containsChildElement(const XmlElement* element) const;
  // The element in this subtree whose child the element is; null when it
  // is this element, null, or not found.
  XmlElement* findParentElementOf(const XmlElement* element) const;
  // A new array (the caller frees it with delete[]) of count pointers: the
  // children in order, null where count exceeds them.
  XmlElement** getChildElementsAsArray(int count) const;
  // Relinks the children in the array's order. The array must hold every
  // child exactly once; otherwise nothing changes.
  void reorderChildElements(XmlElement* const* elements, int count);
  void deleteAllChildElements();
  void deleteAllChildElementsWithTagName(const std::string& name);
  void deleteAllTextElements();
  // True for the same object. False for null or a different tag (with
  // case). Attributes: with ignoreAttributeOrder every attribute must be
  // found in the other by name (without case) with the same value (with
  // case), and the counts must agree; without it the two lists must match
  // pair by pair, names and values with case. Then the children must be
  // equivalent pair by pair, with the same count.
  bool isEquivalentTo(const XmlElement* other, bool ignoreAttributeOrder) const;

  // ---- Attributes and texts

  // Replaces the value of the attribute of that name, or appends a new one.
  void setAttribute(const std::string& name, const std::string& value);
  // A null string sets an empty value.
  void setAttribute(const std::string& name, const char* value);
  // Decimal.
  void setAttribute(const std::string& name, int value);
  // "%.9g".
  void setAttribute(const std::string& name, double value);
  // "Y" for non-zero, "N" for 0.
  void setBoolAttribute(const std::string& name, int value);
  // Removes the first attribute of that name.
  void removeAttribute(const std::string& name);
  void removeAllAttributes() { attributes_.clear(); }
  bool hasAttribute(const std::string& name) const;
  // Of the attribute at the 0-based index; empty when out of range.
  std::string getAttributeName(int index) const;
  std::string getAttributeValue(int index) const;
  // The value when present, else the default (null: an empty text).
  std::string getStringAttribute(const std::string& name, const char* defaultValue) const;
  std::string getStringAttribute(const std::string& name, const std::string& defaultValue) const;
  // The default when absent; else the value when the whole value is one
  // number (decimal with optional sign, or hexadecimal after "$" or "0x"),
  // else 0.
  int getIntAttribute(const std::string& name, int defaultValue) const;
  // The default when absent; else the value read as a C double (0 when it
  // is not a number).
  double getDoubleAttribute(const std::string& name, double defaultValue) const;
  // The default when absent; else true when the first byte above a blank is
  // "1", "T", "t", "Y" or "y", false otherwise (also for blanks only).
  bool getBoolAttribute(const std::string& name, int defaultValue) const;
  // False when absent; else whether the value equals the given one.
  bool compareAttribute(const std::string& name, const std::string& value, bool ignoreCase) const;

  // On a text element sets its text; on any other element does nothing.
  void setText(const std::string& text);
  // The "text" attribute; empty when absent.
  std::string getText() const;
  void addTextElement(const std::string& text);
  // The texts of the direct text children, joined in order.
  std::string getAllSubText() const;
  // getAllSubText of the first child with that tag, else the default.
  std::string getChildElementAllSubText(const std::string& tag,
                                        const std::string& defaultValue) const;

  // ---- Tagged values

  // Appends a child with that tag and the attribute "num": decimal, or with
  // hex "0x" and upper-case digits without leading zeros (eight for a
  // negative value).
  void addNumberTag(const std::string& tag, int value, bool hex);
  // The trimmed "num" of the first child with that tag, when it is one
  // number from its first to its last byte; false otherwise (value then
  // unchanged).
  bool readNumberTag(const std::string& tag, int& value) const;
  int readNumberTagDef(const std::string& tag, int defaultValue) const;
  // Appends a child with that tag holding one text element with the text;
  // an empty text adds nothing.
  void addStringTag(const std::string& tag, const std::string& text);
  // getAllSubText of the first child with that tag; false when none.
  bool readStringTag(const std::string& tag, std::string& text) const;
  std::string readStringTagDef(const std::string& tag, const std::string& defaultValue) const;
  // Appends a child with that tag and inside it a string tag with the item
  // tag for each line (so empty lines are left out).
  void addStringList(const std::string& tag, const std::string& itemTag, const TStringList& list);
  // Clears the list, then adds getAllSubText of each child with the item
  // tag of the first child with that tag. The number of lines added, or -1
  // when there is no such child.
  int readStringList(const std::string& tag, const std::string& itemTag, TStringList& list) const;

  // ---- Writing (xml/XmlWriter.cpp)

  // Writes the element with its attributes and descendants. An indentation
  // of 0 or more writes one element per line ("\r\n"), indented by one
  // blank per nesting level from that many blanks; -1 writes all on one
  // line. Write failures of the stream are not looked at.
  void writeElementAsText(YOutputStream& out, int indentation) const;
  // The document as a text: optionally the XML declaration naming the
  // encoding, the DOCTYPE text when not empty (written as given), then the
  // element, all on one line or indented.
  std::string createDocument(const std::string& docType, bool allOnOneLine, bool includeXmlHeader,
                             const std::string& encoding) const;
  // Writes the document, indented and with the XML declaration, to the
  // file in one step through the atomic writer (base/AtomicFile.h): the
  // old file stays as it was unless the whole new one is in place. False,
  // touching nothing, when the file exists and is read-only, and when any
  // step fails; the cause (the file name and the system's error text, for
  // example "No space left on device") then in error when given.
  bool writeToFile(const std::string& fileName, const std::string& docType,
                   const std::string& encoding, std::string* error = nullptr) const;

 private:
  friend class XmlDocument;

  const XmlAttributeNode* findAttribute(const std::string& name) const;
  XmlElement* lastChild() const;
  // Appends after last (a child of this element, or null for an empty
  // list) and returns the element, the new last child.
  XmlElement* appendAfter(XmlElement* last, XmlElement* element);
  // Unlinks the child; false when it is not a child.
  bool unlinkChild(const XmlElement* element);
  void copyFrom(const XmlElement& other);

  std::string tagName_;
  XmlElement* firstChild_ = nullptr;   // owned, with its siblings
  XmlElement* nextElement_ = nullptr;  // owned by the parent's list
  std::vector<XmlAttributeNode> attributes_;
};
