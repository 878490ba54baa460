/*
 * Builds tablet actions through their Init and Set calls or from XML, and checks what comes out
 * through the getters, the exported string and the display text. Most round trips pass through the
 * helpers: documentOf checks the string form and its XML, reimported reads the string into a fresh
 * action, and expectSameFields compares the two. Loading is tested at two levels, importFromString
 * for the whole string with its prefix and xmlLoadImpl for a parsed element, where a recording
 * handler collects the messages. The last test feeds queued runtime events to the coalescer one by
 * one and looks at which of them it cancelled.
 */
#include "actions/TabletAction.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/TransActionRegistry.h"
#include "engine/TransMsg.h"
#include "tests/support/XmllintCheck.h"
#include "xml/XmlDocument.h"
#include "xml/XmlElement.h"

namespace {

// The caller owns the returned element. It outlives the local reader, which is destroyed on
// return, so the element must not depend on the reader.
std::unique_ptr<XmlElement> parse(const std::string& document) {
  XmlDocument reader(document);
  return std::unique_ptr<XmlElement>(reader.getDocumentElement());
}

// The XML document of an action string, checked by xmllint.
std::string documentOf(const TTransTabletAction& action) {
  const std::string text = action.exportToString();
  // Position 0 means that the prefix opens the string, and the bracket in the pattern means that
  // no blank may stand between prefix and document.
  EXPECT_EQ(0u, text.find("TAB:<")) << text;
  // Skips the four characters of "TAB:" and keeps the opening bracket, so that xmllint sees a bare
  // document.
  const std::string document = text.substr(4);
  EXPECT_TRUE(xmllintAccepts(document));
  return document;
}

// The fresh action gets the same direction as the original. An import returns the number of
// characters it used, so comparing with the text's size proves that nothing was left over, while a
// refused text returns 0.
std::unique_ptr<TTransTabletAction> reimported(const TTransTabletAction& action) {
  auto back = std::make_unique<TTransTabletAction>(action.isIncoming());
  const std::string text = action.exportToString();
  EXPECT_EQ(static_cast<int>(text.size()), back->importFromString(text)) << text;
  return back;
}

// Name and region are not compared, so tests that care about them check them separately. Fields
// that a kind doesn't use are compared too, which means an import must leave them at the values
// the Init call gave.
void expectSameFields(const TTransTabletAction& a, const TTransTabletAction& b) {
  EXPECT_EQ(a.getTabletType(), b.getTabletType());
  EXPECT_EQ(a.getMappedTabletIndex(), b.getMappedTabletIndex());
  EXPECT_EQ(a.getPenIndex(), b.getPenIndex());
  EXPECT_EQ(a.getPenType(), b.getPenType());
  EXPECT_EQ(a.getPenPosition(), b.getPenPosition());
  EXPECT_EQ(a.getFlag(), b.getFlag());
  EXPECT_EQ(a.getIndex(), b.getIndex());
  EXPECT_EQ(a.getVarIndex(), b.getVarIndex());
  EXPECT_EQ(a.getText(), b.getText());
  EXPECT_EQ(a.getPenDataMask(), b.getPenDataMask());
  // Stops the helper when the counts differ, because the loop below indexes both lists by the
  // count of the first. ASSERT_EQ returns from the function it stands in, so the helper has to
  // return void, and the calling test carries on.
  ASSERT_EQ(a.getPenDataParameters().getCount(), b.getPenDataParameters().getCount());
  for (int i = 0; i < a.getPenDataParameters().getCount(); ++i) {
    EXPECT_EQ(a.getPenDataParameters()[i].parameter, b.getPenDataParameters()[i].parameter);
    EXPECT_EQ(a.getPenDataParameters()[i].scale, b.getPenDataParameters()[i].scale);
    EXPECT_EQ(a.getPenDataParameters()[i].varIndex, b.getPenDataParameters()[i].varIndex);
  }
}

void addTwoElements(TabletPenDataList& list) {
  list.add({/*parameter*/ 3, /*scale*/ 2, /*var*/ 10, 0, 0});  // pressure, 14bitHigh, ga
  list.add({/*parameter*/ 10, /*scale*/ 0, /*var*/ 0, 0, 0});  // XYKnob, 7bit, oo
}

TEST(TabletActionTest, ConstructionDefaultsAndNegativeValues) {
  TTransTabletAction plain(1);
  EXPECT_EQ(TabletActionPenData, plain.getTabletType());
  EXPECT_EQ(-1, plain.getMappedTabletIndex());
  EXPECT_EQ(-1, plain.getPenIndex());
  EXPECT_EQ(-1, plain.getPenType());
  EXPECT_EQ(-1, plain.getPenPosition());
  EXPECT_EQ(0, plain.getFlag());
  EXPECT_EQ(0u, plain.getPenDataMask());
  EXPECT_EQ(ttTablet, plain.getActionType());
  EXPECT_EQ(3, plain.getProperties());
  EXPECT_EQ(1, plain.getOutgoingContext());

  // Negative tablet, pen and pen type values are all stored as -1, here -5 and -2, while the pen
  // index 3 is kept. The setters below follow the same rule, for example -7 and -9.
  TTransTabletAction given(0, TabletActionPenButton, -5, 3, -2);
  EXPECT_EQ(-1, given.getMappedTabletIndex());
  EXPECT_EQ(3, given.getPenIndex());
  EXPECT_EQ(-1, given.getPenType());
  given.SetPenPosition(-7);
  given.SetMappedTabletIndex(2);
  EXPECT_EQ(-1, given.getPenPosition());
  EXPECT_EQ(2, given.getMappedTabletIndex());
  given.SetPenType(TabletPenEraser);
  EXPECT_EQ(TabletPenEraser, given.getPenType());
  given.SetPenType(-9);
  EXPECT_EQ(-1, given.getPenType());
  // The kind alone changes; what the kind reads stays.
  given.SetTabletType(TabletActionTouchRing);
  EXPECT_EQ(TabletActionTouchRing, given.getTabletType());
  EXPECT_EQ(2, given.getMappedTabletIndex());

  // A negative button index becomes 0 and not -1: the tablet's -3 is stored as -1, but the
  // button's -4 as 0. The flag true reads back as 1.
  given.InitPenButton(-3, 1, -4, true);
  EXPECT_EQ(TabletActionPenButton, given.getTabletType());
  EXPECT_EQ(-1, given.getMappedTabletIndex());
  EXPECT_EQ(0, given.getIndex());
  EXPECT_EQ(1, given.getFlag());
  // The same object is initialised again and again, so each Init call has to set the context anew.
  // It is 3 after the two express key calls and must return to 1 for the capture.
  given.InitOutExpressKeyText(0, 4, "Undo");
  EXPECT_EQ(3, given.getOutgoingContext());
  given.InitOutExpressKeyImage(0, 4, "key.png");
  EXPECT_EQ(3, given.getOutgoingContext());
  given.InitOutCaptureTablet(1, true);
  EXPECT_EQ(1, given.getOutgoingContext());
}

TEST(TabletActionTest, PenDataRoundTripsWithItsListAndMask) {
  for (const int incoming : {0, 1}) {
    TTransTabletAction action(incoming, TabletActionPenData, 0, 1, -1);
    action.SetPenPosition(TabletPenDown);
    TabletPenDataList list;
    addTwoElements(list);
    action.SetPenDataParameters(list);
    // The mask follows from the list that was just set. It has three bits (0x400, 0x100 and 0x80)
    // for two items, so it can't be built as one bit per item.
    EXPECT_EQ(0x580u, action.getPenDataMask());

    const std::string document = documentOf(action);
    std::unique_ptr<XmlElement> root = parse(document);
    ASSERT_NE(nullptr, root);
    EXPECT_EQ(incoming ? "Incoming" : "Outgoing", root->getTagName());
    EXPECT_EQ("Tablet", root->getStringAttribute("Action", ""));
    EXPECT_EQ("PenData", root->readStringTagDef("Type", ""));
    // The default -9 is a value that the action never stores, so a missing tag can't pass for a
    // stored 0 or -1.
    EXPECT_EQ(0, root->readNumberTagDef("TabletIndex", -9));
    EXPECT_EQ(1, root->readNumberTagDef("PenIndex", -9));
    // The pen type was given as -1, and a value of -1 is written by leaving its tag out. The
    // reader then restores -1 from the absence.
    EXPECT_EQ(nullptr, root->getChildByName("PenType"));
    EXPECT_EQ(1, root->readNumberTagDef("PenPos", -9));
    const XmlElement* penData = root->getChildByName("PenData");
    ASSERT_NE(nullptr, penData);
    ASSERT_EQ(2, penData->getNumChildElements());
    const XmlElement* first = penData->getChildElement(0);
    EXPECT_EQ("SetVar", first->getTagName());
    EXPECT_EQ("Pressure", first->getStringAttribute("Param", ""));
    EXPECT_EQ("14bitHigh", first->getStringAttribute("Scale", ""));
    // Variables are stored by name and not by number: index 10 from addTwoElements is written as
    // "ga".
    EXPECT_EQ("ga", first->getStringAttribute("var", ""));
    EXPECT_EQ("XYKnob", penData->getChildElement(1)->getStringAttribute("Param", ""));

    expectSameFields(action, *reimported(action));
  }
}

// PenData is left to the test above, since it needs a parameter list. The actions below cover the
// remaining kinds, both settings of the flag for some of them, and -1 for tablet, pen and pen
// type.
TEST(TabletActionTest, EveryKindRoundTripsThroughTheXmlForm) {
  std::vector<std::unique_ptr<TTransTabletAction>> actions;
  // The vector owns the actions and the lambda hands out a plain pointer for the Init call. The
  // pointer stays good when the vector grows, because only the unique_ptr moves and not the action
  // it holds.
  auto add = [&](int incoming) {
    actions.push_back(std::make_unique<TTransTabletAction>(incoming));
    return actions.back().get();
  };
  add(1)->InitPenProximity(2, 0, TabletPenEraser, true);
  add(1)->InitPenProximity(-1, -1, -1, false);
  add(1)->InitPenButton(-1, 2, 1, true);
  add(1)->InitInExpressKey(0, 7, false);
  add(1)->InitTouchStrip(1, 2, 15);
  // A variable index far above the others, to show that the number survives unshortened.
  add(1)->InitTouchRing(-1, 0, 369);
  // Angle brackets, an ampersand and quotes have to be escaped on export and restored on import.
  // Without the escaping xmllint would refuse the document.
  add(0)->InitOutExpressKeyText(0, 3, "Undo <&> \"last\"");
  add(0)->InitOutExpressKeyImage(-1, 1, "/tmp/a b/key.png");
  add(0)->InitOutCaptureTablet(0, true);
  add(0)->InitOutCaptureTablet(0, false);
  for (const auto& action : actions) {
    // Called for the checks inside it; the returned document is not needed here.
    documentOf(*action);
    std::unique_ptr<TTransTabletAction> back = reimported(*action);
    expectSameFields(*action, *back);
    // Covers what expectSameFields can't see, namely that both actions also describe themselves in
    // the same words.
    EXPECT_EQ(action->getDisplayText(), back->getDisplayText());
  }
}

TEST(TabletActionTest, WrittenTagsOfTheKinds) {
  TTransTabletAction key(0);
  key.InitOutExpressKeyText(0, 3, "Undo");
  // Comparing the whole string pins the order of the tags and shows that no pen tags are written
  // for an express key.
  EXPECT_EQ(
      "TAB:<Outgoing Action=\"Tablet\"><Type>ExpressButtonText</Type><TabletIndex num=\"0\"/>"
      "<ButtonIndex num=\"3\"/><Text>Undo</Text></Outgoing>",
      key.exportToString());

  TTransTabletAction button(1);
  button.InitPenButton(-1, 2, 1, false);
  std::unique_ptr<XmlElement> root = parse(documentOf(button));
  // Tablet -1 leaves out the tag. The third argument, 1, is the button index, and the flag false
  // is written as "Up".
  EXPECT_EQ(nullptr, root->getChildByName("TabletIndex"));
  EXPECT_EQ(1, root->readNumberTagDef("ButtonIndex", -9));
  EXPECT_EQ("Up", root->readStringTagDef("ButtonType", ""));

  TTransTabletAction ring(1);
  ring.InitTouchRing(0, 1, 12);
  root = parse(documentOf(ring));
  EXPECT_EQ(1, root->readNumberTagDef("TouchIndex", -9));
  EXPECT_EQ(12, root->readNumberTagDef("VarIndex", -9));

  TTransTabletAction proximity(1);
  proximity.InitPenProximity(0, 0, 1, true);
  root = parse(documentOf(proximity));
  EXPECT_EQ("Enter", root->readStringTagDef("ProximityType", ""));
  EXPECT_EQ(1, root->readNumberTagDef("PenType", -9));

  TTransTabletAction capture(0);
  capture.InitOutCaptureTablet(0, false);
  root = parse(documentOf(capture));
  EXPECT_EQ("Release", root->readStringTagDef("CaptureType", ""));
}

TEST(TabletActionTest, ImportRefusesOtherDocuments) {
  // In order: another action name, no action name, the prefix alone, less than the prefix, an
  // empty string, an unknown kind, no kind, and a root element that is not closed. The import must
  // return 0 for each of them.
  const char* texts[] = {
      "TAB:<Outgoing Action=\"Keys\"><Type>CaptureTablet</Type></Outgoing>",
      "TAB:<Outgoing><Type>CaptureTablet</Type></Outgoing>",
      "TAB:",
      "TA",
      "",
      "TAB:<Outgoing Action=\"Tablet\"><Type>Nothing</Type></Outgoing>",
      "TAB:<Outgoing Action=\"Tablet\"></Outgoing>",
      "TAB:<Outgoing Action=\"Tablet\"><Type>CaptureTablet</Type>",
  };
  for (const char* text : texts) {
    TTransTabletAction action(0);
    EXPECT_EQ(0, action.importFromString(text)) << text;
  }
  TTransTabletAction action(0);
  // Tag names, the action name, the kind and the capture type are all matched without regard to
  // case. The two blanks after the prefix are allowed and count towards the returned length, which
  // is the full size of the string.
  const std::string lower =
      "TAB:  <outgoing action=\"tablet\"><type>capturetablet</type>"
      "<capturetype>CAPTURE</capturetype></outgoing>";
  EXPECT_EQ(static_cast<int>(lower.size()), action.importFromString(lower));
  EXPECT_EQ(TabletActionCaptureTablet, action.getTabletType());
  EXPECT_EQ(1, action.getFlag());
}

// An unknown name inside a known kind gives messages but still loads, so the result is true. Only
// an unknown or missing Type makes the load fail, and then with a single message. In the touch
// strip case a negative or non-numeric index is taken silently.
TEST(TabletActionTest, LoadReportsUnknownNamesAndStillReads) {
  struct Case {
    const char* body;
    std::vector<std::string> messages;
    bool result;
  };
  const Case cases[] = {
      {"<Type>PenProximity</Type><ProximityType>Foo</ProximityType>",
       {"unknown tablet pen proximity type.", "tablet action could not read all parameters."},
       true},
      {"<Type>PenButton</Type><ButtonType>Sideways</ButtonType>",
       {"unknown tablet button type.", "tablet action could not read all parameters."},
       true},
      {"<Type>ExpressButton</Type>",
       {"unknown tablet button type.", "tablet action could not read all parameters."},
       true},
      {"<Type>CaptureTablet</Type><CaptureType>Grab</CaptureType>",
       {"unknown tablet capture type.", "tablet action could not read all parameters."},
       true},
      {"<Type>PenData</Type><PenData><SetVar Param=\"Nope\" Scale=\"7bit\" var=\"oo\"/>"
       "<SetVar Param=\"X\" Scale=\"7BIT\" var=\"pp\"/></PenData>",
       {"tablet action could not read all parameters."},
       true},
      {"<Type>Scribble</Type>", {"Error reading tablet incoming action."}, false},
      {"<TabletIndex num=\"1\"/>", {"Error reading tablet incoming action."}, false},
      {"<Type>TouchStrip</Type><TouchIndex num=\"-4\"/><VarIndex num=\"x\"/>", {}, true},
  };
  for (const Case& c : cases) {
    std::unique_ptr<XmlElement> root =
        parse(std::string("<Incoming Action=\"Tablet\">") + c.body + "</Incoming>");
    ASSERT_NE(nullptr, root) << c.body;
    TTransTabletAction action(1);
    RecordingErrorHandler errors;
    EXPECT_EQ(c.result, action.xmlLoadImpl(*root, &errors)) << c.body;
    EXPECT_EQ(c.messages, errors.texts()) << c.body;
    // The handler is told which action reports, so the sender must be this action's own address.
    for (void* sender : errors.senders()) EXPECT_EQ(&action, sender);
    // A name that wasn't recognised leaves the flag at 0, and an index that is missing or
    // negative, such as the -4 of the touch strip, reads as 0.
    EXPECT_EQ(0, action.getFlag()) << c.body;
    EXPECT_EQ(0, action.getIndex()) << c.body;
    // Loads the same element a second time without a handler: messages are optional, and their
    // absence must not change the result.
    EXPECT_TRUE(action.xmlLoadImpl(*root, nullptr) == c.result) << "no callback: " << c.body;
  }
}

TEST(TabletActionTest, LoadReadsDefaultsAndClampsIndexes) {
  std::unique_ptr<XmlElement> root = parse(
      "<Incoming Action=\"Tablet\"><Type>penbutton</Type><TabletIndex num=\"-3\"/>"
      "<PenPos num=\"-2\"/><Name>Side</Name><ButtonIndex num=\"-1\"/>"
      "<ButtonType>down</ButtonType><ScreenControl Screen=\"A\" Control=\"B\"/></Incoming>");
  TTransTabletAction action(1);
  // The region is set before loading, so the check below proves that the load clears it. The
  // ScreenControl element names a screen and a control but doesn't bring any coordinates with it.
  TabletRegion region;
  region.init(1, 1, 1, 1);
  action.SetRegion(region);
  RecordingErrorHandler errors;
  ASSERT_TRUE(action.xmlLoadImpl(*root, &errors));
  EXPECT_TRUE(errors.texts().empty());
  EXPECT_EQ(TabletActionPenButton, action.getTabletType());
  // Tablet -3 and pen position -2 are clamped to -1, and the missing PenIndex reads as -1 too. The
  // button index -1 becomes 0 instead.
  EXPECT_EQ(-1, action.getMappedTabletIndex());
  EXPECT_EQ(-1, action.getPenIndex());
  EXPECT_EQ(-1, action.getPenPosition());
  EXPECT_EQ("Side", action.getName());
  EXPECT_EQ(0, action.getIndex());
  EXPECT_EQ(1, action.getFlag());
  EXPECT_FALSE(action.getRegion().isSet());
  // A stored name replaces the generated description completely.
  EXPECT_EQ("Side", action.getDisplayText());
}

// Tablets and pens are counted from 1 in the text, so pen index 2 shows as #3, while an express
// key shows its index unshifted. For -1 the incoming actions here say "any" and the outgoing ones
// "all".
TEST(TabletActionTest, DisplayTexts) {
  TTransTabletAction button(1);
  button.InitPenButton(-1, 2, 0, true);
  button.SetPenPosition(TabletPenDown);
  EXPECT_EQ("any tablet: pen #3 down, Pen Button", button.getDisplayText());

  TTransTabletAction proximity(0);
  proximity.InitPenProximity(1, -1, TabletPenEraser, true);
  proximity.SetPenPosition(TabletPenHovering);
  EXPECT_EQ("tablet #2: all pens hovering (eraser), Pen Proximity", proximity.getDisplayText());

  TTransTabletAction data(1, TabletActionPenData, 0, -1, -1);
  EXPECT_EQ("tablet #1: any pen, Pen Data", data.getDisplayText());
  TabletRegion region;
  // The height alone is non-zero, which is enough for the region to count as set and be mentioned.
  // "Unknown" is the name that the region reports.
  region.init(0, 0, 0, 5);
  data.SetRegion(region);
  EXPECT_EQ("tablet #1: any pen, Pen Data, region: Unknown", data.getDisplayText());

  TTransTabletAction ring(1);
  ring.InitTouchRing(3, 0, 12);
  EXPECT_EQ("tablet #4: Touch Ring", ring.getDisplayText());

  TTransTabletAction text(0);
  text.InitOutExpressKeyText(-1, 2, "Undo");
  EXPECT_EQ("all tablets: express key 2 to 'Undo'", text.getDisplayText());
  text.InitOutExpressKeyImage(0, 5, "k.png");
  EXPECT_EQ("tablet #1: express key 5: image 'k.png'", text.getDisplayText());
  text.InitOutCaptureTablet(-1, true);
  EXPECT_EQ("all tablets: capture", text.getDisplayText());
  text.InitOutCaptureTablet(-1, false);
  EXPECT_EQ("all tablets: release", text.getDisplayText());
  EXPECT_EQ("unknown tablet", TTransTabletAction::getIndexedLogTabletName(0, 0));
}

TEST(TabletActionTest, AssignLeavesTheNameAndCloneKeepsIt) {
  std::unique_ptr<XmlElement> root = parse(
      "<Outgoing Action=\"Tablet\"><Type>PenData</Type><Name>Mine</Name><PenData>"
      "<SetVar Param=\"Pressure\" Scale=\"14bitHigh\" var=\"ga\"/></PenData></Outgoing>");
  TTransTabletAction source(0);
  ASSERT_TRUE(source.xmlLoadImpl(*root, nullptr));
  source.SetPenIndex(2);

  TTransTabletAction target(0);
  // The target starts with other contents and a name of its own, so equal fields afterwards must
  // come from assign, and the surviving name shows what assign leaves alone.
  target.InitOutExpressKeyText(0, 1, "Other");
  std::unique_ptr<XmlElement> named =
      parse("<Outgoing Action=\"Tablet\"><Type>CaptureTablet</Type><Name>Kept</Name></Outgoing>");
  ASSERT_TRUE(target.xmlLoadImpl(*named, nullptr));
  target.assign(source);
  expectSameFields(source, target);
  EXPECT_EQ("Kept", target.getName());

  // The clone comes back as the base type and belongs to the caller. The cast checks that its real
  // type was kept.
  std::unique_ptr<TTransAction> clone(source.clone());
  auto* copy = dynamic_cast<TTransTabletAction*>(clone.get());
  ASSERT_NE(nullptr, copy);
  expectSameFields(source, *copy);
  EXPECT_EQ("Mine", copy->getName());
  EXPECT_EQ(source.isIncoming(), copy->isIncoming());
}

TEST(TabletActionTest, IsNotRegisteredSoItsStringLoadsAsUnknown) {
  TTransTabletAction action(0);
  action.InitOutExpressKeyText(0, 1, "Undo");
  const std::string text = action.exportToString();
  EXPECT_EQ(nullptr, CreateTransAction(text, 0));
  TTransMsg translator;
  RecordingErrorHandler errors;
  // The string can't be turned into a tablet action, so the translator gets an action of unknown
  // type that holds the text verbatim and exports it unchanged. The stored data therefore survives
  // a load and save, with one message naming the prefix.
  translator.SetupFromExportedStrings("", text, &errors);
  ASSERT_NE(nullptr, translator.GetOutAction());
  EXPECT_EQ(ttUnknown, translator.GetOutAction()->getActionType());
  EXPECT_EQ(text, translator.GetOutAction()->exportToString());
  EXPECT_EQ(std::vector<std::string>{"Outgoing Action corrupt or not supported: TAB:"},
            errors.texts());
}

TEST(TabletActionTest, MatchesAndExecuteDoNothing) {
  TTransTabletAction action(1);
  TIncomingActionParams event{};
  EXPECT_EQ(0, action.matches(event));
  _TOutgoingActionParams call{};
  EXPECT_EQ(0, action.execute(call));
}

// ---- The coalescer

struct QueuedCall {
  TTransMsg translator;
  RuntimeEvent record;

