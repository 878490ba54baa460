/*
 * Feeds XML texts and files to XmlDocument and checks the tree and the error message that come
 * back. Table rows go through expectCases to parse, which builds a document, takes the root and
 * hands it to describe for a string picture, so a whole tree is compared in one line. The later
 * tests call the document directly where the picture would hide something: object identity,
 * nesting limits, the low-level reading functions and reading from disk. A root pointer belongs to
 * the caller, so it goes into a unique_ptr. The error has to be read after the parse that sets it.
 */
#include "xml/XmlDocument.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/Exception.h"
#include "tests/support/TempDir.h"
#include "xml/XmlElement.h"

namespace {

// A compact picture of a tree: tag{name=value,...}(children), a text
// element as "text" (or ~ without a text attribute).
std::string describe(const XmlElement* element) {
  // A failed parse has no root, and this word lets it share the tree column with real pictures. An
  // element tagged null would look the same, so the cases avoid that tag.
  if (element == nullptr) return "null";
  if (element->isTextElement()) {
    // A text element without the attribute must stay distinct from one holding an empty text,
    // which would be drawn as two quotes.
    return element->hasAttribute("text") ? "\"" + element->getText() + "\"" : "~";
  }
  std::string text = element->getTagName();
  if (element->getNumAttributes() > 0) {
    text += "{";
    // Attributes are drawn in their stored order, so a parser that reordered x and y would fail
    // the comparison with a{x=1,y=2}.
    for (int i = 0; i < element->getNumAttributes(); ++i) {
      if (i > 0) text += ",";
      text += element->getAttributeName(i) + "=" + element->getAttributeValue(i);
    }
    text += "}";
  }
  if (element->hasChildElements()) {
    text += "(";
    for (XmlElement* child = element->getChildElement(0); child != nullptr;
         child = child->getNextElement()) {
      // The loop follows sibling links and has no counter, so the first child is recognised by its
      // pointer and gets no comma.
      if (child != element->getChildElement(0)) text += ",";
      text += describe(child);
    }
    text += ")";
  }
  return text;
}

// Both halves of an outcome are held as strings, so the result stays valid after the document and
// its tree are gone.
struct Parsed {
  std::string tree;
  std::string error;
};

// With outerOnly set, the parser returns the root element without reading its children. The braces
// in the return statement evaluate left to right, and both values are copied before the locals are
// destroyed.
Parsed parse(const std::string& text, bool outerOnly = false) {
  XmlDocument document(text);
  std::unique_ptr<XmlElement> root(document.getDocumentElement(outerOnly));
  return {describe(root.get()), document.getLastParseError()};
}

// The text is a std::string because one row contains a zero byte, at which a plain C string would
// end. A non-empty error may stand beside a real tree: that is a warning, after which parsing went
// on.
struct Case {
  const char* name;
  std::string text;
  std::string tree;
  std::string error;
};

// The checks do not stop at a mismatch, so one run reports every failing row, each under its name.
void expectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const Parsed parsed = parse(c.text);
    EXPECT_EQ(c.tree, parsed.tree) << c.name;
    EXPECT_EQ(c.error, parsed.error) << c.name;
  }
}

