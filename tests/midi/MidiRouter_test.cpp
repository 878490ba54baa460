// The route table: adding, changing and invalidating routes, notices, the
// thru-list lookup, the "MIDI.routes" section and concurrent use.
#include "midi/MidiRouter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/Exception.h"
#include "base/TIniFile.h"
#include "base/TStringList.h"
#include "midi/MidiAliasManager.h"
#include "tests/support/IniLines.h"

namespace {

// The counter is atomic because the concurrency test changes routes from several threads while
// this listener is registered.
class CountingRouteListener : public TMidiRouteChangeListener {
 public:
  std::atomic<int> calls{0};
  void OnMidiRouteListChanged() override { ++calls; }
};

using NamePairs = std::vector<std::pair<std::string, std::string>>;

// SetUp registers the listener and TearDown takes it off, because the listener is a member of the
// fixture and ends with it, while the router is reached through instance(). The tests count on an
// empty route table at the start: the first route added is expected at index 0.
class RouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    router = TMidiRouter::instance();
    aliases = TMidiAliasManager::instance();
    router->AddRouteChangeListener(&listener);
  }
  void TearDown() override { router->RemoveRouteChangeListener(&listener); }

  // The last argument, true, has a missing alias made, so a test can name an alias without adding
  // it first. Asking again for the same name gives the same alias.
  TMidiAlias* in(const std::string& name) {
    return aliases->GetAliasByName(name, aliasMidiIn, true);
  }
  TMidiAlias* out(const std::string& name) {
    return aliases->GetAliasByName(name, aliasMidiOut, true);
  }
  TMidiRoute* route(int32_t index) { return router->GetRoutes().GetRoute(index); }

  // Gives the name pairs in table order and skips invalid routes, which stay in the table. A test
  // can so compare what is in effect without counting the dead entries in between.
  NamePairs validPairs() {
    NamePairs pairs;
    const TMidiRoutes& routes = router->GetRoutes();
    for (int32_t i = 0; i < routes.GetCount(); ++i) {
      TMidiRoute* r = routes.GetRoute(i);
      if (r->IsValid()) pairs.emplace_back(r->GetInputName(), r->GetOutputName());
    }
    return pairs;
  }

  TMidiRouter* router = nullptr;
  TMidiAliasManager* aliases = nullptr;
  CountingRouteListener listener;
};

}  // namespace

// A missing end or a MIDI alias of the opposite direction is refused with -1, and a refused call
// neither adds a route nor sends a notice.
TEST_F(RouterTest, AddRouteRefusesMissingEndsAndWrongDirections) {
  TMidiAlias* keys = in("Keys");
  TMidiAlias* synth = out("Synth");
  // AddAlias returns an index, which GetAlias turns into the alias. These two types cannot come
  // from in() or out(), which ask for the MIDI types.
  TMidiAlias* none = aliases->GetAlias(aliases->AddAlias("Old", "", aliasNone));
  TMidiAlias* modem = aliases->GetAlias(aliases->AddAlias("Modem", "", aliasSerialPort));
  EXPECT_EQ(router->AddRoute(nullptr, synth), -1);
  EXPECT_EQ(router->AddRoute(keys, nullptr), -1);
  EXPECT_EQ(router->AddRoute(synth, synth), -1);  // input of type MIDI OUT
  EXPECT_EQ(router->AddRoute(keys, keys), -1);    // output of type MIDI IN
  EXPECT_EQ(router->GetRoutes().GetCount(), 0);
  EXPECT_EQ(listener.calls, 0);

  // Types other than MIDI IN and MIDI OUT pass the direction check: aliasNone as an input, and a
  // serial port at both ends.
  EXPECT_EQ(router->AddRoute(keys, synth), 0);
  EXPECT_EQ(router->AddRoute(none, synth), 1);
  EXPECT_EQ(router->AddRoute(modem, modem), 2);
  EXPECT_EQ(listener.calls, 3);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(route(i)->GetRouteID(), i);
}

