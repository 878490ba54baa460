// A preset: inserting, deleting, replacing, moving and clearing translators
// with their references and usage counts, copying a preset, activation and
// its notices, names and the default-port assignment.
#include "engine/TransList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/GlobalTranslateParams.h"
#include "engine/PresetHandler.h"
#include "engine/ProjectListener.h"
#include "engine/TransMsg.h"
#include "midi/MidiAliasManager.h"
#include "tests/engine/TransActionTestKinds.h"
#include "tests/support/WaitUntil.h"

namespace {

using Lines = std::vector<std::string>;

// An action that counts its own deletion, which shows when its translator
// goes.
class TrackedAction : public testkinds::TestAction {
 public:
  // The counter belongs to the test and must outlive the action, whose destructor writes to it.
  TrackedAction(int incoming, TTransType type, int* deleted)
      : TestAction(incoming, "tst1", type), deleted_(deleted) {}
  ~TrackedAction() override { ++*deleted_; }
  TTransAction* cloneImpl() const override {
    // The clone shares the counter, so deleting a cloned translator shows in the same total as
    // deleting an original.
    return new TrackedAction(isIncoming(), getActionType(), deleted_);
  }

 private:
  int* deleted_;
};

// Turns each notice into a line of text, so a test can compare which notices came, in what order
// and for which preset.
class PresetNotices : public TProjectRawListener {
 public:
  void OnProjectLoaded(TPresetHandler*) override { lines.push_back("Loaded"); }
  void OnProjectClosed(TPresetHandler*) override { lines.push_back("Closed"); }
  void OnProjectPropertyChange(TPresetHandler*) override { lines.push_back("Property"); }
  void OnProjectPresetListChange(TPresetHandler*) override { lines.push_back("PresetList"); }
  void OnPresetActiveChange(TPresetHandler*, TTransList* preset, int32_t index) override {
    lines.push_back("Active " + preset->GetDisplayName() + " " + std::to_string(index));
  }
  void OnPresetPropertyChange(TPresetHandler* p, TTransList* preset) override {
    // The suffix appears if the project is write-locked while the notice is sent. Tests that
    // compare whole lines therefore also fail when a notice comes too early.
    lines.push_back("PresetProperty " + preset->GetDisplayName() +
                    (p->getProjectLock().getWriterCount() > 0 ? " [locked]" : ""));
  }
  void OnPresetTranslatorListChange(TPresetHandler* p, TTransList* preset) override {
    lines.push_back("Translators " + preset->GetDisplayName() +
                    (p->getProjectLock().getWriterCount() > 0 ? " [locked]" : ""));
  }
  void OnTranslatorActionChange(TPresetHandler*, TTransList*, TTransMsg* t) override {
    lines.push_back("Action " + t->GetName());
  }
  Lines lines;
};

class PresetTest : public ::testing::Test {
 protected:
  PresetTest() : project(&params, &notices) {
    project.AddPreset("A");
    project.AddPreset("B");
    a = project.GetPreset(0);
    b = project.GetPreset(1);
    // Adding the two presets has already sent notices; each test starts from an empty list.
    notices.lines.clear();
  }

  // The caller owns the result until a preset accepts it. It carries two tracked actions, so
  // destroying one translator raises deletedActions by 2.
  TTransMsg* translator(const std::string& name, TTransType inType = ttKeystroke,
                        TTransType outType = ttMidi) {
    auto* t = new TTransMsg();
    t->CreateEmpty(name);
    t->SetInActionDirect(new TrackedAction(1, inType, &deletedActions), 0);
    t->SetOutActionDirect(new TrackedAction(0, outType, &deletedActions), 0);
    return t;
  }

  static std::string order(const TTransList* preset) {
    std::string all;
    for (int32_t i = 0; i < preset->GetCount(); ++i) {
      all += (i ? "," : "") + preset->GetTransMsg(i)->GetName();
    }
    return all;
  }