// Many rows pin leniency: odd input such as an unquoted value ends the element early yet leaves
// the error empty. Making the parser stricter would change these results.
TEST(XmlDocumentTest, ReadsElementsAttributesTextsAndMarkupThatIsSkipped) {
  expectCases({
      {"attributes in both quotes, in order", "<a x='1' y=\"2\"/>", "a{x=1,y=2}", ""},
      {"a quote of the other kind inside a value", "<a v='say \"hi\"' w=\"it's\"/>",
       "a{v=say \"hi\",w=it's}", ""},
      {"text is trimmed and entities expanded", "<a>  hello &amp; bye  </a>", "a(\"hello & bye\")",
       ""},
      {"CDATA is verbatim", "<a><![CDATA[ <c> ]]></a>", "a(\" <c> \")", ""},
      {"texts, CDATA and elements are siblings in order", "<a>t1<b/>t2<![CDATA[c]]><d></d></a>",
       "a(\"t1\",b,\"t2\",\"c\",d)", ""},
      {"a comment is skipped", "<a><!-- note --><c/></a>", "a(c)", ""},
      {"a processing instruction is skipped", "<a><?pi data?><c/></a>", "a(c)", ""},
      {"the closing tag's name is not compared", "<a></c>", "a", ""},
      {"blanks inside tags", "<  a x = '1' ><b /></a >", "a{x=1}(b)", ""},
      {"names may use - . : _ and digits", "<x:a-b.c_1 d2='v'/>", "x:a-b.c_1{d2=v}", ""},
      {"text before the root is passed over", "junk <a/>", "a", ""},
      {"a value without quotes ends the element, without error", "<a x=1/>", "a", ""},
      {"an attribute name without = ends the element", "<a x y='1'/>", "a", ""},
      {"a start tag cut off is still an element", "<a", "a", ""},
      {"without any element the result is null, without error", "just text", "null", ""},
      {"an XML declaration alone", "<?xml version=\"1.0\"?>", "null", ""},
      {"bytes 0x80-0xFF before a text are skipped like blanks", "<a>\xE9t\xE9</a>", "a(\"t\xE9\")",
       ""},
      {"a text of one referenced blank is an empty text element", "<a>&#32;</a>", "a(~)", ""},
  });
}

TEST(XmlDocumentTest, ExpandsCharacterReferencesAndEntitiesToBytes) {
  // Two limits show up as a leftover semicolon. In &#x123456789; eight digits are used, the low
  // byte of 0x12345678 is 0x78, which is x, the 9 is swallowed and the semicolon becomes text. In
  // &#0000000000657; twelve digits give 65, which is A, and the 7 is swallowed. The &#1a; row
  // differs: its semicolon is the result itself, as 1 * 10 + ('a' - '0') = 10 + 49 = 59, the code
  // of that character.
  expectCases({
      {"decimal, hexadecimal and upper-case predefined", "<a>&#65;&#x42;&LT;</a>", "a(\"AB<\")",
       ""},
      {"all five predefined, any case", "<a>&QUOT;&Apos;&Gt;&amp;&lt;</a>", "a(\"\"'>&<\")", ""},
      {"in attribute values", "<a v=\"&lt;&#x26;&quot;'\"/>", "a{v=<&\"'}", ""},
      {"a reference gives the low 8 bits of its code", "<a>x&#x1E9;&#489;</a>", "a(\"x\xE9\xE9\")",
       ""},
      {"an unknown entity gives its name", "<a>&foo;</a>", "a(\"foo\")",
       "DTD entities not supported"},
      {"a non-hex byte ends a hex reference and is consumed", "<a>&#x41G;</a>", "a(\"A;\")",
       "illegal escape sequence"},
      {"a ninth hex digit is consumed with an error", "<a>&#x123456789;</a>", "a(\"x;\")",
       "illegal escape sequence"},
      {"decimal bytes after the first are not tested", "<a>&#1a;</a>", "a(\";\")", ""},
      {"a thirteenth decimal byte is consumed with an error", "<a>&#0000000000657;</a>",
       "a(\"A;\")", "illegal escape sequence"},
      {"a reference to byte 0 gives nothing, the text goes on", "<a>x&#0;y&#x100;z&#xq</a>",
       "a(\"xyz\")", "illegal escape sequence"},
      {"# followed by anything else gives &", "<a>&#;</a>", "a(\"&#;\")",
       "illegal escape sequence"},
      {"an entity name holding markup is read as markup", "<a>x&<b y=\"1\"/>;z</a>",
       "a(\"xz\",b{y=1})", "DTD entities not supported"},
      {"& without ; anywhere after it ends the input", "<a>&foo</a>", "null", "unmatched tags"},
  });
}