TEST_F(RouterTest, AddingTheSameRouteTwiceGivesTheFirstIndexAndNoSecondNotice) {
  TMidiAlias* keys = in("Keys");
  TMidiAlias* synth = out("Synth");
  // Another route goes in first, so that the repeated one has to report index 1. With a single
  // route, a plain 0 could not be told from a real search result.
  EXPECT_EQ(router->AddRoute(keys, out("Drums")), 0);
  EXPECT_EQ(router->AddRoute(keys, synth), 1);
  EXPECT_EQ(router->AddRoute(keys, synth), 1);
  EXPECT_EQ(listener.calls, 2);
  EXPECT_TRUE(router->Exists(keys, synth));
  EXPECT_EQ(router->IndexOf(keys, synth), 1);
  EXPECT_EQ(router->IndexOf(nullptr, synth), -1);
  EXPECT_EQ(router->GetValidCount(), 2);
}

TEST_F(RouterTest, RemovingARouteInvalidatesItButKeepsItInTheList) {
  TMidiAlias* keys = in("Keys");
  TMidiAlias* synth = out("Synth");
  TMidiAlias* drums = out("Drums");
  router->AddRoute(keys, synth);
  router->AddRoute(keys, drums);
  listener.calls = 0;

  // The result is the number of routes invalidated: 1, then 0 for a route already invalid, then 0
  // for the indexes just outside the table, which holds 0 and 1. Only the first call changes
  // anything, hence one notice for four calls.
  EXPECT_EQ(router->RemoveRoute(0), 1);
  EXPECT_EQ(router->RemoveRoute(0), 0);
  EXPECT_EQ(router->RemoveRoute(-1), 0);
  EXPECT_EQ(router->RemoveRoute(2), 0);
  EXPECT_EQ(listener.calls, 1);
  EXPECT_FALSE(route(0)->IsValid());
  // Removal clears the input end only. The output alias stays in place, which is why IsAliasUsed
  // still finds Synth through this dead route.
  EXPECT_EQ(route(0)->GetInputAlias(), nullptr);
  EXPECT_EQ(route(0)->GetOutputAlias(), synth);
  EXPECT_EQ(route(0)->GetInputName(), "");
  EXPECT_EQ(route(0)->GetOutputName(), "Synth");
  EXPECT_EQ(router->GetRoutes().GetCount(), 2);
  EXPECT_EQ(router->GetValidCount(), 1);
  EXPECT_TRUE(router->IsAliasUsed(synth));  // invalid routes count here
  EXPECT_FALSE(router->IsAliasUsed(nullptr));

  // Adding it again makes a new route.
  EXPECT_EQ(router->AddRoute(keys, synth), 2);

  EXPECT_EQ(router->RemoveRoute(keys, drums), 1);
  EXPECT_EQ(router->RemoveRoute(keys, drums), 0);
  EXPECT_EQ(router->RemoveRoute(nullptr, drums), 0);
  listener.calls = 0;
  // The route just added at index 2 is the last valid one, so this call has something to
  // invalidate and sends a notice. The second call finds nothing valid and stays silent.
  router->RemoveAll();
  EXPECT_EQ(listener.calls, 1);
  EXPECT_EQ(router->GetValidCount(), 0);
  router->RemoveAll();
  EXPECT_EQ(listener.calls, 1);
}

