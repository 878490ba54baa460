/*
 * Keeps each element's children as a singly linked list: firstChild_ heads it and each child's
 * nextElement_ leads to the next. Structural edits go through a few link helpers, so adding or
 * moving a child first unlinks it and then finds its new place. Lookups by tag or attribute scan
 * from the front and take the first match without regard to case. The tagged-value methods build
 * on these: writers create a child, fill it and attach it, and readers find that child and decode
 * its attribute or text. No element stores its parent, so finding one means searching down from an
 * ancestor.
 */
#include "xml/XmlElement.h"

#include <cstdio>
#include <set>

#include "base/TStringList.h"
#include "base/UString.h"

namespace {

// Text lives in an ordinary attribute, so the attribute methods see it and copies and comparisons
// cover it without special handling.
const char kTextAttribute[] = "text";
const char kNumberAttribute[] = "num";

bool sameName(const std::string& first, const std::string& second) {
  return CompareText(first, second) == 0;
}

}  // namespace

// ---- Construction and copies

XmlElement::XmlElement() = default;

XmlElement::XmlElement(const std::string& tagName) : tagName_(tagName) {}

// The characters need no terminating null, as the length alone bounds them. A null pointer or a
// length of 0 or less leaves the name empty, which makes this a text element.
XmlElement::XmlElement(const char* tagName, int length) {
  if (tagName != nullptr && length > 0) tagName_.assign(tagName, static_cast<size_t>(length));
}

XmlElement::XmlElement(const XmlElement& other) { copyFrom(other); }

// The self check matters because the children are deleted before the other element is read.
// nextElement_ is left alone, so an assigned element keeps its place among its own siblings.
XmlElement& XmlElement::operator=(const XmlElement& other) {
  if (this == &other) return *this;
  attributes_.clear();
  deleteAllChildElements();
  copyFrom(other);
  return *this;
}

XmlElement::~XmlElement() { deleteAllChildElements(); }

// Expects an element without children, since the first append overwrites firstChild_ without
// freeing anything. The recursion runs through the copy constructor, one level per nesting depth.
// The source's nextElement_ is not copied, so a copy starts outside any list.
void XmlElement::copyFrom(const XmlElement& other) {
  tagName_ = other.tagName_;
  attributes_ = other.attributes_;
  XmlElement* last = nullptr;
  for (const XmlElement* child = other.firstChild_; child != nullptr; child = child->nextElement_) {
    // Carrying the last child along keeps the copy linear; going through addChildElement would
    // walk the growing list for each child.
    last = appendAfter(last, new XmlElement(*child));
  }
}

XmlElement* XmlElement::createTextElement(const std::string& text) {
  XmlElement* element = new XmlElement();
  element->setText(text);
  return element;
}

// ---- Tree

int XmlElement::getNumChildElements() const {
  int count = 0;
  for (const XmlElement* child = firstChild_; child != nullptr; child = child->nextElement_)
    ++count;
  return count;
}

// Walks from the first child on every call, so a loop over all children is cheaper with
// getNextElement than with rising indexes.
XmlElement* XmlElement::getChildElement(int index) const {
  XmlElement* child = firstChild_;
  for (int i = 0; i < index && child != nullptr; ++i) child = child->nextElement_;
  return child;
}

bool XmlElement::hasTagName(const std::string& name) const { return sameName(tagName_, name); }

XmlElement* XmlElement::getChildByName(const std::string& name) const {
  for (XmlElement* child = firstChild_; child != nullptr; child = child->nextElement_) {
    if (child->hasTagName(name)) return child;
  }
  return nullptr;
}

XmlElement* XmlElement::getNextElementWithTagName(const std::string& name) const {
  for (XmlElement* sibling = nextElement_; sibling != nullptr; sibling = sibling->nextElement_) {
    if (sibling->hasTagName(name)) return sibling;
  }
  return nullptr;
}

XmlElement* XmlElement::lastChild() const {
  XmlElement* child = firstChild_;
  while (child != nullptr && child->nextElement_ != nullptr) child = child->nextElement_;
  return child;
}