  QueuedCall(TTransAction* out) {
    translator.SetOutActionDirect(out, 0);
    record.kind = RuntimeEventOutgoing;
    // The record points at the translator inside the same object. A QueuedCall must therefore stay
    // where it is while its record is in use, since a copy would still point at the original's
    // translator.
    record.outgoing.translator = &translator;
  }
};

// The coalescer is made for tablet 1 and key 2. A queued text or image is cancelled when its key
// is 2 and its tablet is 1 or -1, which addresses all tablets. A different key, tablet or kind is
// passed over, as is an incoming event.
TEST(TabletActionTest, CoalescerCancelsQueuedTextAndImageOfTheSameKey) {
  auto keyText = [](int tablet, int key) {
    auto* action = new TTransTabletAction(0);
    action->InitOutExpressKeyText(tablet, key, "x");
    return action;
  };
  auto* image = new TTransTabletAction(0);
  image->InitOutExpressKeyImage(-1, 2, "k.png");
  auto* capture = new TTransTabletAction(0);
  capture->InitOutCaptureTablet(1, true);

  QueuedCall sameKey(keyText(1, 2));
  QueuedCall allTablets(image);
  QueuedCall otherKey(keyText(1, 3));
  QueuedCall otherTablet(keyText(0, 2));
  QueuedCall otherKind(capture);
  RuntimeEvent incoming;
  incoming.kind = RuntimeEventIncoming;

  TTransTabletAction::ExpKeyCoalescer coalescer(1, 2);
  EXPECT_EQ(nullptr, coalescer.getLastMarked());
  // The second match is followed by three events that don't match, so the check on getLastMarked
  // also shows that later misses leave the mark in place.
  for (RuntimeEvent* event : {&sameKey.record, &otherKey.record, &allTablets.record,
                              &otherTablet.record, &otherKind.record, &incoming}) {
    // The return value is 1 for matches and misses alike; the outcome shows only in the cancelled
    // fields.
    EXPECT_EQ(1, coalescer.OnIterateRuntimeDispatcherEvent(event, nullptr));
  }
  EXPECT_EQ(1, sameKey.record.cancelled);
  EXPECT_EQ(1, allTablets.record.cancelled);
  EXPECT_EQ(0, otherKey.record.cancelled);
  EXPECT_EQ(0, otherTablet.record.cancelled);
  EXPECT_EQ(0, otherKind.record.cancelled);
  EXPECT_EQ(0, incoming.cancelled);
  EXPECT_EQ(&allTablets.record, coalescer.getLastMarked());
}

}  // namespace