TEST_F(RouterTest, RemovingAnAliasInvalidatesItsRoutesAndTheyAreNotSaved) {
  TMidiAlias* keys = in("Keys");
  TMidiAlias* synth = out("Synth");
  TMidiAlias* drums = out("Drums");
  router->AddRoute(keys, synth);
  router->AddRoute(keys, drums);
  router->AddRoute(in("Pads"), synth);
  listener.calls = 0;

  // Two of the three routes end at Synth, yet the removal of the alias gives a single route
  // notice.
  aliases->RemoveAlias(aliases->IndexOfByRef(synth));
  EXPECT_EQ(listener.calls, 1);
  EXPECT_FALSE(route(0)->IsValid());
  // The route still points at the removed alias; the check compares addresses and reads nothing
  // through the pointer.
  EXPECT_EQ(route(0)->GetOutputAlias(), synth);
  EXPECT_TRUE(route(1)->IsValid());
  EXPECT_FALSE(route(2)->IsValid());

  TMemIniFile ini;
  router->SaveToIni(ini);
  // Saving numbers the valid routes afresh. Keys to Drums stands at table index 1 but is written
  // as In0 and Out0, because the route before it is invalid.
  EXPECT_EQ(ini.ReadString("MIDI.routes", "In0", "?"), "Keys");
  EXPECT_EQ(ini.ReadString("MIDI.routes", "Out0", "?"), "Drums");
  EXPECT_FALSE(ini.ValueExists("MIDI.routes", "In1"));

  // Changes that leave every route valid send no route notice.
  aliases->AddAlias("Other", "", aliasMidiIn);
  EXPECT_EQ(listener.calls, 1);
}

TEST_F(RouterTest, ModifyRouteAppliesBothEndsEvenWhenBothChange) {
  TMidiAlias* keys = in("Keys");
  TMidiAlias* pads = in("Pads");
  TMidiAlias* synth = out("Synth");
  TMidiAlias* drums = out("Drums");
  router->AddRoute(keys, synth);
  TMidiRoute* r = route(0);
  listener.calls = 0;

  // The result is the route's index. The same object takes both new ends within one call, so
  // listeners get one notice and not one per end.
  EXPECT_EQ(router->ModifyRoute(r, pads, drums), 0);
  EXPECT_EQ(r->GetInputAlias(), pads);
  EXPECT_EQ(r->GetOutputAlias(), drums);
  EXPECT_EQ(listener.calls, 1);

  EXPECT_EQ(router->ModifyRoute(r, keys, drums), 0);
  EXPECT_EQ(r->GetInputAlias(), keys);
  EXPECT_EQ(router->ModifyRoute(r, keys, drums), 0);  // no change: still a notice
  EXPECT_EQ(listener.calls, 3);

  // An invalidated route becomes valid again by getting both ends.
  router->RemoveRoute(0);
  // The pointer taken at the start still serves, since invalidating a route does not delete it.
  // Modifying it brings back the same entry with ID 0, where AddRoute would have appended a second
  // one.
  EXPECT_EQ(router->ModifyRoute(r, pads, synth), 0);
  EXPECT_TRUE(r->IsValid());
  EXPECT_EQ(r->GetRouteID(), 0);
  EXPECT_EQ(router->GetRoutes().GetCount(), 1);

  // A route of no table changes nothing.
  TMidiRoute stranger(7, keys, synth);
  // Both new ends are legal, so the -1 below can only come from the route not being in the table.
  const int before = listener.calls;
  EXPECT_EQ(router->ModifyRoute(&stranger, pads, drums), -1);
  EXPECT_EQ(stranger.GetInputAlias(), keys);
  EXPECT_EQ(listener.calls, before);
}

TEST_F(RouterTest, ModifyRouteWithoutARouteAddsOneByTheAliasNames) {
  TMidiAlias* keys = in("Keys");
  TMidiAlias* synth = out("Synth");
  // A null route stands for a new one, which is appended, and its index is returned.
  EXPECT_EQ(router->ModifyRoute(nullptr, keys, synth), 0);
  EXPECT_EQ(route(0)->GetInputAlias(), keys);
  EXPECT_EQ(route(0)->GetOutputAlias(), synth);
  // A missing alias gives an empty, illegal name: an invalid route.
  EXPECT_EQ(router->ModifyRoute(nullptr, nullptr, synth), 1);
  EXPECT_FALSE(route(1)->IsValid());
  // Synth was a usable output, but it is dropped too: a route made by names gets both aliases or
  // neither.
  EXPECT_EQ(route(1)->GetOutputAlias(), nullptr);
}