// In each row the tree is null even where elements had been read before the failure, unlike the
// warnings above, which keep the tree. The row with a zero byte passes the length 9 explicitly,
// since the literal alone would be cut at that byte.
TEST(XmlDocumentTest, FailsWithTheReasonOfTheFirstFatalError) {
  expectCases({
      {"empty text", "", "null", "not enough input"},
      {"declaration without ?>", "<?xml version=\"1.0\" <a/>", "null", "incorrect xml header"},
      {"a child left open", "<a><c></a>", "null", "unmatched tags"},
      {"text running to the end", "<a>text", "null", "unmatched tags"},
      {"a root left open", "<a>", "null", "unmatched tags"},
      {"an unterminated comment", "<a><!-- x</a>", "null", "unmatched tags"},
      {"tag name missing", "<a><></a>", "null", "tag name missing"},
      {"illegal character", "<a x='1' !>", "null", "illegal character found in a: '!'"},
      {"unmatched quotes", "<a x=\"1>", "null", "unmatched quotes"},
      {"unterminated CDATA", "<a><![CDATA[abc", "null", "unterminated CDATA section"},
      {"unterminated CDATA nested deeper", "<r><a><![CDATA[abc</a></r>", "null",
       "unterminated CDATA section"},
      {"a zero byte ends the text", std::string("<a>x\0</a>", 9), "null", "unmatched tags"},
      // A later warning neither makes the failed parse succeed nor hides
      // its reason.
      {"a warning after a fatal error", "<r><a !><b>&foo;</b></r>", "null",
       "illegal character found in a: '!'"},
  });
}

TEST(XmlDocumentTest, TheHeaderSearchesLookAtTheWholeRemainingText) {
  XmlDocument document(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      "<!DOCTYPE doc [ <!ELEMENT a ANY> ]>\r\n<a/>");
  std::unique_ptr<XmlElement> root(document.getDocumentElement());
  EXPECT_EQ("a", describe(root.get()));
  // The > that closes the inner ELEMENT does not end the DOCTYPE; the text is taken up to the >
  // after the bracket.
  EXPECT_EQ("doc [ <!ELEMENT a ANY> ]", document.getDocType());

  // A declaration or DOCTYPE further on is searched for and jumped to.
  expectCases({
      {"a later <?xml", "<a><?xml-stylesheet href='s'?><b/></a>", "b", ""},
      {"a later DOCTYPE", "<a><!DOCTYPE x><b/></a>", "b", ""},
      {"a DOCTYPE that never closes", "<!DOCTYPE x <a/>", "null", ""},
  });
}

// Read in full, both texts would fail with unmatched tags. Here they succeed because nothing after
// the root's start tag is looked at.
TEST(XmlDocumentTest, TheOuterElementAloneLeavesTheChildrenUnread) {
  EXPECT_EQ("a{x=1}", parse("<a x=\"1\"><b/><c></a>", true).tree);
  EXPECT_EQ("a", parse("<a>", true).tree);
}

TEST(XmlDocumentTest, EachCallParsesAnewIntoAnIndependentTree) {
  XmlDocument document("<a><b/></a>");
  std::unique_ptr<XmlElement> first(document.getDocumentElement());
  std::unique_ptr<XmlElement> second(document.getDocumentElement());
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  // Each result has its own unique_ptr, so two calls returning the same tree would free it twice.
  EXPECT_NE(first.get(), second.get());
  EXPECT_TRUE(first->isEquivalentTo(second.get(), false));
}

TEST(XmlDocumentTest, DeepNestingFailsCleanlyAndLongSiblingListsAreFine) {
  std::string deep;
  // These tags are never closed, so without the nesting limit the error would be unmatched tags.
  // The exact message proves that the limit stopped the parse.
  for (int i = 0; i < XmlDocument::kMaxNesting + 10; ++i) deep += "<a>";
  EXPECT_EQ("elements nested too deeply", parse(deep).error);

  std::string allowed;
  // Exactly kMaxNesting levels must still be accepted, which fixes the limit as inclusive.
  for (int i = 0; i < XmlDocument::kMaxNesting; ++i) allowed += "<a>";
  for (int i = 0; i < XmlDocument::kMaxNesting; ++i) allowed += "</a>";
  EXPECT_EQ("", parse(allowed).error);

  std::string wide = "<p>";
  // Parsing, copying, comparing and deleting this list would each risk the stack if they recursed
  // once per sibling.
  for (int i = 0; i < 200000; ++i) wide += "<c/>";
  wide += "</p>";
  XmlDocument document(wide);
  std::unique_ptr<XmlElement> root(document.getDocumentElement());
  ASSERT_NE(nullptr, root);
  EXPECT_EQ(200000, root->getNumChildElements());
  XmlElement copy(*root);
  EXPECT_TRUE(copy.isEquivalentTo(root.get(), false));
}

