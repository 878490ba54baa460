/*
 * Exercises XmlElement on trees built by hand, without the parser: child lists, attributes, text
 * elements and the helpers that store numbers, strings and lists as child tags. Most list tests
 * build a Family, change its parent and compare the order reported by tags. A parent owns its
 * children, so tests pass in new elements and keep raw pointers for identity checks. Those
 * pointers stay usable only while the child is alive, whether in the tree or detached into a
 * unique_ptr.
 */
#include "xml/XmlElement.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/TStringList.h"

namespace {

// Lists the direct children in sibling order. The prefix keeps a text element apart from a tagged
// element whose tag equals that text.
std::vector<std::string> tags(const XmlElement& parent) {
  std::vector<std::string> result;
  for (XmlElement* child = parent.getChildElement(0); child != nullptr;
       child = child->getNextElement()) {
    result.push_back(child->isTextElement() ? "text:" + child->getText() : child->getTagName());
  }
  return result;
}

// A parent with the children named, which the parent owns.
struct Family {
  // Children are appended in the order given, so children[i] starts out as the parent's child i.
  // The vector is not updated when a test moves or deletes elements: after a change it still shows
  // the original positions, and a deleted child's entry must not be used.
  Family(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      XmlElement* child = new XmlElement(name);
      children.push_back(child);
      parent.addChildElement(child);
    }
  }
  XmlElement parent{"p"};
  std::vector<XmlElement*> children;
};

TEST(XmlElementTest, ChildrenAreFoundByIndexAndByTagWithoutCase) {
  Family f{"a", "key", "b", "Key"};
  EXPECT_EQ(4, f.parent.getNumChildElements());
  // A negative index means the first child, while an index past the end gives null.
  EXPECT_EQ(f.children[0], f.parent.getChildElement(-3));
  EXPECT_EQ(f.children[3], f.parent.getChildElement(3));
  EXPECT_EQ(nullptr, f.parent.getChildElement(4));
  EXPECT_EQ(f.children[1], f.parent.getChildByName("KEY"));
  // The search starts after the element it is called on. From the key at index 1 it therefore
  // finds the Key at index 3, and from that one it finds nothing.
  EXPECT_EQ(f.children[3], f.children[1]->getNextElementWithTagName("kEy"));
  EXPECT_EQ(nullptr, f.children[3]->getNextElementWithTagName("key"));
  EXPECT_EQ(nullptr, f.parent.getChildByName("none"));
  EXPECT_TRUE(f.children[1]->hasTagName("KEY"));
  EXPECT_FALSE(f.parent.isTextElement());
  // An element made without a tag name is a text element; there is no separate type for texts.
  EXPECT_TRUE(XmlElement().isTextElement());
  EXPECT_EQ("abc", XmlElement("abcdef", 3).getTagName());
}

// A positive index n puts the child after the one now at n - 1. Index 1 places x behind a, giving
// a, x, b, c. Both -1 and an index beyond the list append.
TEST(XmlElementTest, InsertPutsAChildFirstLastOrAfterThePreviousIndex) {
  struct Case {
    int index;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {0, {"x", "a", "b", "c"}}, {-1, {"a", "b", "c", "x"}}, {1, {"a", "x", "b", "c"}},
      {2, {"a", "b", "x", "c"}}, {3, {"a", "b", "c", "x"}},  {99, {"a", "b", "c", "x"}},
  };
  for (const Case& c : cases) {
    // Each row needs a fresh family, since the insertion changes the list.
    Family f{"a", "b", "c"};
    f.parent.insertChildElement(new XmlElement("x"), c.index);
    EXPECT_EQ(c.expected, tags(f.parent)) << "index " << c.index;
  }
  Family moved{"a", "b", "c"};
  // Inserting an element that is already a child moves it instead of linking it twice, so c goes
  // from the end to the front.
  moved.parent.insertChildElement(moved.children[2], 0);
  EXPECT_EQ((std::vector<std::string>{"c", "a", "b"}), tags(moved.parent));
  // A null child is ignored. Adding b, which is already last, leaves the order as it was.
  moved.parent.insertChildElement(nullptr, 0);
  moved.parent.addChildElement(moved.children[1]);
  EXPECT_EQ((std::vector<std::string>{"c", "a", "b"}), tags(moved.parent))
      << "adding a child again moves it";
  moved.parent.addChildElement(moved.children[0]);
  EXPECT_EQ((std::vector<std::string>{"c", "b", "a"}), tags(moved.parent));
}