TEST_F(RouterTest, RoutesByNameResolveToAliasesOfTheRightDirection) {
  // This alias exists beforehand with a device name, so the checks can tell it was found and not
  // made afresh. The lookup uses "keys" and still reaches it, so case does not matter.
  aliases->AddAlias("Keys", "USB Keys", aliasMidiIn);
  EXPECT_EQ(router->AddRouteImpl("keys", "Synth"), 0);
  TMidiRoute* r = route(0);
  ASSERT_TRUE(r->IsValid());
  EXPECT_EQ(r->GetInputAlias(), aliases->GetAliasByName("Keys", aliasMidiIn, false));
  EXPECT_EQ(r->GetInputAlias()->DeviceName.Get(), "USB Keys");
  EXPECT_EQ(r->GetOutputAlias()->Type, aliasMidiOut);
  // No Synth alias existed, so the route had one made, with the MIDI OUT type and no device name.
  EXPECT_EQ(r->GetOutputAlias()->DeviceName.Get(), "");
  EXPECT_EQ(r->GetInputAlias()->UsedInProject, 1);
  EXPECT_EQ(r->GetOutputAlias()->UsedInProject, 1);
  EXPECT_EQ(listener.calls, 1);

  // Names that are not legal give an invalid route and no aliases.
  const int32_t aliasCount = aliases->GetCount();
  EXPECT_EQ(router->AddRouteImpl("", "Synth"), 1);
  // The quotation marks make this name illegal. Unlike AddRoute with a null alias, which adds
  // nothing, an illegal name still takes up an index, here 2, with an invalid route.
  EXPECT_EQ(router->AddRouteImpl("Keys", "The \"Synth\""), 2);
  EXPECT_FALSE(route(1)->IsValid());
  EXPECT_FALSE(route(2)->IsValid());
  EXPECT_EQ(route(2)->GetInputAlias(), nullptr);
  EXPECT_EQ(route(2)->GetOutputAlias(), nullptr);
  EXPECT_EQ(aliases->GetCount(), aliasCount);

  // A route built outside the table resolves its names in the same way. InitByName then replaces
  // both ends, so the empty output also costs it the valid input.
  TMidiRoute byName(5, "Pads", "Drums");
  EXPECT_TRUE(byName.IsValid());
  EXPECT_EQ(byName.GetInputName(), "Pads");
  byName.InitByName("Pads", "");
  EXPECT_FALSE(byName.IsValid());
}

TEST_F(RouterTest, NamesWithLineBreaksOrNulAreRefusedWhenARouteIsMade) {
  const int32_t aliasCount = aliases->GetCount();
  // Written raw into a project file, this name would read as a further In1 entry.
  EXPECT_THROW(router->AddRouteImpl("Keys\nIn1=evil", "Synth"), Exception);
  EXPECT_THROW(router->AddRouteImpl("Keys", "Syn\rth"), Exception);
  // The explicit length of 5 keeps the NUL and what follows it; built from the literal alone, the
  // string would end after "Ke".
  EXPECT_THROW(router->AddRouteImpl(std::string("Ke\0ys", 5), "Synth"), Exception);
  EXPECT_THROW(TMidiRoute(0, "Keys", "Synth\n"), Exception);
  // The exception comes before any change: no route is added, and no alias is made even for the
  // legal name of the pair.
  EXPECT_EQ(router->GetRoutes().GetCount(), 0);
  EXPECT_EQ(aliases->GetCount(), aliasCount);
  EXPECT_EQ(listener.calls, 0);
}

