// Fuzz driver: XML text (xml/XmlDocument.h) and the XML writer
// (xml/XmlWriter.h) on what it reads.
//
// Must hold: reading any bytes ends without a crash; a document that reads
// without error reads the same outer tag and attributes when only the
// outer element is asked for; its tree written out (on one line and
// indented) reads back without error, and after that one pass writing and
// reading are a fixed point: the tree read back is equivalent to the one
// written and writes the same text. (The first pass may change a tree: it
// trims CDATA texts, joins neighbouring texts, drops empty ones and ends a
// text at a zero byte.)
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "xml/XmlDocument.h"
#include "xml/XmlElement.h"

namespace {

std::unique_ptr<XmlElement> read(const std::string& text, std::string& error,
                                 bool outerOnly = false) {
  XmlDocument document(text);
  std::unique_ptr<XmlElement> root(document.getDocumentElement(outerOnly));
  error = document.getLastParseError();
  return root;
}

void checkSameOuterElement(const XmlElement& full, const XmlElement& outer) {
  fuzz::CheckEqual(full.getTagName(), outer.getTagName(),
                   "the outer element has the full parse's tag");
  fuzz::Check(full.getNumAttributes() == outer.getNumAttributes(),
              "the outer element has the full parse's attributes");
  for (int i = 0; i < full.getNumAttributes(); ++i) {
    fuzz::CheckEqual(full.getAttributeName(i), outer.getAttributeName(i), "attribute names agree");
    fuzz::CheckEqual(full.getAttributeValue(i), outer.getAttributeValue(i),
                     "attribute values agree");
  }
  fuzz::Check(!outer.hasChildElements(), "the outer element is read without children");
}

void checkWrittenForm(const XmlElement& tree, bool oneLine) {
  const std::string first = tree.createDocument("", oneLine, !oneLine, "UTF-8");
  std::string error;
  std::unique_ptr<XmlElement> once = read(first, error);
  if (!once) fuzz::Fail("a written document reads back", first, error);

  const std::string second = once->createDocument("", oneLine, !oneLine, "UTF-8");
  std::unique_ptr<XmlElement> twice = read(second, error);
  if (!twice) fuzz::Fail("a rewritten document reads back", second, error);
  fuzz::Check(twice->isEquivalentTo(once.get(), false),
              "a rewritten document reads back the same tree");
  fuzz::CheckEqual(second, twice->createDocument("", oneLine, !oneLine, "UTF-8"),
                   "writing what was read back writes the same text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = fuzz::Text(data, size);
  std::string error;
  std::unique_ptr<XmlElement> tree = read(text, error);
  if (!tree) return 0;

  std::string outerError;
  std::unique_ptr<XmlElement> outer = read(text, outerError, true);
  if (!outer) fuzz::Fail("a document that reads reads its outer element too", text, outerError);
  checkSameOuterElement(*tree, *outer);

  checkWrittenForm(*tree, true);
  checkWrittenForm(*tree, false);
  return 0;
}