// Overwrites the element's nextElement_ and whatever followed last, so callers must have unlinked
// the element or, as in reorderChildElements, be relinking the whole list.
XmlElement* XmlElement::appendAfter(XmlElement* last, XmlElement* element) {
  element->nextElement_ = nullptr;
  if (last == nullptr) {
    firstChild_ = element;
  } else {
    last->nextElement_ = element;
  }
  return element;
}

// Compares addresses only and does not read through the pointer it is given. Deletes nothing:
// after true, the caller must relink or delete the child.
bool XmlElement::unlinkChild(const XmlElement* element) {
  XmlElement* previous = nullptr;
  for (XmlElement* child = firstChild_; child != nullptr; child = child->nextElement_) {
    if (child == element) {
      if (previous == nullptr) {
        firstChild_ = child->nextElement_;
      } else {
        previous->nextElement_ = child->nextElement_;
      }
      // Without this the detached child would still point at its former siblings.
      child->nextElement_ = nullptr;
      return true;
    }
    previous = child;
  }
  return false;
}

void XmlElement::addChildElement(XmlElement* element) {
  if (element == nullptr || element == this) return;
  // A child added again moves to the end instead of closing a loop.
  unlinkChild(element);
  // lastChild must run after the unlink; before it, the result could be the element itself, which
  // would then be linked to itself.
  appendAfter(lastChild(), element);
}

// The index counts positions after the unlinking. With children A, B, C, moving A to index 2 first
// leaves B, C and then places A after C, giving B, C, A.
void XmlElement::insertChildElement(XmlElement* element, int index) {
  if (element == nullptr || element == this) return;
  unlinkChild(element);
  if (index == 0 || firstChild_ == nullptr) {
    element->nextElement_ = firstChild_;
    firstChild_ = element;
    return;
  }
  if (index < 0) {
    appendAfter(lastChild(), element);
    return;
  }
  XmlElement* before = firstChild_;
  // Starts at 1 because before already is child 0. For index 2 it advances once and stops at child
  // 1; a too large index stops at the last child.
  for (int i = 1; i < index && before->nextElement_ != nullptr; ++i) before = before->nextElement_;
  element->nextElement_ = before->nextElement_;
  before->nextElement_ = element;
}

void XmlElement::removeChildElement(XmlElement* element, bool deleteIt) {
  if (element == nullptr || !unlinkChild(element)) return;
  if (deleteIt) delete element;
}

bool XmlElement::replaceChildElement(XmlElement* current, XmlElement* replacement) {
  if (replacement == nullptr || current == nullptr) return false;
  // Checked before anything is changed, and it guarantees that the search for current below ends
  // before the list does.
  if (!containsChildElement(current)) return false;
  if (current == replacement) return true;
  // A replacement that already is a child moves here.
  unlinkChild(replacement);
  // The predecessor is searched only after the replacement is unlinked. If the replacement stood
  // right before current, an earlier search would return it as its own predecessor and link it to
  // itself.
  XmlElement* previous = nullptr;
  for (XmlElement* child = firstChild_; child != current; child = child->nextElement_) {
    previous = child;
  }
  replacement->nextElement_ = current->nextElement_;
  if (previous == nullptr) {
    firstChild_ = replacement;
  } else {
    previous->nextElement_ = replacement;
  }
  // Both links around current are already moved over, so deleting it frees its own subtree and
  // leaves the siblings alone.
  current->nextElement_ = nullptr;
  delete current;
  return true;
}

bool XmlElement::containsChildElement(const XmlElement* element) const {
  if (element == nullptr) return false;
  for (const XmlElement* child = firstChild_; child != nullptr; child = child->nextElement_) {
    if (child == element) return true;
  }
  return false;
}