TEST_F(RouterTest, ThruListsCollectOutputsOfValidRoutesPerInputSlot) {
  TMidiAlias* keys = in("Keys");
  TMidiAlias* lower = in("Lower");
  TMidiAlias* pads = in("Pads");
  TMidiAlias* synth = out("Synth");
  TMidiAlias* drums = out("Drums");
  TMidiAlias* bass = out("Bass");
  // Resolved by hand; no alias notice follows that would reset them.
  keys->UserID = 0;
  // Lower shares slot 0 with Keys, so the lookup has to gather outputs over several input aliases.
  lower->UserID = 0;
  pads->UserID = 1;
  router->AddRoute(keys, drums);
  router->AddRoute(lower, synth);
  router->AddRoute(keys, synth);  // Synth again for slot 0
  router->AddRoute(pads, bass);
  // This route is there only to be invalidated. If the lookup ignored validity, Bass would turn up
  // in the list for slot 0.
  router->AddRoute(keys, bass);
  router->RemoveRoute(4);

  const TMidiRoutes& routes = router->GetRoutes();
  TMidiAliasList thru;
  thru.Add(bass);  // cleared first
  routes.GetOutAliasesByInUserID(0, thru);
  // Four routes have fed slot 0: Drums, Synth, Synth again and the removed Bass. Dropping the
  // repeat and the invalid one leaves Drums and Synth, in table order.
  ASSERT_EQ(thru.getCount(), 2);
  EXPECT_EQ(thru[0], drums);
  EXPECT_EQ(thru[1], synth);
  routes.GetOutAliasesByInUserID(1, thru);
  ASSERT_EQ(thru.getCount(), 1);
  EXPECT_EQ(thru[0], bass);
  routes.GetOutAliasesByInUserID(2, thru);
  EXPECT_EQ(thru.getCount(), 0);
  thru.Add(bass);
  routes.GetOutAliasesByInUserID(-1, thru);  // unresolved aliases never route
  EXPECT_EQ(thru.getCount(), 0);

  EXPECT_TRUE(routes.ContainsInUserID(0));
  EXPECT_FALSE(routes.ContainsInUserID(2));
  EXPECT_FALSE(routes.ContainsInUserID(-1));
  EXPECT_EQ(route(0)->GetInputAliasUserID(), 0);
  // No UserID was given to the output aliases, so they still hold the unresolved value -1.
  EXPECT_EQ(route(0)->GetOutputAliasUserID(), -1);
  EXPECT_EQ(route(4)->GetInputAliasUserID(), -1);  // invalid
}

TEST_F(RouterTest, RouteLookupsFillResultListsWithValidRoutesInOrder) {
  TMidiAlias* keys = in("Keys");
  TMidiAlias* pads = in("Pads");
  TMidiAlias* synth = out("Synth");
  TMidiAlias* drums = out("Drums");
  TMidiAlias* bass = out("Bass");
  keys->UserID = 3;  // after the last alias notice, which would reset it
  router->AddRoute(keys, synth);
  router->AddRoute(pads, synth);
  router->AddRoute(keys, drums);
  router->AddRoute(keys, bass);
  router->RemoveRoute(3);
  const TMidiRoutes& routes = router->GetRoutes();

  TMidiRouteList result;
  // The name matches whatever its case. Keys has three routes, at 0, 2 and 3, but the last is
  // invalid, which leaves two.
  routes.GetRoutesByInputName("KEYS", result);
  ASSERT_EQ(result.Routes.GetCount(), 2);
  EXPECT_EQ(result.Routes.GetRoute(0), route(0));
  EXPECT_EQ(result.Routes.GetRoute(1), route(2));
  // The result list is reused without a Clear, because a lookup replaces what the list held
  // before.
  routes.GetRoutesByInputAlias(pads, result);
  ASSERT_EQ(result.Routes.GetCount(), 1);
  EXPECT_EQ(result.Routes.GetRoute(0), route(1));
  routes.GetRoutesByInUserID(3, result);
  ASSERT_EQ(result.Routes.GetCount(), 2);
  result.Delete(0);
  // An index past the end is ignored. Of the routes 0 and 2 found for slot 3, only table route 2
  // is left.
  result.Delete(5);
  ASSERT_EQ(result.Routes.GetCount(), 1);
  EXPECT_EQ(result.Routes.GetRoute(0), route(2));
  result.Clear();
  EXPECT_EQ(result.Routes.GetCount(), 0);
  // The result list owns nothing: the table's routes are untouched.
  EXPECT_EQ(routes.GetCount(), 4);
  EXPECT_EQ(routes.IndexOf(route(2)), 2);
  EXPECT_TRUE(routes.Exists(route(0)));
  EXPECT_EQ(routes.GetRouteFast(1), route(1));
}