TEST(XmlElementTest, RemoveReplaceAndReorderKeepOwnershipRight) {
  Family f{"a", "b", "c", "d"};
  // With false the element is only detached and the caller becomes its owner, so a unique_ptr
  // takes it at once.
  f.parent.removeChildElement(f.children[1], false);
  std::unique_ptr<XmlElement> removed(f.children[1]);
  EXPECT_FALSE(f.parent.containsChildElement(removed.get()));
  // The sibling link is cleared on removal, so the detached element no longer leads into its old
  // parent's list.
  EXPECT_EQ(nullptr, removed->getNextElement());
  // With true the parent deletes the element, and children[3] must not be used after this.
  f.parent.removeChildElement(f.children[3], true);
  EXPECT_EQ((std::vector<std::string>{"a", "c"}), tags(f.parent));
  // If the flag deleted an element that is not a child, the unique_ptr would later free it a
  // second time.
  f.parent.removeChildElement(removed.get(), true);  // not a child: untouched

  EXPECT_TRUE(f.parent.replaceChildElement(f.children[0], new XmlElement("r")));
  EXPECT_EQ((std::vector<std::string>{"r", "c"}), tags(f.parent));
  // Replacing a child by itself reports success and must not delete it.
  EXPECT_TRUE(f.parent.replaceChildElement(f.children[2], f.children[2]));
  EXPECT_FALSE(f.parent.replaceChildElement(f.children[2], nullptr));
  XmlElement spare("spare");
  // The spare element lives on the stack. A refused replacement must not take ownership, or the
  // parent would try to delete it.
  EXPECT_FALSE(f.parent.replaceChildElement(removed.get(), &spare)) << "current is not a child";
  EXPECT_EQ(2, f.parent.getNumChildElements());

  Family g{"a", "b", "c"};
  // The array has room for four pointers but there are three children, so the last entry is filled
  // with null. The caller frees the array, not the elements in it.
  std::unique_ptr<XmlElement*[]> array(g.parent.getChildElementsAsArray(4));
  EXPECT_EQ(nullptr, array[3]);
  XmlElement* reversed[] = {array[2], array[1], array[0]};
  g.parent.reorderChildElements(reversed, 3);
  EXPECT_EQ((std::vector<std::string>{"c", "b", "a"}), tags(g.parent));
  // One child appears twice and another is left out. Accepting this order would lose a child, so
  // the call leaves the list alone.
  XmlElement* twice[] = {array[0], array[0], array[1]};
  g.parent.reorderChildElements(twice, 3);
  EXPECT_EQ((std::vector<std::string>{"c", "b", "a"}), tags(g.parent))
      << "an array that is not every child once";
}

TEST(XmlElementTest, ReplacingWithALaterSiblingMovesIt) {
  Family f{"a", "b", "c"};
  // The replacement is already in the list. It has to be unlinked from the end before it takes the
  // place of a, or it would be linked twice.
  EXPECT_TRUE(f.parent.replaceChildElement(f.children[0], f.children[2]));
  EXPECT_EQ((std::vector<std::string>{"c", "b"}), tags(f.parent));
}