TEST(XmlDocumentTest, ThePrimitivesBesideTheParser) {
  XmlDocument document("x");
  EXPECT_EQ('\0', document.readNextChar()) << "no parse has run";
  // The name is passed without its & and semicolon, and predefined names match in any case.
  EXPECT_EQ("&", document.expandEntity("AMP"));
  EXPECT_EQ("A", document.expandEntity("#x41"));
  EXPECT_EQ("A", document.expandEntity("#65"));
  // An unknown name comes back unchanged and sets the error that the next check reads.
  EXPECT_EQ("foo", document.expandEntity("foo"));
  EXPECT_EQ("DTD entities not supported", document.getLastParseError());
  EXPECT_EQ("&", document.expandEntity("#q"));
  EXPECT_EQ("illegal escape sequence", document.getLastParseError());
  EXPECT_EQ("name", XmlDocument::getParameterEntity("name"));

  // The second argument marks a warning. A later warning replaces an earlier one, but once an
  // error is set with false, further warnings leave it in place.
  XmlDocument warned("y");
  warned.setLastError("first", true);
  warned.setLastError("second", true);
  EXPECT_EQ("second", warned.getLastParseError());
  warned.setLastError("fatal", false);
  warned.setLastError("later", true);
  EXPECT_EQ("fatal", warned.getLastParseError());
}

class XmlDocumentFileTest : public TempDirTest {};

TEST_F(XmlDocumentFileTest, ReadsAFileAndRefusesUnicodeByteOrderMarks) {
  writeFile(path("doc.xml"), "<?xml version=\"1.0\"?>\r\n<a x='1'>t</a>");
  // With the extra argument the string is a path to read; with one argument it is the XML text
  // itself.
  XmlDocument document(path("doc.xml"), 0);
  std::unique_ptr<XmlElement> root(document.getDocumentElement());
  EXPECT_EQ("a{x=1}(\"t\")", describe(root.get()));
  EXPECT_EQ("<?xml version=\"1.0\"?>\r\n<a x='1'>t</a>",
            XmlDocument::getFileContents(path("doc.xml")));

  // After a full parse the file's text is kept for the next one.
  writeFile(path("doc.xml"), "<changed/>");
  std::unique_ptr<XmlElement> again(document.getDocumentElement());
  // The disk now holds another root, so the old picture shows that the second parse used the kept
  // text.
  EXPECT_EQ("a{x=1}(\"t\")", describe(again.get()));

  for (const std::string& bom : {std::string("\xFF\xFE<a/>"), std::string("\xFE\xFF<a/>")}) {
    writeFile(path("utf16.xml"), bom);
    XmlDocument unicode(path("utf16.xml"), 0);
    // The message matters as well as the type, so the exception is caught by hand, and a call that
    // returns normally is reported as a failure.
    try {
      unicode.getDocumentElement();
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_STREQ("Unicode currently not supported.", e.what());
    }
  }
  writeFile(path("one.xml"), "\xFF");
  EXPECT_EQ("\xFF", readStringFromFile(path("one.xml"))) << "a single byte is no byte-order mark";

  // A file that cannot be found behaves like an empty text: a null root and an error message, with
  // no exception.
  XmlDocument missing(path("missing.xml"), 0);
  EXPECT_EQ(nullptr, missing.getDocumentElement());
  EXPECT_EQ("not enough input", missing.getLastParseError());
}

}  // namespace