TEST_F(RouterTest, ChangesInsideAnUpdateBatchGiveOneNotice) {
  router->BeginUpdate();
  router->AddRoute(in("Keys"), out("Synth"));
  router->AddRouteImpl("Pads", "Drums");
  router->RemoveRoute(0);
  EXPECT_EQ(listener.calls, 0);
  // Two additions and a removal were held back, and the end of the batch sends one notice for all
  // of them.
  router->EndUpdate();
  EXPECT_EQ(listener.calls, 1);
  router->EndUpdate();  // unmatched: ignored
  router->FireRouterChangeEvent();
  EXPECT_EQ(listener.calls, 2);
}

// ---- Project-file section "MIDI.routes"

TEST_F(RouterTest, SavingWritesValidRoutesAndDeletesLeftoverEntries) {
  router->AddRoute(in("Keys"), out("Synth"));
  router->AddRoute(in("Keys"), out("Drums"));
  TMemIniFile ini;
  router->SaveToIni(ini);
  TStringList lines;
  ini.ReadSectionEntries("MIDI.routes", lines);
  std::vector<std::string> text;
  for (int i = 0; i < lines.GetCount(); ++i) text.push_back(lines.GetString(i));
  EXPECT_EQ(text, (std::vector<std::string>{"In0=Keys", "Out0=Synth", "In1=Keys", "Out1=Drums"}));

  router->AddRoute(in("Pads"), out("Bass"));
  router->SaveToIni(ini);
  ASSERT_TRUE(ini.ValueExists("MIDI.routes", "In2"));
  // Three pairs are in the file and two valid routes remain. These move down to 0 and 1, so the
  // old In2 and Out2 have to be deleted, or a later load would read Pads to Bass as one more
  // entry.
  router->RemoveRoute(0);
  router->SaveToIni(ini);
  EXPECT_EQ(ini.ReadString("MIDI.routes", "In0", "?"), "Keys");
  EXPECT_EQ(ini.ReadString("MIDI.routes", "Out0", "?"), "Drums");
  EXPECT_EQ(ini.ReadString("MIDI.routes", "In1", "?"), "Pads");
  EXPECT_EQ(ini.ReadString("MIDI.routes", "Out1", "?"), "Bass");
  EXPECT_FALSE(ini.ValueExists("MIDI.routes", "In2"));
  EXPECT_FALSE(ini.ValueExists("MIDI.routes", "Out2"));
}

TEST_F(RouterTest, ARouteWritesItsOwnEntryAndReadsItBack) {
  TMidiRoute route(0, "Keys", "Synth");
  TMemIniFile ini;
  // The entry number is the argument, 3, and has nothing to do with the route's ID, which is 0.
  route.SaveToIni(ini, 3);
  EXPECT_EQ(ini.ReadString("MIDI.routes", "In3", "?"), "Keys");
  EXPECT_EQ(ini.ReadString("MIDI.routes", "Out3", "?"), "Synth");
  TMidiRoute reread(1, ini, 3);
  // The names resolve through the shared alias manager, so reading back gives the very same alias
  // objects and not copies.
  EXPECT_EQ(reread.GetInputAlias(), route.GetInputAlias());
  EXPECT_EQ(reread.GetOutputAlias(), route.GetOutputAlias());

  // An invalid route writes empty names, which read back invalid.
  route.InitByName("", "Synth");
  route.SaveToIni(ini, 4);
  EXPECT_EQ(ini.ReadString("MIDI.routes", "In4", "?"), "");
  EXPECT_EQ(ini.ReadString("MIDI.routes", "Out4", "?"), "");
  EXPECT_FALSE(TMidiRoute(2, ini, 4).IsValid());
}