TEST(XmlElementTest, FindParentSearchesTheWholeSubtree) {
  XmlElement root("root");
  XmlElement* middle = new XmlElement("m");
  XmlElement* leaf = new XmlElement("leaf");
  middle->addChildElement(leaf);
  // A childless sibling comes first, so the search has to go on past it to reach the leaf below
  // the second child.
  root.addChildElement(new XmlElement("first"));
  root.addChildElement(middle);
  EXPECT_EQ(middle, root.findParentElementOf(leaf));
  EXPECT_EQ(&root, root.findParentElementOf(middle));
  // The root's own parent lies outside the searched tree, so the answer is null.
  EXPECT_EQ(nullptr, root.findParentElementOf(&root));
  EXPECT_EQ(nullptr, root.findParentElementOf(nullptr));
  XmlElement stranger("s");
  EXPECT_EQ(nullptr, root.findParentElementOf(&stranger));
}

TEST(XmlElementTest, DeletingByTagOrTextLeavesTheOthers) {
  XmlElement parent("p");
  parent.addTextElement("t1");
  parent.addChildElement(new XmlElement("x"));
  parent.addChildElement(new XmlElement("y"));
  parent.addTextElement("t2");
  parent.addChildElement(new XmlElement("X"));
  // Tags match without case, so both x and X go. The texts between them stay.
  parent.deleteAllChildElementsWithTagName("x");
  EXPECT_EQ((std::vector<std::string>{"text:t1", "y", "text:t2"}), tags(parent));
  EXPECT_EQ("t1t2", parent.getAllSubText());
  parent.deleteAllTextElements();
  EXPECT_EQ((std::vector<std::string>{"y"}), tags(parent));
  parent.deleteAllChildElements();
  EXPECT_FALSE(parent.hasChildElements());
}

TEST(XmlElementTest, CopiesAreDeepAndAssignmentReplacesEverything) {
  XmlElement original("o");
  original.setAttribute("a", "1");
  XmlElement* child = new XmlElement("c");
  child->addTextElement("inner");
  original.addChildElement(child);

  XmlElement copy(original);
  EXPECT_TRUE(copy.isEquivalentTo(&original, false));
  // Changing the original after the copy shows that the two trees share no child.
  child->setAttribute("changed", 1);
  EXPECT_FALSE(copy.isEquivalentTo(&original, false));

  // The target starts with content of its own, so anything left over from before the assignment
  // would be noticed.
  XmlElement target("t");
  target.setAttribute("old", "x");
  target.addChildElement(new XmlElement("gone"));
  target = original;
  EXPECT_TRUE(target.isEquivalentTo(&original, false));
  EXPECT_FALSE(target.hasAttribute("old"));
  // The reference makes the assignment go from target to itself. Clearing the target before
  // copying would lose its child.
  XmlElement& alias = target;
  target = alias;
  EXPECT_EQ(1, target.getNumChildElements()) << "assigning an element to itself keeps it";
}

// With true, attributes are paired by name in any order and without case. With false, the same two
// elements count as different. Tags and values are compared with case in either mode that is tried
// here.
TEST(XmlElementTest, EquivalenceComparesTagsAttributesAndChildren) {
  XmlElement a("e");
  a.setAttribute("x", "1");
  a.setAttribute("y", "2");
  XmlElement b("e");
  b.setAttribute("Y", "2");
  b.setAttribute("X", "1");
  EXPECT_TRUE(a.isEquivalentTo(&b, true));
  EXPECT_FALSE(a.isEquivalentTo(&b, false));
  EXPECT_TRUE(a.isEquivalentTo(&a, false));
  EXPECT_FALSE(a.isEquivalentTo(nullptr, true));
  const XmlElement upper("E");
  EXPECT_FALSE(a.isEquivalentTo(&upper, true)) << "tags compare with case";

  XmlElement c("e");
  c.setAttribute("x", "1");
  c.setAttribute("y", "2 ");
  EXPECT_FALSE(a.isEquivalentTo(&c, true)) << "values compare exactly";
  c.setAttribute("y", "2");
  c.addChildElement(new XmlElement("k"));
  EXPECT_FALSE(a.isEquivalentTo(&c, false)) << "child counts differ";
  a.addChildElement(new XmlElement("k"));
  EXPECT_TRUE(a.isEquivalentTo(&c, false));
}

