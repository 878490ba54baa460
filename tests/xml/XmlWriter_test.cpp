/*
 * Checks the text written for element trees, first byte by byte and then by round trips. The small
 * tests use written and escaped to compare exact output, including indentation and line ends. The
 * larger ones build sample documents, pass them to xmllint as an independent judge, and parse them
 * again to compare the trees. Both the writer and the reader are thus under test, and a change to
 * escaping on one side needs its match on the other. The last tests write to disk and check that a
 * failed write keeps the old file and reports the cause.
 */
#include "xml/XmlWriter.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <random>
#include <string>

#include "base/TStringList.h"
#include "base/YOutputStream.h"
#include "tests/support/TempDir.h"
#include "tests/support/XmllintCheck.h"
#include "xml/XmlDocument.h"
#include "xml/XmlElement.h"

namespace {

// An indentation of -1 puts everything on one line. Zero or more is the number of blanks before
// the element, with CRLF line ends.
std::string written(const XmlElement& element, int indentation) {
  YMemOutputStream out;
  element.writeElementAsText(out, indentation);
  return out.GetText();
}

std::string escaped(const std::string& text, bool changeNewLines) {
  YMemOutputStream out;
  escapeIllegalXmlChars(out, text, changeNewLines);
  return out.GetText();
}

// The returned tree outlives the document that parsed it, as the document ends with this function.
// The error is therefore copied out here, after the parse.
std::unique_ptr<XmlElement> reread(const std::string& document, std::string* error = nullptr) {
  XmlDocument parsed(document);
  std::unique_ptr<XmlElement> root(parsed.getDocumentElement());
  if (error != nullptr) *error = parsed.getLastParseError();
  return root;
}

// Escaping works byte by byte: the two UTF-8 bytes C3 A9 become &#195;&#169;, not one reference to
// a character. The reader turns each reference back into one byte, so the pair restores the text.
// Line breaks are changed only on request, and a zero byte ends the output, so five bytes of input
// give just ab.
TEST(XmlWriterTest, EscapesWhatXmlNeedsAndReferencesEveryOtherByte) {
  struct Case {
    std::string text;
    bool changeNewLines;
    std::string expected;
  };
  const Case cases[] = {
      {"abcXYZ019", false, "abcXYZ019"},
      {" .,;:-()_+=?!'#@[]/\\*%~{}", false, " .,;:-()_+=?!'#@[]/\\*%~{}"},
      {"\"&<>", false, "&quot;&amp;&lt;&gt;"},
      {"a\nb\rc", false, "a\nb\rc"},
      {"a\nb\rc", true, "a&#10;b&#13;c"},
      {"\t$^|`", false, "&#9;&#36;&#94;&#124;&#96;"},
      {"\x7F\x80\xE9\xFF", false, "&#127;&#128;&#233;&#255;"},
      {"caf\xC3\xA9", false, "caf&#195;&#169;"},
      {std::string("ab\0cd", 5), false, "ab"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, escaped(c.text, c.changeNewLines)) << c.text;
}

TEST(XmlWriterTest, WritesElementsIndentedOrOnOneLine) {
  XmlElement empty("a");
  EXPECT_EQ("<a/>\r\n", written(empty, 0));
  EXPECT_EQ("<a/>", written(empty, -1));
  EXPECT_EQ("   <a/>\r\n", written(empty, 3));

  XmlElement text("a");
  text.addTextElement("x");
  // An element whose single child is a text stays on one line even when indentation is on.
  EXPECT_EQ("<a>x</a>\r\n", written(text, 0));
  EXPECT_EQ("<a>x</a>", written(text, -1));

  XmlElement nested("a");
  nested.addChildElement(new XmlElement("c"));
  // Children are indented one blank deeper than their parent, and the closing tag returns to the
  // parent's level.
  EXPECT_EQ("<a>\r\n <c/>\r\n</a>\r\n", written(nested, 0));
  EXPECT_EQ("  <a>\r\n   <c/>\r\n  </a>\r\n", written(nested, 2));
  EXPECT_EQ("<a><c/></a>", written(nested, -1));

  XmlElement mixed("m");
  mixed.addTextElement("t1");
  mixed.addChildElement(new XmlElement("e"));
  mixed.addTextElement("t2");
  // With more than one child every text gets its own line. The added line breaks become part of
  // the text, and it reads back equal because the reader trims blanks at its ends.
  EXPECT_EQ("<m>\r\n t1\r\n <e/>\r\n t2\r\n</m>\r\n", written(mixed, 0));
  EXPECT_EQ("<m>t1<e/>t2</m>", written(mixed, -1));

  std::unique_ptr<XmlElement> lone(XmlElement::createTextElement("a<b"));
  // At level 1 this makes 1 + 2 = 3 blanks, and no line end follows.
  EXPECT_EQ("   a&lt;b", written(*lone, 1)) << "the level's blank, then level + 1 more";
  EXPECT_EQ("a&lt;b", written(*lone, -1));
}

// A raw line break in an attribute value would be turned into a blank by a conforming XML parser,
// so it is written as a reference. In element text it can stay as it is.
TEST(XmlWriterTest, AttributeValuesAreEscapedWithNewLinesChanged) {
  XmlElement e("e");
  e.setAttribute("v", "\"&<>\n'");
  e.addTextElement("line\nbreak");
  EXPECT_EQ("<e v=\"&quot;&amp;&lt;&gt;&#10;'\">line\nbreak</e>", written(e, -1));
}

TEST(XmlWriterTest, LongAttributeListsWrapAfterSixtyCharactersUnderTheTagName) {
  XmlElement e("tag");
  // The 4 in the sum below is the leading blank, the equals sign and the two quotes.
  for (int i = 0; i < 4; ++i) e.setAttribute("name" + std::to_string(i), std::string(20, 'v'));
  // Each attribute adds 5 + 20 + 4 = 29: the third starts after 58, the
  // fourth after 87 and so wraps.
  const std::string value(20, 'v');
  // The continuation line starts with four blanks, the width of <tag, and then the attribute's own
  // leading blank.
  EXPECT_EQ("<tag name0=\"" + value + "\" name1=\"" + value + "\" name2=\"" + value + "\"\r\n    " +
                " name3=\"" + value + "\"/>\r\n",
            written(e, 0));
  // The one-line form never wraps, however long the attribute list is.
  EXPECT_EQ(std::string::npos, written(e, -1).find('\n'));
  EXPECT_EQ(0u, written(e, 2).find("  <tag")) << written(e, 2);
  // At indentation 2 the continuation has 2 + 4 = 6 blanks before the attribute's own.
  EXPECT_NE(std::string::npos, written(e, 2).find("\"\r\n      "
                                                  " name3"));
}

// The arguments after the DOCTYPE choose the one-line form, the XML declaration and the encoding
// name. In the one-line form single blanks stand where the other form breaks lines. The
// declaration is followed by a blank in both forms.
TEST(XmlWriterTest, CreateDocumentWritesTheDeclarationAndDoctypeBeforeTheElement) {
  XmlElement e("doc");
  e.addChildElement(new XmlElement("c"));
  EXPECT_EQ(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?> \r\n\r\n<!DOCTYPE doc>\r\n<doc>\r\n <c/>\r\n</doc>\r\n",
      e.createDocument("<!DOCTYPE doc>", false, true, "UTF-8"));
  EXPECT_EQ("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?> <!DOCTYPE doc> <doc><c/></doc>",
            e.createDocument("<!DOCTYPE doc>", true, true, "ISO-8859-1"));
  // With an empty DOCTYPE and no declaration, nothing is written before the root, not even a
  // blank.
  EXPECT_EQ("<doc><c/></doc>", e.createDocument("", true, false, "UTF-8"));
}

// ---- Independent check and round trips

class XmlWriterFileTest : public TempDirTest {
 protected:
  // Both written forms pass xmllint and read back equivalent.
  void expectRoundTrip(const XmlElement& element, const std::string& what) {
    // All four combinations of line form and declaration are tried, since indentation adds blanks
    // that the reader must drop again.
    for (const bool oneLine : {true, false}) {
      for (const bool header : {true, false}) {
        const std::string document = element.createDocument("", oneLine, header, "UTF-8");
        // An outside parser is asked as well, because a mistake shared by the writer and the
        // reader would still round-trip.
        EXPECT_TRUE(xmllintAccepts(document)) << what;
        std::string error;
        std::unique_ptr<XmlElement> back = reread(document, &error);
        // A failed assertion leaves this helper, not the calling test. The pointer must be checked
        // before it is used on the next line.
        ASSERT_NE(nullptr, back) << what << ": " << error << "\n" << document;
        EXPECT_TRUE(back->isEquivalentTo(&element, false)) << what << "\n" << document;
      }
    }
  }
};

// The tablet action's document: root "Outgoing" or "Incoming" with
// Action="Tablet", string and number tags, and the pen-data list.
std::unique_ptr<XmlElement> tabletDocument(const std::string& root, const std::string& name) {
  // Builds the tree by handing new elements to their parents, which own them from then on. The
  // root alone is held by a unique_ptr.
  auto element = std::make_unique<XmlElement>(root);
  element->setAttribute("Action", "Tablet");
  element->addStringTag("Type", "PenData");
  element->addNumberTag("TabletIndex", 0, false);
  element->addNumberTag("PenIndex", 2, false);
  element->addNumberTag("PenType", 1, false);
  element->addNumberTag("PenPos", -1, false);
  element->addStringTag("Name", name);
  XmlElement* penData = new XmlElement("PenData");
  const char* params[][3] = {
      {"X", "7bit", "oo"}, {"Pressure", "14bitHigh", "ga"}, {"XYKnob", "24bit", "z9"}};
  for (const auto& p : params) {
    XmlElement* setVar = new XmlElement("SetVar");
    setVar->setAttribute("Param", p[0]);
    setVar->setAttribute("Scale", p[1]);
    setVar->setAttribute("var", p[2]);
    penData->addChildElement(setVar);
  }
  element->addChildElement(penData);
  element->addStringTag("ProximityType", "Enter");
  element->addNumberTag("ButtonIndex", 3, false);
  element->addStringTag("ButtonType", "Down");
  element->addNumberTag("TouchIndex", 1, false);
  element->addNumberTag("VarIndex", 12, false);
  // This value holds characters that must be escaped in text, so the sample also covers that path.
  element->addStringTag("Text", "Undo & <redo>");
  element->addStringTag("Filename", "/Users/me/Pictures/key 1.png");
  element->addStringTag("CaptureType", "Release");
  XmlElement* region = new XmlElement("ScreenControl");
  region->setAttribute("Screen", "Main");
  region->setAttribute("Control", "Pad");
  element->addChildElement(region);
  return element;
}

// The screens' document: "Screens" holding "Screen" elements, each with
// its "ScreenControl" elements and their "InitialValues".
std::unique_ptr<XmlElement> screensDocument() {
  auto parent = std::make_unique<XmlElement>("Project");
  XmlElement* screens = new XmlElement("Screens");
  // The child is linked first and filled afterwards, which works because the parent keeps the
  // pointer itself and does not copy the element.
  parent->addChildElement(screens);
  for (int s = 0; s < 2; ++s) {
    XmlElement* screen = new XmlElement("Screen");
    // The second name contains quotes, which would end the attribute early if they were written as
    // they are.
    screen->setAttribute("Name", s == 0 ? "Main page" : "Mixer \"B\"");
    if (s == 0) screen->setAttribute("BackgroundImage", "/images/back ground.png");
    screens->addChildElement(screen);
    // Two screens with four controls each make eight controls, each with one InitialValues child.
    for (const char* type : {"Slider", "Knob", "ToggleButton", "Label"}) {
      XmlElement* control = new XmlElement("ScreenControl");
      control->setAttribute("Type", type);
      XmlElement* initial = new XmlElement("InitialValues");
      initial->setAttribute("Name", std::string(type) + " 1");
      initial->setAttribute("X", 12.5);
      // The attribute is stored as text with nine digits when it is set, so the round trip
      // compares that text and loses nothing further.
      initial->setAttribute("Y", 1.0 / 3);
      initial->setAttribute("Width", 100.0);
      initial->setAttribute("Height", 2e-7);
      initial->setAttribute("Caption", "Vol <L/R>");
      initial->setAttribute("Color", "0xFF8000");
      initial->setBoolAttribute("Visible", 1);
      initial->setAttribute("Value", -5);
      initial->setBoolAttribute("Disabled", 0);
      // The line break and the tab survive because attribute values carry them as references.
      initial->setAttribute("Description", "line one\nline two\ttabbed");
      initial->setAttribute("MinValue", 0);
      initial->setAttribute("MaxValue", 127);
      initial->setBoolAttribute("Horizontal", 0);
      control->addChildElement(initial);
      screen->addChildElement(control);
    }
  }
  return parent;
}

TEST_F(XmlWriterFileTest, TabletDocumentsRoundTripAndPassAnIndependentParser) {
  for (const char* root : {"Outgoing", "Incoming"}) {
    // The bytes E9 are not valid UTF-8 by themselves. They pass xmllint under a UTF-8 declaration
    // because they are written as numeric references.
    std::unique_ptr<XmlElement> element = tabletDocument(root, "Pen \xE9t\xE9 'one' \"two\"");
    expectRoundTrip(*element, root);

    // As the tablet action stores it: "TAB:" and the document on one line,
    // and read back with the typed getters.
    const std::string stored = "TAB:" + element->createDocument("", true, false, "UTF-8");
    EXPECT_EQ(std::string::npos, stored.find('\n'));
    // Skips the four characters of TAB: to reach the document.
    std::unique_ptr<XmlElement> back = reread(stored.substr(4));
    ASSERT_NE(nullptr, back);
    EXPECT_TRUE(back->hasTagName(root));
    // The stored value is Tablet; the last argument makes the comparison ignore case.
    EXPECT_TRUE(back->compareAttribute("Action", "tablet", true));
    EXPECT_EQ("PenData", back->readStringTagDef("Type", ""));
    EXPECT_EQ(2, back->readNumberTagDef("PenIndex", 0));
    EXPECT_EQ(-1, back->readNumberTagDef("PenPos", 0));
    EXPECT_EQ("Pen \xE9t\xE9 'one' \"two\"", back->readStringTagDef("Name", ""));
    EXPECT_EQ("Undo & <redo>", back->readStringTagDef("Text", ""));
    XmlElement* penData = back->getChildByName("PenData");
    ASSERT_NE(nullptr, penData);
    // The count shows that the one-line form gained no stray text elements between the tags.
    EXPECT_EQ(3, penData->getNumChildElements());
    XmlElement* third = penData->getChildElement(2);
    EXPECT_EQ("XYKnob", third->getStringAttribute("Param", ""));
    EXPECT_EQ("z9", third->getStringAttribute("var", ""));
    EXPECT_EQ("Pad", back->getChildByName("ScreenControl")->getStringAttribute("Control", ""));
  }
}

TEST_F(XmlWriterFileTest, ScreenDocumentsRoundTripAndPassAnIndependentParser) {
  std::unique_ptr<XmlElement> project = screensDocument();
  expectRoundTrip(*project, "screens");

  // A single control as its one-line string form.
  XmlElement* control =
      project->getChildByName("Screens")->getChildByName("Screen")->getChildByName("ScreenControl");
  const std::string line = control->createDocument("", true, false, "UTF-8");
  // Position 0 means that the line starts with this text, so no declaration or blank comes before
  // it.
  EXPECT_EQ(
      0u, line.find("<ScreenControl Type=\"Slider\"><InitialValues Name=\"Slider 1\" X=\"12.5\""));
  std::unique_ptr<XmlElement> back = reread(line);
  ASSERT_NE(nullptr, back);
  const XmlElement* initial = back->getChildByName("InitialValues");
  ASSERT_NE(nullptr, initial);
  // The stored 0.333333333 differs from 1/3 by about 3.3e-10, which is inside the tolerance of
  // 1e-9.
  EXPECT_NEAR(1.0 / 3, initial->getDoubleAttribute("Y", 0), 1e-9) << "nine digits";
  EXPECT_DOUBLE_EQ(2e-7, initial->getDoubleAttribute("Height", 0));
  EXPECT_EQ(0xFF8000, initial->getIntAttribute("Color", 0));
  EXPECT_EQ(-5, initial->getIntAttribute("Value", 0));
  EXPECT_TRUE(initial->getBoolAttribute("Visible", 0));
  EXPECT_FALSE(initial->getBoolAttribute("Horizontal", 1));
  EXPECT_EQ("line one\nline two\ttabbed", initial->getStringAttribute("Description", ""));
}

TEST_F(XmlWriterFileTest, AnyTextRoundTripsByteForByte) {
  // Texts of every byte XML can carry, the high half included; a text
  // keeps no blanks or control bytes at its ends (the reader trims them).
  std::mt19937 random(30);
  // Together with the loop below this gives 3 + 224 = 227 different bytes. The other control bytes
  // are left out because XML 1.0 has no form for them.
  std::string alphabet = "\t\n\r";
  // The counter is an int because a char type could not go past 0xFF to end the loop.
  for (int c = 0x20; c <= 0xFF; ++c) alphabet += static_cast<char>(c);
  auto text = [&](size_t length) {
    std::string result;
    for (size_t i = 0; i < length; ++i) result += alphabet[random() % alphabet.size()];
    // The angle brackets keep blanks away from the ends, where the reader would trim them, and
    // they also force escaping in every text.
    result = "<" + result + ">";
    return result;
  };
  XmlElement root("root");
  for (int i = 0; i < 40; ++i) {
    XmlElement* child = new XmlElement("item");
    child->setAttribute("value", text(1 + random() % 30));
    // An empty value has to come back as an attribute that is present, not as a missing one.
    child->setAttribute("empty", "");
    child->addTextElement(text(1 + random() % 30));
    root.addChildElement(child);
    // The texts alternate with the items. Two texts side by side would be read back as one element
    // and break the comparison.
    root.addTextElement(text(1 + random() % 10));
  }
  expectRoundTrip(root, "random texts");
}

TEST_F(XmlWriterFileTest, ControlBytesReadBackThoughXmlHasNoFormForThem) {
  XmlElement e("e");
  // The literal is split because the b is a hexadecimal digit and would otherwise be read as part
  // of the escape \x1F.
  e.setAttribute("v",
                 "a\x01\x1F"
                 "b");
  e.addTextElement("x\x07y");
  // This test calls createDocument directly instead of expectRoundTrip, since xmllint rejects
  // references to such control characters.
  const std::string document = e.createDocument("", true, false, "UTF-8");
  EXPECT_EQ("<e v=\"a&#1;&#31;b\">x&#7;y</e>", document);
  std::unique_ptr<XmlElement> back = reread(document);
  ASSERT_NE(nullptr, back);
  EXPECT_TRUE(back->isEquivalentTo(&e, false));
}

TEST_F(XmlWriterFileTest, WriteToFileReplacesTheFileWholeAndLeavesNoTemporaries) {
  std::unique_ptr<XmlElement> element = tabletDocument("Outgoing", "pen");
  const std::string file = path("doc.xml");
  writeFile(file, "old");
  ASSERT_TRUE(element->writeToFile(file, "<!DOCTYPE Outgoing>", "UTF-8"));
  const std::string content = readFile(file);
  // The header in a file differs from that of createDocument: no blank follows the declaration
  // before the line break.
  EXPECT_EQ(0u,
            content.find("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<!DOCTYPE Outgoing>\r\n"
                         "<Outgoing Action=\"Tablet\">\r\n"));
  EXPECT_TRUE(xmllintAccepts(content));
  XmlDocument document(file, 0);
  std::unique_ptr<XmlElement> back(document.getDocumentElement());
  ASSERT_NE(nullptr, back);
  EXPECT_TRUE(back->isEquivalentTo(element.get(), false));
  // The parser returns the DOCTYPE without its markup, here just the name.
  EXPECT_EQ("Outgoing", document.getDocType());

  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    // Entries whose names begin with check- are not counted, which leaves the written document as
    // the one expected file.
    if (entry.path().filename().string().find("check-") != 0) ++entries;
  }
  EXPECT_EQ(1, entries) << "no temporary file is left behind";
}

TEST_F(XmlWriterFileTest, AReadOnlyOrUnwritableTargetIsLeftAsItWasAndTheCauseIsGiven) {
  XmlElement element("doc");
  std::string cause;
  // The cause is an optional output, so the same failure is tried without it first.
  EXPECT_FALSE(element.writeToFile(path("no/such/dir/doc.xml"), "", "UTF-8"));
  EXPECT_FALSE(element.writeToFile(path("no/such/dir/doc.xml"), "", "UTF-8", &cause));
  EXPECT_EQ(cause, "cannot create a temporary file for " + path("no/such/dir/doc.xml") +
                       ": No such file or directory");

  const std::string file = path("locked.xml");
  writeFile(file, "keep me");
  ASSERT_EQ(0, chmod(file.c_str(), 0444));
  // A user such as root can write in spite of mode 0444, and the refusal could then not be
  // provoked, so the test is skipped.
  if (access(file.c_str(), W_OK) == 0) GTEST_SKIP() << "running with rights that ignore file modes";
  // Replacing a file by renaming another over it needs rights on the directory, not on the file.
  // The file's own mode therefore has to be checked for the old content to survive.
  EXPECT_FALSE(element.writeToFile(file, "", "UTF-8", &cause));
  EXPECT_EQ(cause, "cannot write " + file + ": the file is read-only");
  EXPECT_EQ("keep me", readFile(file));
}

TEST_F(XmlWriterFileTest, AWriteThatRunsOutOfRoomKeepsTheOldFileAndGivesTheSystemsCause) {
  const std::string file = path("doc.xml");
  writeFile(file, "old");
  XmlElement element("doc");
  // The text of 100000 bytes is far above the limit of 4096 set below, so the write is sure to
  // fail partway.
  element.addTextElement(std::string(100000, 'x'));
  // Beyond the file-size limit a write fails (EFBIG, as a full disk fails
  // with ENOSPC) once SIGXFSZ is ignored.
  ASSERT_NE(signal(SIGXFSZ, SIG_IGN), SIG_ERR);
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
  // again without special rights.
  struct rlimit limited = saved;
  limited.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  std::string cause;
  // The result is kept in a variable so that the limit can be lifted before anything is checked.
  // Until then every file the process writes is limited, including test output sent to a file.
  const bool written = element.writeToFile(file, "", "UTF-8", &cause);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);

  EXPECT_FALSE(written);
  // The ending is the system's own text for EFBIG, which shows that the cause of the failed write
  // reaches the caller.
  EXPECT_EQ(cause, "cannot write " + file + ": File too large");
  EXPECT_EQ(readFile(file), "old");
}

}  // namespace