  // The order of these members matters: the project is declared after the counter, the notices and
  // the parameters it uses, so it is constructed after them and destroyed before them.
  int deletedActions = 0;
  PresetNotices notices;
  TGlobalTranslateParams params;
  TPresetHandler project;
  TTransList* a = nullptr;
  TTransList* b = nullptr;
};

TEST_F(PresetTest, InsertRefusesBadIndexesNullEmptyNamesAndDuplicates) {
  TTransMsg* held = translator("held");
  ASSERT_EQ(a->Add(held), 0);
  TTransMsg* fresh = translator("fresh");
  TTransMsg* unnamed = translator("");
  notices.lines.clear();

  EXPECT_EQ(a->Insert(-1, fresh), -1);
  // The preset holds one translator, so 0 and 1 are the places to insert at and 2 is already past
  // the end.
  EXPECT_EQ(a->Insert(2, fresh), -1);
  EXPECT_EQ(a->Insert(0, nullptr), -1);
  EXPECT_EQ(a->Insert(0, unnamed), -1);
  EXPECT_EQ(a->Insert(0, held), -1);

  EXPECT_TRUE(notices.lines.empty());
  EXPECT_EQ(order(a), "held");
  // A refused translator is left as it was, without an owner, and stays the caller's to delete.
  EXPECT_EQ(fresh->GetOwner(), nullptr);
  EXPECT_EQ(a->getInActionTypeUsage(ttKeystroke), 1);
  delete fresh;
  delete unnamed;
}

TEST_F(PresetTest, InsertPlacesBeforeTheIndexAndNotifiesAfterTheLock) {
  EXPECT_EQ(a->Add(translator("2")), 0);
  EXPECT_EQ(a->Insert(0, translator("0")), 0);
  EXPECT_EQ(a->Insert(1, translator("1")), 1);
  // An index equal to the count appends. The list grows as "2", "0,2", "0,1,2" and then "0,1,2,3".
  EXPECT_EQ(a->Insert(3, translator("3")), 3);
  EXPECT_EQ(order(a), "0,1,2,3");
  EXPECT_EQ(a->GetTransMsg(2)->GetOwner(), a);
  EXPECT_EQ(a->GetTransMsg(4), nullptr);
  EXPECT_EQ(a->GetTransMsg(-1), nullptr);
  EXPECT_EQ(notices.lines, Lines(4, "Translators A"));
}

TEST_F(PresetTest, UsageCountsFollowTranslatorsOnlyWhileAPresetHoldsThem) {
  TTransMsg* t = translator("t", ttKeystroke, ttMidi);
  a->Add(t);
  EXPECT_EQ(a->getInActionTypeUsage(ttKeystroke), 1);
  EXPECT_EQ(a->getOutActionTypeUsage(ttMidi), 1);

  // A clone names the preset but is not in it.
  TTransMsg* clone = t->Clone();
  EXPECT_EQ(a->getInActionTypeUsage(ttKeystroke), 1);
  // Adding the clone to another preset makes that preset its owner and counts it there; the counts
  // of the preset it was cloned from do not change.
  b->Add(clone);
  EXPECT_EQ(a->getInActionTypeUsage(ttKeystroke), 1);
  EXPECT_EQ(b->getInActionTypeUsage(ttKeystroke), 1);
  EXPECT_EQ(clone->GetOwner(), b);

  // A clone of a translator of this preset inserted into it is counted too.
  a->Add(t->Clone());
  EXPECT_EQ(a->getInActionTypeUsage(ttKeystroke), 2);

  // A discarded clone leaves no counts.
  delete t->Clone();
  EXPECT_EQ(a->getInActionTypeUsage(ttKeystroke), 2);

  // The new translator has a MIDI trigger where the old one had a keystroke. Keystroke triggers
  // thus go from 2 to 1 and MIDI triggers from 0 to 1, while the MIDI outputs stay at 2.
  a->Replace(0, translator("r", ttMidi, ttMidi));
  EXPECT_EQ(a->getInActionTypeUsage(ttKeystroke), 1);
  EXPECT_EQ(a->getInActionTypeUsage(ttMidi), 1);
  EXPECT_EQ(a->getOutActionTypeUsage(ttMidi), 2);

  a->Delete(1, 1);
  EXPECT_EQ(a->getInActionTypeUsage(ttKeystroke), 0);
  a->Clear();
  EXPECT_EQ(a->getInActionTypeUsage(ttMidi), 0);
  EXPECT_EQ(a->getOutActionTypeUsage(ttMidi), 0);
  // The project adds up its presets, and the clone in the second one is the last keystroke trigger
  // left.
  EXPECT_EQ(project.getInActionTypeUsage(ttKeystroke), 1);
}

TEST_F(PresetTest, UsageOutsideTheTypeTableIsIgnored) {
  // Neither type may change a count, and asking for one gives 0.
  a->changeActionTypeUsage(1, static_cast<TTransType>(14), 5);
  a->changeActionTypeUsage(0, static_cast<TTransType>(-1), 5);
  EXPECT_EQ(a->getInActionTypeUsage(static_cast<TTransType>(14)), 0);
  a->changeActionTypeUsage(1, ttTimer, 3);
  // A change in a preset is passed on to the project total, so clearing the preset must also take
  // its share of 3 back out.
  EXPECT_EQ(project.getInActionTypeUsage(ttTimer), 3);
  a->clearActionTypeUsage();
  EXPECT_EQ(a->getInActionTypeUsage(ttTimer), 0);
  EXPECT_EQ(project.getInActionTypeUsage(ttTimer), 0);
}

TEST_F(PresetTest, DeletingReleasesTheTranslatorWhichQueuedWorkMayKeepAlive) {
  a->Add(translator("gone"));
  TTransMsg* queued = translator("queued");
  a->Add(queued);
  // A second reference, held outside the preset, keeps the translator alive after its delete.
  queued->AddRef();
  notices.lines.clear();

  // The second argument says whether to notify; with 0 the translator is still released, but no
  // line appears.
  EXPECT_EQ(a->Delete(0, 0), 1);
  EXPECT_EQ(deletedActions, 2);
  EXPECT_TRUE(notices.lines.empty());

  // The first delete moved "queued" up to index 0. It leaves the list and loses its owner, but
  // both its actions live on until the extra reference is dropped.
  EXPECT_EQ(a->Delete(0, 1), 1);
  EXPECT_EQ(deletedActions, 2);
  EXPECT_EQ(queued->GetOwner(), nullptr);
  EXPECT_EQ(notices.lines, (Lines{"Translators A"}));

  queued->RemoveRef();
  EXPECT_EQ(deletedActions, 4);
  EXPECT_EQ(a->Delete(0, 1), 0);
  EXPECT_EQ(a->Delete(-1, 1), 0);
}

TEST_F(PresetTest, APresetThatDoesNotOwnItsTranslatorsOnlyDetachesThem) {
  // The 0 makes a list that does not own its translators: deleting an entry only detaches it, and
  // the test has to free it.
  TTransList loose(0);
  TTransMsg* t = translator("t");
  loose.Add(t);
  loose.Delete(0, 1);
  EXPECT_EQ(deletedActions, 0);
  EXPECT_EQ(t->GetOwner(), nullptr);
  delete t;
}

TEST_F(PresetTest, EveryEditKeepsTrackOfWhichTranslatorsTheListHolds) {
  // A preset that does not own its translators: what leaves it stays alive
  // and may come back.
  TTransList loose(0);
  TTransMsg* t1 = translator("1");
  TTransMsg* t2 = translator("2");
  TTransMsg* t3 = translator("3");
  TTransMsg* t4 = translator("4");
  struct Step {
    const char* what;
    std::function<void()> edit;
    const char* order;
    std::vector<TTransMsg*> held;  // each refused by Add and by Replace
  };
  // The steps build on each other and cannot be reordered. From "1,2,3", deleting index 0 gives
  // "2,3", inserting brings back "1,2,3", replacing index 1 gives "1,4,3" and moving 0 to 2 gives
  // "4,3,1". Each translator that left is later added again, which fails if the list still takes
  // it for a member.
  const std::vector<Step> steps = {
      {"added",
       [&] {
         loose.Add(t1);
         loose.Add(t2);
         loose.Add(t3);
       },
       "1,2,3",
       {t1, t2, t3}},
      {"deleted", [&] { loose.Delete(0, 1); }, "2,3", {t2, t3}},
      {"added again after its delete", [&] { loose.Insert(0, t1); }, "1,2,3", {t1, t2, t3}},
      {"replaced", [&] { loose.Replace(1, t4); }, "1,4,3", {t1, t4, t3}},
      {"moved", [&] { loose.Move(0, 2); }, "4,3,1", {t4, t3, t1}},
      {"added again after its replacement", [&] { loose.Add(t2); }, "4,3,1,2", {t4, t3, t1, t2}},
      {"cleared", [&] { loose.Clear(); }, "", {}},
      {"added again after the clear", [&] { loose.Add(t3); }, "3", {t3}},
  };
  for (const Step& step : steps) {
    step.edit();
    EXPECT_EQ(order(&loose), step.order) << step.what;
    for (TTransMsg* t : {t1, t2, t3, t4}) {
      const bool held = std::find(step.held.begin(), step.held.end(), t) != step.held.end();
      // Membership is checked in two ways: by looking the translator up, and below by the refusal
      // of Add and Replace to take a duplicate.
      EXPECT_EQ(loose.IndexOf(t) >= 0, held) << step.what << ": " << t->GetName();
      if (!held) continue;
      const int32_t count = loose.GetCount();
      EXPECT_EQ(loose.Add(t), -1) << step.what << ": " << t->GetName();
      // Replacing an entry with a translator the list already holds is refused too, even when it
      // is the very entry at that index.
      EXPECT_EQ(loose.Replace(0, t), 0) << step.what << ": " << t->GetName();
      EXPECT_EQ(loose.GetCount(), count) << step.what;
    }
  }
  // A copy lists the clones it holds.
  b->Add(translator("b"));
  a->Add(translator("replaced by the copy"));
  a->Assign(*b);
  ASSERT_EQ(a->GetCount(), 1);
  EXPECT_EQ(a->Add(a->GetTransMsg(0)), -1);
  EXPECT_EQ(a->Replace(0, a->GetTransMsg(0)), 0);
  // The list does not own these translators, so it is emptied before they are deleted and is not
  // left with pointers to freed objects.
  loose.Clear();
  for (TTransMsg* t : {t1, t2, t3, t4}) delete t;
}

TEST_F(PresetTest, ReplaceSwapsInTheNewTranslatorAndReleasesTheOld) {
  TTransMsg* old = translator("old");
  a->Add(old);
  TTransMsg* next = translator("next");
  notices.lines.clear();

  // Unlike Insert, Replace needs an existing entry, so an index equal to the count is refused.
  EXPECT_EQ(a->Replace(1, next), 0);
  EXPECT_EQ(a->Replace(0, old), 0);
  EXPECT_EQ(a->Replace(0, nullptr), 0);
  EXPECT_TRUE(notices.lines.empty());

  EXPECT_EQ(a->Replace(0, next), 1);
  EXPECT_EQ(order(a), "next");
  EXPECT_EQ(next->GetOwner(), a);
  EXPECT_EQ(deletedActions, 2);
  EXPECT_EQ(notices.lines, (Lines{"Translators A"}));
}

// The two indexes are put in order first, so 3 to 0 does the same as 0 to 3: entry 0 goes to the
// end and gives "1,2,3,0", not "3,0,1,2". Equal or invalid indexes change nothing and send no
// notice.
TEST_F(PresetTest, MoveTakesTheLowerIndexToTheHigherOne) {
  struct Case {
    int32_t from, to;
    const char* order;
    bool notified;
  };
  const Case cases[] = {
      {0, 3, "1,2,3,0", true},   {3, 0, "1,2,3,0", true},  {1, 2, "0,2,1,3", true},
      {2, 1, "0,2,1,3", true},   {1, 1, "0,1,2,3", false}, {0, 4, "0,1,2,3", false},
      {-1, 2, "0,1,2,3", false},
  };
  for (const Case& c : cases) {
    a->Clear();
    for (const char* name : {"0", "1", "2", "3"}) a->Add(translator(name));
    notices.lines.clear();
    a->Move(c.from, c.to);
    EXPECT_EQ(order(a), c.order) << c.from << "->" << c.to;
    EXPECT_EQ(!notices.lines.empty(), c.notified) << c.from << "->" << c.to;
  }
}

TEST_F(PresetTest, ClearReleasesEverythingAndNotifiesOnlyWhenSomethingWasThere) {
  a->Clear();
  EXPECT_TRUE(notices.lines.empty());

  TMidiAliasList ports;
  ports.Add(TMidiAliasManager::instance()->GetAliasByName("In", aliasMidiIn, true));
  a->SetDefaultInPorts(&ports);
  notices.lines.clear();
  // The preset has no translators, but its default ports count as content, so clearing them sends
  // a notice.
  a->Clear();
  EXPECT_EQ(a->GetDefaultInPorts().getCount(), 0);
  EXPECT_EQ(notices.lines, (Lines{"Translators A"}));

  a->Add(translator("1"));
  a->Add(translator("2"));
  notices.lines.clear();
  a->Clear();
  EXPECT_EQ(a->GetCount(), 0);
  EXPECT_EQ(deletedActions, 4);
  EXPECT_EQ(notices.lines, (Lines{"Translators A"}));
}

TEST_F(PresetTest, AssignCopiesThePresetDeletesRefusedClonesAndKeepsItsOwnSwitchFlags) {
  a->Add(translator("1", ttKeystroke, ttMidi));
  TTransMsg* renamed = translator("2", ttKeystroke, ttMidi);
  a->Add(renamed);
  // The name is emptied after the add, since Add would have refused an unnamed translator.
  renamed->SetName("");  // its clone will be refused
  TMidiAliasList ports;
  ports.Add(TMidiAliasManager::instance()->GetAliasByName("Out", aliasMidiOut, true));
  a->SetDefaultOutPorts(&ports);
  a->SetAlwaysActive(1);
  b->Add(translator("old"));
  b->SetActive(0);
  notices.lines.clear();
  const int deletedBefore = deletedActions;

  b->Assign(*a);

  EXPECT_EQ(b->GetRawName(), "A");
  // The target was switched off before the copy and reads active after it, while the always-active
  // flag set on the source does not come across.
  EXPECT_EQ(b->IsActive(), 1);
  EXPECT_EQ(b->IsAlwaysActive(), 0);
  EXPECT_EQ(order(b), "1");
  EXPECT_NE(b->GetTransMsg(0), a->GetTransMsg(0));
  EXPECT_EQ(b->GetTransMsg(0)->GetOwner(), b);
  EXPECT_EQ(b->getInActionTypeUsage(ttKeystroke), 1);
  EXPECT_EQ(a->getInActionTypeUsage(ttKeystroke), 2);
  EXPECT_EQ(b->GetDefaultOutPorts().getCount(), 1);
  EXPECT_EQ(b->getTranslateParams(), &params);
  // The old translator and the refused clone are gone.
  EXPECT_EQ(deletedActions - deletedBefore, 4);
  // The list notice comes before the property notice, and both already show the copied name. No
  // activation notice is sent, though the active state changed.
  EXPECT_EQ(notices.lines, (Lines{"Translators A", "PresetProperty A"}));

  notices.lines.clear();
  // Assigning a preset to itself must return early; otherwise it would release its translators
  // before copying them.
  b->Assign(*b);
  EXPECT_TRUE(notices.lines.empty());
}

TEST_F(PresetTest, SetActiveNotifiesPropertyThenActivationWithTheIndex) {
  b->SetActive(1);
  EXPECT_TRUE(notices.lines.empty());

  b->SetActive(0);
  EXPECT_EQ(notices.lines, (Lines{"PresetProperty B", "Active B 1"}));

  notices.lines.clear();
  // While the project is starting, the property notice is still sent but the activation notice is
  // held back.
  project.SetStarting(1);
  b->SetActive(1);
  project.SetStarting(0);
  EXPECT_EQ(notices.lines, (Lines{"PresetProperty B"}));
}

TEST_F(PresetTest, FlagsNameAndPortsNotifyOnlyWhenTheyChange) {
  a->SetAlwaysActive(1);
  a->SetAlwaysActive(1);
  a->Rename("A");
  a->Rename("");
  EXPECT_EQ(a->GetRawName(), "");
  EXPECT_EQ(a->GetDisplayName(), "(unnamed)");
  EXPECT_EQ(a->RawNameEquals(""), 1);

  TMidiAliasManager* aliases = TMidiAliasManager::instance();
  TMidiAlias* one = aliases->GetAliasByName("One", aliasMidiIn, true);
  TMidiAlias* two = aliases->GetAliasByName("Two", aliasMidiIn, true);
  TMidiAliasList first;
  first.Add(one);
  first.Add(two);
  TMidiAliasList reversed;
  reversed.Add(two);
  reversed.Add(one);
  TMidiAliasList onlyOne;
  onlyOne.Add(one);
  TMidiAliasList empty;

  a->SetDefaultInPorts(&first);     // changed
  // The same two aliases in another order count as no change, so the comparison ignores the order.
  a->SetDefaultInPorts(&reversed);  // the same aliases
  a->SetDefaultInPorts(&onlyOne);   // changed
  a->SetDefaultInPorts(&empty);     // emptied
  a->SetDefaultInPorts(nullptr);    // already empty

  // Five notices for nine calls: the first always-active switch, the rename to an empty name, and
  // the port lists first, onlyOne and empty.
  EXPECT_EQ(notices.lines,
            (Lines{"PresetProperty A", "PresetProperty (unnamed)", "PresetProperty (unnamed)",
                   "PresetProperty (unnamed)", "PresetProperty (unnamed)"}));
  EXPECT_EQ(a->GetDefaultInPorts().getCount(), 0);
}

TEST_F(PresetTest, TheProjectLockIsHeldForEditsButNotForTheirNotices) {
  TTransMsg* t = translator("t");
  a->Add(t);
  a->Move(0, 0);
  a->Delete(0, 1);
  for (const std::string& line : notices.lines) {
    EXPECT_EQ(line.find("[locked]"), std::string::npos) << line;
  }
  // Each edit must give back the locks it took, including the move that changes nothing and
  // returns early.
  EXPECT_EQ(project.getProjectLock().getWriterCount(), 0);
  EXPECT_EQ(project.getProjectLock().getReaderCount(), 0);
}

TEST_F(PresetTest, TheProjectsPublicLockAndThePresetLockEachExcludeAWriter) {
  constexpr int kWrite = 1;
  constexpr int kRead = 0;
  // Long enough for a thread that is let in to get in on a quiet machine; on
  // a loaded one a wrong admission may be missed, never a right one failed.
  constexpr auto kKeptOut = std::chrono::milliseconds(60);
  struct Case {
    const char* name;
    std::function<void(int)> lock;
    std::function<void(int)> unlock;
  };
  const Case cases[] = {
      {"project", [&](int write) { project.Lock(write); },
       [&](int write) { project.Unlock(write); }},
      {"preset", [&](int write) { a->Lock(write); }, [&](int write) { a->Unlock(write); }},
  };
  // A writer keeps a reader out, a reader keeps a writer out.
  const std::pair<int, int> holderAndWaiter[] = {{kWrite, kRead}, {kRead, kWrite}};
  // For both locks and both pairings, the main thread takes the lock, a second thread asks for it
  // in the conflicting mode, and the signal shows whether it got in. It must stay unset for 60 ms
  // and be set after the unlock.
  for (const Case& c : cases) {
    for (const auto& [held, waiting] : holderAndWaiter) {
      SCOPED_TRACE(std::string(c.name) +
                   (held == kWrite ? " held for writing" : " held for reading"));
      c.lock(held);
      TestSignal in;
      // The waiting mode is copied into the thread; the rest is captured by reference, which holds
      // because the thread is joined before the loop body ends.
      std::thread other([&, waiting = waiting] {
        c.lock(waiting);
        in.set();
        c.unlock(waiting);
      });
      EXPECT_FALSE(in.wait(kKeptOut));
      // The lock guards nothing of the model: edits go on meanwhile.
      EXPECT_GE(a->Add(translator("t")), 0);
      c.unlock(held);
      EXPECT_TRUE(in.wait());
      other.join();
    }
  }
  EXPECT_EQ(project.getProjectLock().getWriterCount(), 0);
}

TEST(LoosePresetTest, APresetWithoutAProjectWorksWithoutLocksOrNotices) {
  TTransList loose;
  EXPECT_EQ(loose.getOwner(), nullptr);
  EXPECT_EQ(loose.IsActive(), 1);
  EXPECT_EQ(loose.GetStoredActive(), 1);
  EXPECT_EQ(loose.IsAlwaysActive(), 0);
  auto* t = new TTransMsg();
  t->CreateEmpty("t");
  EXPECT_EQ(loose.Add(t), 0);
  // With no owner there is no project to lock or notify, so each edit has to check for that before
  // it uses one.
  loose.SetActive(0);
  loose.Rename("x");
  EXPECT_EQ(loose.GetCount(), 1);
}

}  // namespace