TEST(XmlElementTest, AttributeSettersReplaceByNameAndKeepOrder) {
  XmlElement e("e");
  e.setAttribute("b", std::string("1"));
  // A null C string is stored as an empty value, so the attribute exists and counts towards the
  // six.
  e.setAttribute("a", static_cast<const char*>(nullptr));
  e.setAttribute("B", 42);
  e.setAttribute("d", 1.0 / 3);
  e.setAttribute("big", 1e300);
  e.setBoolAttribute("yes", 7);
  e.setBoolAttribute("no", 0);
  EXPECT_EQ(6, e.getNumAttributes());
  EXPECT_EQ("b", e.getAttributeName(0));
  // Setting B replaced the value of b but kept the first spelling of the name and its position.
  EXPECT_EQ("42", e.getAttributeValue(0));
  EXPECT_EQ("", e.getAttributeValue(1));
  // Doubles are written with nine significant digits, so 1.0 / 3 does not read back exactly.
  EXPECT_EQ("0.333333333", e.getAttributeValue(2));
  EXPECT_EQ("1e+300", e.getAttributeValue(3));
  // Flags are stored as Y or N: 7, like any non-zero number, becomes Y.
  EXPECT_EQ("Y", e.getStringAttribute("YES", ""));
  EXPECT_EQ("N", e.getStringAttribute("no", std::string("d")));
  EXPECT_EQ("", e.getAttributeName(6));
  EXPECT_EQ("", e.getAttributeValue(-1));
  e.removeAttribute("A");
  EXPECT_FALSE(e.hasAttribute("a"));
  // Removing a closes the gap, so d moves from index 2 to index 1.
  EXPECT_EQ("d", e.getAttributeName(1));
  e.removeAllAttributes();
  EXPECT_EQ(0, e.getNumAttributes());
}

TEST(XmlElementTest, TypedGettersFallBackAsSpecified) {
  XmlElement e("e");
  e.setAttribute("hex", "0x10");
  e.setAttribute("dollar", "$ff");
  e.setAttribute("neg", "-12");
  e.setAttribute("junk", "12abc");
  e.setAttribute("float", "2.5e1");
  e.setAttribute("yes", "  yes");
  e.setAttribute("no", "no");
  e.setAttribute("blank", "  ");
  e.setAttribute("one", "1");
  e.setAttribute("high", "\xD9");
  EXPECT_EQ(16, e.getIntAttribute("hex", 5));
  EXPECT_EQ(255, e.getIntAttribute("dollar", 5));
  EXPECT_EQ(-12, e.getIntAttribute("neg", 5));
  // The fallback covers a missing attribute, not a malformed value: 12abc gives 0, not 5.
  EXPECT_EQ(0, e.getIntAttribute("junk", 5));
  EXPECT_EQ(5, e.getIntAttribute("missing", 5));
  EXPECT_DOUBLE_EQ(25.0, e.getDoubleAttribute("float", 1.0));
  EXPECT_DOUBLE_EQ(0.0, e.getDoubleAttribute("no", 1.0));
  EXPECT_DOUBLE_EQ(1.5, e.getDoubleAttribute("missing", 1.5));
  // Leading blanks are skipped before the value is judged.
  EXPECT_TRUE(e.getBoolAttribute("yes", 0));
  EXPECT_FALSE(e.getBoolAttribute("no", 1));
  EXPECT_FALSE(e.getBoolAttribute("blank", 1));
  EXPECT_TRUE(e.getBoolAttribute("one", 0));
  // Byte 0xD9 is the letter Y, 0x59, with the high bit set. It must not be taken for a Y.
  EXPECT_FALSE(e.getBoolAttribute("high", 1));
  EXPECT_TRUE(e.getBoolAttribute("missing", 1));
  EXPECT_TRUE(e.compareAttribute("NO", "NO", true));
  EXPECT_FALSE(e.compareAttribute("no", "NO", false));
  // A missing attribute does not compare equal even to an empty string.
  EXPECT_FALSE(e.compareAttribute("missing", "", true));
}