// Searches depth first: each child is compared, then its subtree is searched before the next
// sibling.
XmlElement* XmlElement::findParentElementOf(const XmlElement* element) const {
  if (element == nullptr || element == this) return nullptr;
  for (const XmlElement* child = firstChild_; child != nullptr; child = child->nextElement_) {
    if (child == element) return const_cast<XmlElement*>(this);
    if (XmlElement* parent = child->findParentElementOf(element)) return parent;
  }
  return nullptr;
}

XmlElement** XmlElement::getChildElementsAsArray(int count) const {
  if (count <= 0) return nullptr;
  // The trailing parentheses zero the array, which makes the entries beyond the last child null.
  XmlElement** elements = new XmlElement*[static_cast<size_t>(count)]();
  XmlElement* child = firstChild_;
  for (int i = 0; i < count && child != nullptr; ++i, child = child->nextElement_) {
    elements[i] = child;
  }
  return elements;
}

// An equal count, every entry a child and no entry twice together prove a permutation. For
// children A, B the array A, A passes the count but fails at the second insert. All checks finish
// before the first link changes.
void XmlElement::reorderChildElements(XmlElement* const* elements, int count) {
  if (elements == nullptr || count != getNumChildElements()) return;
  std::set<const XmlElement*> seen;
  for (int i = 0; i < count; ++i) {
    if (!containsChildElement(elements[i]) || !seen.insert(elements[i]).second) return;
  }
  XmlElement* last = nullptr;
  // The first append resets firstChild_, and each one clears its element's old link, so the last
  // element ends the list. The old chain is no longer needed, because the array holds every child.
  for (int i = 0; i < count; ++i) last = appendAfter(last, elements[i]);
}

void XmlElement::deleteAllChildElements() {
  XmlElement* child = firstChild_;
  firstChild_ = nullptr;
  // Siblings go one by one, so that a long list does not nest the
  // destructors.
  while (child != nullptr) {
    XmlElement* next = child->nextElement_;
    child->nextElement_ = nullptr;
    delete child;
    child = next;
  }
}

void XmlElement::deleteAllChildElementsWithTagName(const std::string& name) {
  XmlElement* child = firstChild_;
  while (child != nullptr) {
    // Fetched before the removal, which clears the child's link and frees it.
    XmlElement* next = child->nextElement_;
    if (child->hasTagName(name)) removeChildElement(child, true);
    child = next;
  }
}

void XmlElement::deleteAllTextElements() {
  XmlElement* child = firstChild_;
  while (child != nullptr) {
    XmlElement* next = child->nextElement_;
    if (child->isTextElement()) removeChildElement(child, true);
    child = next;
  }
}

// Children are always compared in order; ignoreAttributeOrder is passed down but affects
// attributes only.
bool XmlElement::isEquivalentTo(const XmlElement* other, bool ignoreAttributeOrder) const {
  if (other == this) return true;
  if (other == nullptr || tagName_ != other->tagName_) return false;
  if (attributes_.size() != other->attributes_.size()) return false;
  if (ignoreAttributeOrder) {
    for (const XmlAttributeNode& attribute : attributes_) {
      const XmlAttributeNode* match = other->findAttribute(attribute.name);
      if (match == nullptr || match->value != attribute.value) return false;
    }
  } else {
    for (size_t i = 0; i < attributes_.size(); ++i) {
      if (attributes_[i].name != other->attributes_[i].name ||
          attributes_[i].value != other->attributes_[i].value) {
        return false;
      }
    }
  }
  const XmlElement* mine = firstChild_;
  const XmlElement* theirs = other->firstChild_;
  for (; mine != nullptr && theirs != nullptr;
       mine = mine->nextElement_, theirs = theirs->nextElement_) {
    if (!mine->isEquivalentTo(theirs, ignoreAttributeOrder)) return false;
  }
  // The loop stops at the end of the shorter list, so both pointers are null only when the counts
  // agree.
  return mine == nullptr && theirs == nullptr;
}

// ---- Attributes and texts

const XmlElement::XmlAttributeNode* XmlElement::findAttribute(const std::string& name) const {
  for (const XmlAttributeNode& attribute : attributes_) {
    if (sameName(attribute.name, name)) return &attribute;
  }
  return nullptr;
}