TEST_F(RouterTest, LoadingReplacesTheRoutesAndMakesBadEntriesInvalid) {
  // Gives the load a valid route to invalidate, which accounts for the first of the seven notices.
  router->AddRoute(in("Old"), out("Old"));
  listener.calls = 0;
  const TMemIniFile ini = iniFromLines({
      "[MIDI.routes]",
      "In0=Keys",
      "Out0=Synth",
      "In1=Pads",  // no Out1
      "In2=Keys",
      "Out2=The \"Drums\"",
      "In3=\"Ke\\nys\"",  // an escaped line break
      "Out3=Synth",
      "In4=Keys",
      "Out4=Drums",
      "Out5=Bass",  // no In5: reading stops
      "In6=Keys",
      "Out6=Bass",
  });
  const int32_t aliasCount = aliases->GetCount();
  router->LoadFromIni(ini);
  // One for the invalidation, one per entry, one at the end.
  EXPECT_EQ(listener.calls, 1 + 5 + 1);
  const TMidiRoutes& routes = router->GetRoutes();
  // The old route stays at index 0, so file entry n lands at index n + 1. Entry 6 is complete but
  // never reached, since reading stops at the missing In5.
  ASSERT_EQ(routes.GetCount(), 1 + 5);
  EXPECT_FALSE(route(0)->IsValid());
  EXPECT_TRUE(route(1)->IsValid());
  // Indexes 2 to 4 are the entries 1 to 3: a missing output, quotation marks in a name, and a line
  // break. Loading turns the line break into an invalid route, where AddRouteImpl throws.
  for (int32_t i = 2; i <= 4; ++i) {
    EXPECT_FALSE(route(i)->IsValid()) << i;
    EXPECT_EQ(route(i)->GetInputAlias(), nullptr) << i;
    EXPECT_EQ(route(i)->GetOutputAlias(), nullptr) << i;
  }
  EXPECT_EQ(route(5)->GetRouteID(), 5);
  EXPECT_EQ(validPairs(), (NamePairs{{"Keys", "Synth"}, {"Keys", "Drums"}}));
  // Keys (in), Synth and Drums (out); nothing for the bad entries.
  EXPECT_EQ(aliases->GetCount(), aliasCount + 3);
  EXPECT_FALSE(aliases->Exists("Ke\nys", aliasMidiIn));
  EXPECT_FALSE(aliases->Exists("Pads", aliasMidiIn));
}

TEST_F(RouterTest, RoutesRoundTripThroughTheFileText) {
  // The leading space, the semicolon and the equals sign have a meaning of their own in many INI
  // files, so they show whether the text form keeps names intact.
  router->AddRouteImpl(" Keys", "Synth;2");
  router->AddRouteImpl("Pads=1", "Drums");
  TMemIniFile saved;
  router->SaveToIni(saved);
  TStringList text;
  saved.GetStrings(text);
  TMemIniFile reread;
  reread.ParseStrings(text);
  // Invalidates the routes already in the table, so the pairs compared below can only come from
  // the reread text.
  router->RemoveAll();
  router->LoadFromIni(reread);
  EXPECT_EQ(validPairs(), (NamePairs{{" Keys", "Synth;2"}, {"Pads=1", "Drums"}}));
}

// ---- Concurrent use