TEST(XmlElementTest, TextsLiveOnlyInTextElements) {
  XmlElement tagged("a");
  // Setting a text on an element with a tag does nothing; it adds neither an attribute nor a
  // child.
  tagged.setText("ignored");
  EXPECT_EQ(0, tagged.getNumAttributes());
  std::unique_ptr<XmlElement> text(XmlElement::createTextElement("hello"));
  EXPECT_EQ("hello", text->getText());
  text->setText("bye");
  EXPECT_EQ("bye", text->getText());

  XmlElement parent("p");
  parent.addTextElement("one ");
  XmlElement* inner = new XmlElement("inner");
  inner->addTextElement("hidden");
  parent.addChildElement(inner);
  parent.addTextElement("two");
  // Only the texts directly below the element are joined. The text inside inner is left out and
  // needs its own call.
  EXPECT_EQ("one two", parent.getAllSubText());
  EXPECT_EQ("hidden", parent.getChildElementAllSubText("INNER", "d"));
  EXPECT_EQ("d", parent.getChildElementAllSubText("none", "d"));
}

TEST(XmlElementTest, NumberTagsReadBackWhatWasAdded) {
  XmlElement e("e");
  e.addNumberTag("n", 255, true);
  // In hexadecimal a negative number is written as its 32-bit pattern, so -1 becomes 0xFFFFFFFF
  // and has to read back as -1.
  e.addNumberTag("neg", -1, true);
  e.addNumberTag("dec", -42, false);
  XmlElement* spaced = new XmlElement("spaced");
  spaced->setAttribute("num", "  17 ");
  e.addChildElement(spaced);
  XmlElement* junk = new XmlElement("junk");
  junk->setAttribute("num", "17x");
  e.addChildElement(junk);
  e.addChildElement(new XmlElement("nonum"));

  EXPECT_EQ("0xFF", e.getChildByName("n")->getStringAttribute("num", ""));
  EXPECT_EQ("0xFFFFFFFF", e.getChildByName("neg")->getStringAttribute("num", ""));
  EXPECT_EQ(255, e.readNumberTagDef("n", 0));
  EXPECT_EQ(-1, e.readNumberTagDef("neg", 0));
  EXPECT_EQ(-42, e.readNumberTagDef("DEC", 0));
  EXPECT_EQ(17, e.readNumberTagDef("spaced", 0));
  // Unlike getIntAttribute, which gives 0 for such text, the tag reader treats 17x as unreadable
  // and returns the default.
  EXPECT_EQ(9, e.readNumberTagDef("junk", 9));
  EXPECT_EQ(9, e.readNumberTagDef("nonum", 9));
  int value = 3;
  // On failure the output variable keeps its earlier value.
  EXPECT_FALSE(e.readNumberTag("missing", value));
  EXPECT_EQ(3, value);
}

TEST(XmlElementTest, StringTagsAndListsSkipEmptyTexts) {
  XmlElement e("e");
  // An empty string writes no tag at all. Reading it back therefore gives the caller's default,
  // not an empty string.
  e.addStringTag("empty", "");
  EXPECT_FALSE(e.hasChildElements());
  EXPECT_EQ("default", e.readStringTagDef("empty", "default"));
  e.addStringTag("Name", "my pen");
  EXPECT_EQ("my pen", e.readStringTagDef("name", ""));

  TStringList lines;
  lines.Add("first");
  lines.Add("");
  lines.Add("third");
  e.addStringList("Items", "Item", lines);
  // A child with a different tag must not be counted as an item. The empty line was never written,
  // which leaves two.
  e.getChildByName("Items")->addChildElement(new XmlElement("Other"));
  TStringList read;
  read.Add("stale");
  EXPECT_EQ(2, e.readStringList("items", "ITEM", read));
  ASSERT_EQ(2, read.GetCount());
  EXPECT_EQ("first", read.GetString(0));
  EXPECT_EQ("third", read.GetString(1));
  // A missing list is reported as -1 rather than 0, and the output list is cleared all the same.
  EXPECT_EQ(-1, e.readStringList("none", "Item", read));
  EXPECT_EQ(0, read.GetCount());
}

}  // namespace