// An existing attribute keeps its position and its first spelling: setting "KEY" after "Key"
// changes the value stored under "Key".
void XmlElement::setAttribute(const std::string& name, const std::string& value) {
  for (XmlAttributeNode& attribute : attributes_) {
    if (sameName(attribute.name, name)) {
      attribute.value = value;
      return;
    }
  }
  attributes_.push_back({name, value});
}

void XmlElement::setAttribute(const std::string& name, const char* value) {
  // The explicit std::string picks the string overload; a plain character pointer would call this
  // method again without end.
  setAttribute(name, std::string(value != nullptr ? value : ""));
}

void XmlElement::setAttribute(const std::string& name, int value) {
  setAttribute(name, UString::FromInt(value));
}

// Nine significant digits are kept, so 1.0 / 3 is stored as "0.333333333" and does not read back
// as exactly the same double.
void XmlElement::setAttribute(const std::string& name, double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.9g", value);
  setAttribute(name, std::string(text));
}

void XmlElement::setBoolAttribute(const std::string& name, int value) {
  setAttribute(name, std::string(value != 0 ? "Y" : "N"));
}

void XmlElement::removeAttribute(const std::string& name) {
  for (auto it = attributes_.begin(); it != attributes_.end(); ++it) {
    if (sameName(it->name, name)) {
      attributes_.erase(it);
      // Returns at once because erase invalidates the iterator.
      return;
    }
  }
}

bool XmlElement::hasAttribute(const std::string& name) const {
  return findAttribute(name) != nullptr;
}

std::string XmlElement::getAttributeName(int index) const {
  if (index < 0 || index >= getNumAttributes()) return std::string();
  return attributes_[static_cast<size_t>(index)].name;
}

std::string XmlElement::getAttributeValue(int index) const {
  if (index < 0 || index >= getNumAttributes()) return std::string();
  return attributes_[static_cast<size_t>(index)].value;
}

std::string XmlElement::getStringAttribute(const std::string& name,
                                           const char* defaultValue) const {
  if (const XmlAttributeNode* attribute = findAttribute(name)) return attribute->value;
  return defaultValue != nullptr ? defaultValue : "";
}

std::string XmlElement::getStringAttribute(const std::string& name,
                                           const std::string& defaultValue) const {
  if (const XmlAttributeNode* attribute = findAttribute(name)) return attribute->value;
  return defaultValue;
}

int XmlElement::getIntAttribute(const std::string& name, int defaultValue) const {
  const XmlAttributeNode* attribute = findAttribute(name);
  if (attribute == nullptr) return defaultValue;
  int value = 0;
  // The default covers only a missing attribute; one that is present but not a number gives 0.
  return parseNumber(attribute->value, value) ? value : 0;
}

double XmlElement::getDoubleAttribute(const std::string& name, double defaultValue) const {
  const XmlAttributeNode* attribute = findAttribute(name);
  if (attribute == nullptr) return defaultValue;
  return parseDouble(attribute->value);
}

bool XmlElement::getBoolAttribute(const std::string& name, int defaultValue) const {
  const XmlAttributeNode* attribute = findAttribute(name);
  if (attribute == nullptr) return defaultValue != 0;
  // Reading bytes as unsigned keeps 0x80 and above from counting as blanks. Only the first
  // non-blank byte decides: " yes" gives true, "on" gives false.
  for (unsigned char c : attribute->value) {
    if (c < 33) continue;
    return c == '1' || c == 'T' || c == 't' || c == 'Y' || c == 'y';
  }
  return false;
}

bool XmlElement::compareAttribute(const std::string& name, const std::string& value,
                                  bool ignoreCase) const {
  const XmlAttributeNode* attribute = findAttribute(name);
  if (attribute == nullptr) return false;
  return ignoreCase ? sameName(attribute->value, value) : attribute->value == value;
}

// The guard keeps a tagged element's own "text" attribute from being overwritten. getText has no
// such guard and returns that attribute for any element.
void XmlElement::setText(const std::string& text) {
  if (isTextElement()) setAttribute(kTextAttribute, text);
}