TEST_F(RouterTest, ReadersSurviveConcurrentRouteAndAliasChanges) {
  constexpr int kRounds = 150;
  std::atomic<bool> done{false};
  std::vector<TMidiAlias*> inputs, outputs;
  for (int i = 0; i < 4; ++i) {
    inputs.push_back(in("In" + std::to_string(i)));
    outputs.push_back(out("Out" + std::to_string(i)));
  }
  // Inputs 0 and 2 get slot 0, inputs 1 and 3 slot 1. This comes after all the aliases are made,
  // since an alias notice would reset the values.
  for (int i = 0; i < 4; ++i) inputs[i]->UserID = i % 2;
  const TMemIniFile project =
      iniFromLines({"[MIDI.routes]", "In0=In0", "Out0=Out1", "In1=In1", "Out1=Out2"});

  std::thread editor([&] {
    for (int i = 0; i < kRounds; ++i) {
      // The two indexes run through all 16 pairs of inputs and outputs in 16 rounds: round 5, for
      // example, takes In1 and Out1.
      const int32_t index = router->AddRoute(inputs[i % 4], outputs[(i / 4) % 4]);
      // The index still names the same route although other threads add more, because routes are
      // appended and never taken out of the table.
      router->ModifyRoute(router->GetRoutes().GetRoute(index), inputs[(i + 1) % 4],
                          outputs[(i + 2) % 4]);
      if (i % 3 == 0) router->RemoveRoute(index);
      if (i % 25 == 0) router->LoadFromIni(project);
    }
  });
  std::thread namer([&] {
    for (int i = 0; i < kRounds; ++i) {
      router->AddRouteImpl("N" + std::to_string(i % 10), "Out" + std::to_string(i % 4));
      if (i % 10 == 0) {
        // Removing an alias makes the router invalidate its routes.
        const int32_t index = aliases->IndexOf("N" + std::to_string(i % 10), aliasMidiIn);
        // No other thread removes aliases, so this removal does not compete with another. The name
        // is N0 each time, as i is a multiple of 10 here.
        aliases->RemoveAlias(index);
      }
    }
  });
  // Changes the listener list while other threads send notices through it. The listener is taken
  // off in the same pass, so it is never registered when it goes out of scope.
  std::thread subscriber([&] {
    CountingRouteListener transient;
    while (!done) {
      router->AddRouteChangeListener(&transient);
      router->RemoveRouteChangeListener(&transient);
    }
  });
  auto reader = [&] {
    TMidiAliasList thru;
    TMidiRouteList found;
    size_t seen = 0;
    // The body runs at least once even if done is already set, which the check that seen is above
    // zero needs.
    do {
      const TMidiRoutes& routes = router->GetRoutes();
      for (int32_t i = 0; i < routes.GetCount(); ++i) {
        // Another thread may change the route between these calls, so the reader only adds up
        // sizes and does not expect names and validity to agree.
        TMidiRoute* r = routes.GetRoute(i);
        seen += r->GetInputName().size() + r->GetOutputName().size();
        seen += r->IsValid() ? 1 : 0;
      }
      routes.GetOutAliasesByInUserID(0, thru);
      seen += thru.getCommaSeparatedString().size();
      routes.GetRoutesByInputName("in1", found);
      seen += static_cast<size_t>(found.Routes.GetCount());
      TMemIniFile ini;
      router->SaveToIni(ini);
      seen += static_cast<size_t>(router->GetValidCount());
    } while (!done);
    EXPECT_GT(seen, 0u);
  };
  std::thread reader1(reader);
  std::thread reader2(reader);
  // The two writers end by themselves, but the subscriber and the readers run until done is set.
  // Joining one of those first would wait forever.
  editor.join();
  namer.join();
  done = true;
  subscriber.join();
  reader1.join();
  reader2.join();

  const TMidiRoutes& routes = router->GetRoutes();
  for (int32_t i = 0; i < routes.GetCount(); ++i) {
    // After all the competing additions each ID still equals its index, so no two threads were
    // given the same place.
    EXPECT_EQ(routes.GetRoute(i)->GetRouteID(), i);
  }
}