std::string XmlElement::getText() const {
  return getStringAttribute(kTextAttribute, std::string());
}

void XmlElement::addTextElement(const std::string& text) {
  addChildElement(createTextElement(text));
}

// Text inside nested elements is left out: a child list of "x", an element holding "y", and "z"
// gives "xz".
std::string XmlElement::getAllSubText() const {
  std::string text;
  for (const XmlElement* child = firstChild_; child != nullptr; child = child->nextElement_) {
    if (child->isTextElement()) text += child->getText();
  }
  return text;
}

std::string XmlElement::getChildElementAllSubText(const std::string& tag,
                                                  const std::string& defaultValue) const {
  const XmlElement* child = getChildByName(tag);
  return child != nullptr ? child->getAllSubText() : defaultValue;
}

// ---- Tagged values

void XmlElement::addNumberTag(const std::string& tag, int value, bool hex) {
  XmlElement* child = new XmlElement(tag);
  // For 255 this stores "0xFF" with hex and "255" without; readNumberTag takes either form.
  child->setAttribute(kNumberAttribute, hex ? "0x" + IntToHex(value, 0) : UString::FromInt(value));
  addChildElement(child);
}

bool XmlElement::readNumberTag(const std::string& tag, int& value) const {
  const XmlElement* child = getChildByName(tag);
  if (child == nullptr) return false;
  const std::string text = Trim(child->getStringAttribute(kNumberAttribute, std::string()));
  int number = 0;
  // Parsing starts at the 1-based position 1 and reports how many bytes it used. If it used 2
  // bytes of a 3-byte text, the tag is rejected. A missing or blank "num" fails too, since no
  // count is both above 0 and equal to size 0.
  const int consumed = parseNumber(text, 1, number);
  if (consumed <= 0 || static_cast<size_t>(consumed) != text.size()) return false;
  // Parsing into a local first leaves the caller's value untouched on failure.
  value = number;
  return true;
}

int XmlElement::readNumberTagDef(const std::string& tag, int defaultValue) const {
  int value = defaultValue;
  return readNumberTag(tag, value) ? value : defaultValue;
}

void XmlElement::addStringTag(const std::string& tag, const std::string& text) {
  // Since an empty text leaves no child, readStringTag later returns false and readStringTagDef
  // gives its default, not an empty text.
  if (text.empty()) return;
  XmlElement* child = new XmlElement(tag);
  child->addTextElement(text);
  addChildElement(child);
}

bool XmlElement::readStringTag(const std::string& tag, std::string& text) const {
  const XmlElement* child = getChildByName(tag);
  if (child == nullptr) return false;
  text = child->getAllSubText();
  return true;
}

std::string XmlElement::readStringTagDef(const std::string& tag,
                                         const std::string& defaultValue) const {
  std::string text;
  return readStringTag(tag, text) ? text : defaultValue;
}

// The outer child is added even for an empty list, so readStringList can tell an empty list (0)
// from an absent one (-1). The lines "a", "", "b" come back as two.
void XmlElement::addStringList(const std::string& tag, const std::string& itemTag,
                               const TStringList& list) {
  XmlElement* child = new XmlElement(tag);
  for (int i = 0; i < list.GetCount(); ++i) child->addStringTag(itemTag, list.GetString(i));
  addChildElement(child);
}

int XmlElement::readStringList(const std::string& tag, const std::string& itemTag,
                               TStringList& list) const {
  // Cleared before the lookup, so the list is empty also when -1 is returned.
  list.Clear();
  const XmlElement* child = getChildByName(tag);
  if (child == nullptr) return -1;
  int added = 0;
  for (const XmlElement* item = child->firstChild_; item != nullptr; item = item->nextElement_) {
    // Other children, such as text between the items, are passed over and not counted.
    if (!item->hasTagName(itemTag)) continue;
    list.Add(item->getAllSubText());
    ++added;
  }
  return added;
}
