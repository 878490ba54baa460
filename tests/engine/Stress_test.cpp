// The whole engine under load from every side at once, for a few seconds:
// simulated MIDI sources of the in-process MIDI service flood the engine
// through the system back end and the MIDI manager, while the interface's
// thread edits presets and translators, saves and loads the project and
// changes routes, another thread switches presets, another starts and kills
// timers, another opens, closes, suspends and refreshes MIDI devices and
// switches the event feed's registrations, and two readers poll the feed.
// Afterwards nothing hangs, no lock is left held, every record read from the
// feed is well-formed, the only error reported is the dispatcher's queue
// overflow, and the project saved at the end loads back to the same file.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/AutoDelete.h"
#include "base/TStringList.h"
#include "engine/ErrorMessage.h"
#include "engine/EventRingBuffer.h"
#include "engine/MYEventQueue.h"
#include "engine/PresetHandler.h"
#include "engine/RuntimeDispatcher.h"
#include "engine/TimerAction.h"
#include "engine/TimerManager.h"
#include "engine/TransEngine.h"
#include "engine/TransList.h"
#include "engine/TransMsg.h"
#include "midi/MidiAliasManager.h"
#include "midi/MidiManager.h"
#include "midi/MidiRouter.h"
#include "sys/testing/MidiServiceControl.h"
#include "tests/engine/TransEngineTestKinds.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using sys::testing::AddDevice;
using sys::testing::AddedDevice;
using sys::testing::SimulatedDevice;
using sys::testing::TimedPacket;

// How long the threads run together, and the bounds that end each sooner.
constexpr auto kStressTime = 3s;
// The stress also goes on until the interface's thread has done this much,
// but never beyond the hard limit.
constexpr int kMinEditRounds = 40;
constexpr auto kHardLimit = 12s;
// A thread still running this long after the end was asked is stuck.
constexpr auto kJoinLimit = 30s;

constexpr int kFlooders = 3;
constexpr int kFloodPackets = 40000;
constexpr int kEditRounds = 20000;
constexpr int kSwitches = 20000;
constexpr int kTimerOps = 20000;
constexpr int kDeviceOps = 2000;
constexpr int kExtraDevices = 4;
constexpr int kMaxPresets = 6;
constexpr int kMaxTranslators = 10;

constexpr int32_t kFlushTimer = 424242;

// The translators the project is made of: every kind of work that a walk
// starts (inline and delayed MIDI output to aliases, to preset or project
// ports and to every output, rules, timers started, killed and fired,
// preset switches on the dispatcher, activation and project-opened
// triggers).
struct TranslatorText {
  const char* name;
  const char* in;
  const char* out;
  const char* options;
};
const TranslatorText kKinds[] = {
    {"Echo", "MID190ppqq", "MID180ppqq", "Actv01Stop00OutO01"},
    {"To synth later", "MID190pp7F", "MID2MIDA00010009Synth Out90pp40",
     "Actv01Stop00OutO01Dlay2:Millis"},
    {"Default ports later", "MID1B0ppqq", "MID1B0ppqq", "Actv01Stop00OutO00Dlay1:Millis"},
    {"Rules", "MID190pp7F", "MID1A0ppqq",
     "Actv01Stop00OutO01StMa00000004pp=1if(pp>10)qq=pp+1goto0003endlabel0003end"},
    {"Start blink", "MID1903C7F", "Tim0TimS0005Blink4:1:3", "Actv01Stop00OutO01"},
    {"Kill blink", "MID1903D7F", "Tim0TimK0005Blink", "Actv01Stop00OutO01"},
    {"On blink", "Tim0TimT0005Blink", "MID1B0077F", "Actv01Stop00OutO01"},
    {"Next preset", "MID190407F", "Pres000000", "Actv01Stop00OutO01"},
    {"On activation", "Pres080000", "MID1B0107F", "Actv01Stop00OutO01"},
    {"Project opened", "EnDi02", "MID1B0117F", "Actv01Stop00OutO01"},
};
constexpr int kKindCount = static_cast<int>(std::size(kKinds));

TTransMsg* newTranslator(const TranslatorText& kind) {
  auto* translator = new TTransMsg();
  translator->CreateOption(kind.in, kind.out, kind.options);
  translator->SetName(kind.name);
  return translator;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool isUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// "90 3C 7F": pairs of upper-case hexadecimal digits separated by one blank,
// the first a status byte.
bool isMidiText(const std::string& text) {
  if (text.size() < 2 || (text.size() + 1) % 3 != 0) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i % 3 == 2 ? text[i] != ' ' : !isUpperHex(text[i])) return false;
  }
  return text[0] >= '8';
}

bool isPlainText(const std::string& text) {
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 && c != '\r' && c != '\n' && c != '\t') return false;
    if (u >= 0x7F) return false;
  }
  return true;
}

// Why a record read from the feed is malformed; empty when it is not.
std::string recordFault(const TGUIEventRecord& r) {
  switch (r.type) {
    case etError:
      if (r.value1 != 0 && r.value1 != 1) return "error type";
      return r.text.empty() ? "empty error" : "";
    case etProjectChange:
      if (r.value1 < pcProjectProperty || r.value1 > pcPresetActive) return "change kind";
      if (r.value2 < -1 || r.value2 >= 64) return "preset index";
      return r.text.empty() ? "" : "text";
    case etMidiDeviceListChanged:
      return r.value1 == 0 && r.value2 == 0 && r.text.empty() ? "" : "values";
    case etEventShows: return r.text.empty() ? "" : "text";
    case etLogMessage: return r.text.empty() ? "empty log line" : "";
    case etLogInAction:
    case etLogOutAction:
    case etLogRule:
      if (r.value2 < 0 || r.value3 < 0) return "indexes";
      return r.text.empty() ? "empty log line" : "";
    case etMidiIn:
    case etMidiOut:
      if (r.value1 < 0 || r.value1 >= 64) return "device index";
      return isMidiText(r.text) ? "" : "MIDI text";
    default: return "type";
  }
}

// Runs fn on a thread of its own; true when it returned within the time.
// A call that does not return is left behind (the test has failed then).
bool returnsWithin(std::function<void()> fn, std::chrono::milliseconds limit) {
  struct State {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
  };
  auto state = std::make_shared<State>();
  std::thread([state, fn = std::move(fn)] {
    fn();
    std::lock_guard<std::mutex> hold(state->mutex);
    state->finished = true;
    state->done.notify_all();
  }).detach();
  std::unique_lock<std::mutex> hold(state->mutex);
  return state->done.wait_for(hold, limit, [&] { return state->finished; });
}

// Runs fn on a thread of its own and ends the test program when it does not
// return within a few seconds (generous for a loaded machine): what it waits
// for is held for good, and nothing could be torn down.
void mustReturn(const char* what, std::function<void()> fn) {
  if (returnsWithin(std::move(fn), std::chrono::milliseconds(5000))) return;
  std::fprintf(stderr, "Still held after the stress: %s\n", what);
  std::fflush(stderr);
  std::_Exit(1);
}

// The stress threads: started by name, each counted out when its body
// returns; Join waits for all of them or gives up on the stuck ones.
class Crew {
 public:
  ~Crew() {
    for (Member& m : members_) {
      if (m.thread.joinable()) m.thread.join();
    }
  }
  void Start(const std::string& name, std::function<void()> body) {
    members_.emplace_back();
    Member& m = members_.back();
    m.name = name;
    m.done = std::make_shared<std::atomic<bool>>(false);
    m.thread = std::thread([this, name, body = std::move(body), done = m.done] {
      try {
        body();
      } catch (const std::exception& e) {
        ADD_FAILURE() << name << ": " << e.what();
      }
      done->store(true);
      std::lock_guard<std::mutex> hold(mutex_);
      changed_.notify_all();
    });
  }
  // The names of the threads that did not end in time (joined otherwise).
  std::vector<std::string> Join(std::chrono::milliseconds limit) {
    {
      std::unique_lock<std::mutex> hold(mutex_);
      changed_.wait_for(hold, limit, [&] {
        for (const Member& m : members_) {
          if (!m.done->load()) return false;
        }
        return true;
      });
    }
    std::vector<std::string> stuck;
    for (Member& m : members_) {
      if (m.done->load()) {
        m.thread.join();
      } else {
        stuck.push_back(m.name);
      }
    }
    return stuck;
  }

 private:
  struct Member {
    std::string name;
    std::shared_ptr<std::atomic<bool>> done;
    std::thread thread;
  };
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Member> members_;
};

class StressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp.made());

    for (int i = 0; i < kFlooders; ++i) {
      const std::string name = "Keys" + std::to_string(i);
      AddedDevice added = AddDevice(KeyboardNamed(name));
      ASSERT_EQ(added.sources.size(), 1u);
      sources.push_back(added.sources[0]);
    }
    SimulatedDevice synth;
    synth.name = "Synth";
    synth.entities.push_back({"Synth", 0, {}, {{"Synth", 0}}});
    AddedDevice synthAdded = AddDevice(synth);
    ASSERT_EQ(synthAdded.destinations.size(), 1u);
    synthDestination = synthAdded.destinations[0];

    TMidiRouter::instance();
    manager = MidiManager::instance();
    manager->SetSuspended(false);
    engine = std::make_unique<TTransEngine>();
    queue = std::make_unique<TMYEventQueue>();
    queue->Init(engine.get(), true, true, true);
    for (int32_t type : {etProjectChange, etMidiDeviceListChanged, etEventShows, etLogMessage,
                         etLogInAction, etLogOutAction, etLogRule, etMidiIn, etMidiOut}) {
      ASSERT_TRUE(queue->SetEventTypeEnabled(type, true)) << type;
    }

    for (int i = 0; i < kFlooders; ++i) {
      const int index = manager->GetDevIndex("Keys" + std::to_string(i), true);
      ASSERT_GE(index, 0);
      inputs.push_back(index);
      manager->Open(index, true, true);
    }
    synthIndex = manager->GetDevIndex("Synth", false);
    ASSERT_GE(synthIndex, 0);
    manager->Open(synthIndex, false, true);

    TMidiAliasManager* aliases = TMidiAliasManager::instance();
    aliases->AddAlias("Synth Out", "Synth", aliasMidiOut);
    aliases->AddAlias("Keys0 In", "Keys0", aliasMidiIn);
    synthOut = aliases->GetAliasByName("Synth Out", aliasMidiOut, false);
    keysIn = aliases->GetAliasByName("Keys0 In", aliasMidiIn, false);
    ASSERT_NE(synthOut, nullptr);
    ASSERT_NE(keysIn, nullptr);

    for (const TranslatorText& kind : kKinds) {
      std::unique_ptr<TTransMsg> translator(newTranslator(kind));
      ASSERT_TRUE(translator->GetUnrecognizedOptions().empty()) << kind.name;
      ASSERT_NE(translator->GetTransInType(), ttUnknown) << kind.name;
      ASSERT_NE(translator->GetTransOutType(), ttUnknown) << kind.name;
    }
    for (int p = 0; p < 3; ++p) {
      ASSERT_EQ(Project().AddPreset("P" + std::to_string(p)), 1);
      for (int k = p; k < kKindCount; k += 2) {
        ASSERT_GE(Project().GetPreset(p)->Add(newTranslator(kKinds[k])), 0);
      }
    }
    TMidiAliasList ports;
    ports.Add(synthOut);
    Project().SetDefaultOutPorts(&ports);
    ASSERT_GE(TMidiRouter::instance()->AddRoute(keysIn, synthOut), 0);
  }

  void TearDown() override {
    if (queue) queue->Close();
    MidiManager::CloseAll(true);
    engine.reset();
    queue.reset();
    YeloSystem::shutdown();
  }

  static SimulatedDevice KeyboardNamed(const std::string& name) {
    SimulatedDevice device;
    device.name = name;
    device.entities.push_back({name, 0, {{name, 0}}, {}});
    return device;
  }

  TPresetHandler& Project() { return *engine->GetPresetHandler(); }
  std::string path(const std::string& name) const { return temp.path(name); }

  bool Stopping() const { return stop.load(std::memory_order_relaxed); }

  // ---- The threads' bodies

  void Flood(int flooder) {
    std::minstd_rand random(100 + flooder);
    for (int n = 0; n < kFloodPackets && !Stopping(); ++n) {
      const auto note = static_cast<uint8_t>(0x30 + random() % 24);
      std::vector<uint8_t> bytes{0x90, note, 0x7F};
      switch (random() % 6) {
        case 0: bytes = {0xB0, static_cast<uint8_t>(random() % 128), 0x40}; break;
        case 1: bytes = {0x90, note, 0x7F, 0x80, note, 0x00}; break;
        default: break;
      }
      sys::testing::InjectFromSource(sources[flooder], {TimedPacket{0, bytes}});
      floodPackets.fetch_add(1);
      // About a busy cable's pace: walks that overlap without a gap would
      // keep the editor's writes out (readers go first).
      std::this_thread::sleep_for(150us);
    }
  }

  // The interface's thread: every structural edit, the saves and the loads.
  void Edit() {
    std::minstd_rand random(7);
    const std::string file = path("stress.yqvp");
    TStringList clipboard;
    for (int round = 0; round < kEditRounds && (!Stopping() || round < kMinEditRounds); ++round) {
      if (round % 10 == 0) {
        Project().Save(file, nullptr);
        saves.fetch_add(1);
      }
      if (round % 20 == 15) {
        Project().Load(file, &loadErrors, 0, static_cast<int>(random() % 2));
        loads.fetch_add(1);
      }
      if (Project().GetCount() == 0) Project().AddPreset("P0");
      const int32_t presets = Project().GetCount();
      TTransList* preset = Project().GetPreset(static_cast<int32_t>(random() % presets));
      const int32_t count = preset->GetCount();
      const auto pick = [&](int32_t n) { return static_cast<int32_t>(random() % n); };
      switch (random() % 17) {
        case 0:
        case 1:
          if (count < kMaxTranslators) {
            TTransMsg* translator = newTranslator(kKinds[pick(kKindCount)]);
            if (preset->Insert(pick(count + 1), translator) < 0) delete translator;
          }
          break;
        case 2:
          if (count > 0) preset->Delete(pick(count), 1);
          break;
        case 3:
          if (count > 0) {
            TTransMsg* replacement = newTranslator(kKinds[pick(kKindCount)]);
            if (preset->Replace(pick(count), replacement) == 0) delete replacement;
          }
          break;
        case 4:
          if (count > 1) preset->Move(pick(count), pick(count));
          break;
        case 5:
          if (count > 0) {
            // Edits of a translator in place, under the write lock.
            std::unique_ptr<TTransMsg> model(newTranslator(kKinds[pick(kKindCount)]));
            TProjectLockScope lock(Project().getProjectLock(), 1);
            TTransMsg* translator = preset->GetTransMsg(pick(count));
            translator->SetOutAction(model->GetOutAction(), 1);
            translator->ImportOptions(kKinds[pick(kKindCount)].options, nullptr);
          }
          break;
        case 6:
          if (count > 0) preset->GetTransMsg(pick(count))->SetActive(pick(2));
          break;
        case 7:
          if (presets < kMaxPresets) Project().AddPreset("Added " + std::to_string(round));
          break;
        case 8:
          if (presets > 2) Project().DelPreset(pick(presets));
          break;
        case 9: Project().MovePreset(pick(presets), pick(presets), 1); break;
        case 10:
          preset->Rename("P" + std::to_string(pick(8)));
          preset->SetAlwaysActive(pick(4) == 0 ? 1 : 0);
          break;
        case 11: {
          TMidiAliasList ports;
          if (pick(2) != 0) ports.Add(synthOut);
          if (pick(2) != 0) {
            preset->SetDefaultOutPorts(&ports);
          } else {
            Project().SetDefaultOutPorts(&ports);
          }
          break;
        }
        case 12:
          if (presets < kMaxPresets) {
            clipboard.Clear();
            preset->ExportToStrings(clipboard);
            Project().InsertPresetFromExportedStrings(pick(presets + 1), clipboard, nullptr);
          }
          break;
        case 13:
          if (pick(2) != 0) {
            TMidiRouter::instance()->AddRoute(keysIn, synthOut);
          } else {
            TMidiRouter::instance()->RemoveAll();
          }
          break;
        case 14: engine->GlobalTransParams().setEnabled(pick(4) != 0 ? 1 : 0); break;
        case 15:
          if (presets < kMaxPresets && pick(2) != 0) {
            Project().ClonePreset(preset);
          } else {
            Project().SortPresets();
          }
          break;
        default: Project().SetComments("round " + std::to_string(round)); break;
      }
      editRounds.fetch_add(1);
      std::this_thread::sleep_for(200us);
    }
    engine->GlobalTransParams().setEnabled(1);
  }

  void SwitchPresets() {
    std::minstd_rand random(11);
    RecordingErrorHandler ignored;
    for (int n = 0; n < kSwitches && !Stopping(); ++n) {
      switch (random() % 5) {
        case 0:
          Project().ChangePresetIndex(static_cast<int32_t>(random() % 8) - 1, &ignored);
          break;
        case 1: Project().NextPreset(); break;
        case 2: Project().PreviousPreset(); break;
        case 3: Project().ChangePreset("P" + std::to_string(random() % 4), &ignored); break;
        default: Project().getFirstActivePresetIndex(); break;
      }
      switches.fetch_add(1);
      std::this_thread::sleep_for(300us);
    }
  }

  struct CountingCallback : TTimerCustomCallback {
    void OnTimerCustomCallback(const std::string&) override { calls.fetch_add(1); }
    std::atomic<int> calls{0};
  };

  void RunTimers() {
    std::minstd_rand random(13);
    TTTManager* timers = TTTManager::GetTransTimerManager();
    TTransTimerAction blink(0, "Blink", TimerTypeStart, TVarOrNumber(false, 1),
                            TVarOrNumber(false, 3), TVarOrNumber(false, 5));
    TTransTimerAction oneShot(0, "Blink", TimerTypeStart, TVarOrNumber(false, 0),
                              TVarOrNumber(false, 0), TVarOrNumber(false, 1));
    TTransTimerAction endless(0, "Endless", TimerTypeStart, TVarOrNumber(false, 2),
                              TVarOrNumber(false, 4), TVarOrNumber(false, 0));
    TTransTimerAction kill(0, "Blink", TimerTypeKill);
    TLocalVars locals{};
    _TOutgoingActionParams call{};
    call.globalParams = engine->GetGlobalTransParams();
    call.localVars = &locals;
    for (int n = 0; n < kTimerOps && !Stopping(); ++n) {
      switch (random() % 9) {
        case 0: timers->Start(blink, locals, engine->GlobalTransParams().globalVars); break;
        case 1: timers->Start(endless, locals, engine->GlobalTransParams().globalVars); break;
        case 2: timers->Stop(blink.GetTimerID()); break;
        case 3: timers->Stop(std::string("Endless")); break;
        case 4: oneShot.execute(call); break;
        case 5: kill.execute(call); break;
        case 6: timers->StartCustomTimer("Pulse", 1, 2, 3, &pulse); break;
        case 7: timers->GetActiveCount(); break;
        default:
          timers->SuspendAll();
          timers->ResumeAll();
          break;
      }
      timerOps.fetch_add(1);
      std::this_thread::sleep_for(500us);
    }
    timers->StopCustomTimer("Pulse");
    timers->RemoveAll();
  }

  // Device changes, and the feed's registrations with the MIDI manager and
  // the engine switched off and on again.
  void ChangeDevices() {
    std::minstd_rand random(17);
    const int32_t feedTypes[] = {etMidiIn, etMidiOut, etEventShows, etLogInAction, etProjectChange};
    int added = 0;
    for (int n = 0; n < kDeviceOps && !Stopping(); ++n) {
      const int input = inputs[random() % inputs.size()];
      switch (random() % 8) {
        case 7: {
          const int32_t type = feedTypes[random() % std::size(feedTypes)];
          queue->SetEventTypeEnabled(type, false);
          std::this_thread::sleep_for(1ms);
          queue->SetEventTypeEnabled(type, true);
          break;
        }
        case 0:
          if (added < kExtraDevices) {
            SimulatedDevice pads = KeyboardNamed("Pads" + std::to_string(added++));
            pads.entities[0].destinations.push_back({pads.name, 0});
            AddDevice(pads);
          }
          break;
        case 1: manager->RefreshDevList(false, true); break;
        case 2:
          manager->ClearFactoryCaches();
          manager->RefreshDevList(true, true);
          break;
        case 3:
          manager->SetSuspended(true);
          std::this_thread::sleep_for(1ms);
          manager->SetSuspended(false);
          break;
        case 4:
          manager->Close(input, true, false, false);
          std::this_thread::sleep_for(1ms);
          manager->Open(input, true, false);
          break;
        case 5:
          for (int i = 0; i < manager->GetDevCount(false); ++i) manager->Open(i, false, false);
          break;
        default: manager->Open(input, true, false); break;
      }
      deviceOps.fetch_add(1);
      std::this_thread::sleep_for(3ms);
    }
    manager->SetSuspended(false);
    for (const int input : inputs) manager->Open(input, true, false);
  }

  void PollFeed() {
    TGUIEventRecord record;
    for (;;) {
      if (!queue->GetEventBuffer().readAndRemoveMessage(record)) {
        if (Stopping()) return;
        std::this_thread::sleep_for(200us);
        continue;
      }
      records.fetch_add(1);
      const std::string fault = recordFault(record);
      const bool unexpectedError =
          record.type == etError && record.text != "message queue overflow";
      if (fault.empty() && isPlainText(record.text) && !unexpectedError) continue;
      std::lock_guard<std::mutex> hold(badMutex);
      if (badRecords.size() < 20) {
        badRecords.push_back("type " + std::to_string(record.type) + " (" + fault +
                             "): " + record.text);
      }
    }
  }

  // Runs the stress and ends it: after kStressTime, once the editor has
  // done its minimum, at the latest after kHardLimit.
  void RunStress() {
    Crew crew;
    for (int i = 0; i < kFlooders; ++i) {
      crew.Start("flooder " + std::to_string(i), [this, i] { Flood(i); });
    }
    crew.Start("editor", [this] { Edit(); });
    crew.Start("switcher", [this] { SwitchPresets(); });
    crew.Start("timers", [this] { RunTimers(); });
    crew.Start("devices", [this] { ChangeDevices(); });
    crew.Start("poller 0", [this] { PollFeed(); });
    crew.Start("poller 1", [this] { PollFeed(); });
    const auto started = Clock::now();
    while (Clock::now() - started < kHardLimit &&
           (Clock::now() - started < kStressTime || editRounds.load() < kMinEditRounds)) {
      std::this_thread::sleep_for(20ms);
    }
    stop.store(true);
    const std::vector<std::string> stuck =
        crew.Join(std::chrono::duration_cast<std::chrono::milliseconds>(kJoinLimit));
    if (!stuck.empty()) {
      std::string names;
      for (const std::string& name : stuck) names += " " + name;
      std::fprintf(stderr, "Stuck after the stress:%s (edit rounds %d, saves %d, loads %d)\n",
                   names.c_str(), editRounds.load(), saves.load(), loads.load());
      std::fflush(stderr);
      // Their threads cannot be joined or torn down.
      std::_Exit(1);
    }
  }

  // Stops whatever could still change the project: processing goes off
  // (preset switches may still be queued, and may queue further ones), the
  // MIDI service delivers what it holds, the timer thread ends and the
  // dispatcher's queues are emptied.
  void StopProducers() {
    engine->GlobalTransParams().setEnabled(0);
    ASSERT_TRUE(sys::testing::WaitUntilMidiServiceIdle());
    TTTManager* timers = TTTManager::GetTransTimerManager();
    timers->RemoveAll();
    ASSERT_TRUE(waitUntil([&] { return !timers->IsThreadActive(); }));
    engine->reset();
  }

  // Waits until the dispatcher has run a marker event queued now, so that
  // the record it may have been running has ended.
  void FlushDispatcher() {
    enginetest::Journal journal;
    enginetest::Shape flush{"flush"};
    flush.in = ttTimer;
    flush.out = ttSpecial;  // runs with processing off
    flush.accept = [](const TIncomingActionParams& e) { return e.value == kFlushTimer; };
    ASSERT_EQ(Project().AddPreset("Flush"), 1);
    const int32_t at = Project().GetCount() - 1;
    ASSERT_GE(Project().GetPreset(at)->Add(enginetest::makeTranslator(flush, &journal)), 0);
    TIncomingActionParams event{};
    event.type = ttTimer;
    event.context = 1;
    event.value = kFlushTimer;
    engine->HandleIncomingActionAsync(event);
    ASSERT_TRUE(journal.WaitFor("flush"));
    ASSERT_EQ(Project().DelPreset(at), 1);
  }

  TempDir temp{"stress_test"};
  std::vector<sys::MIDIEndpointRef> sources;
  sys::MIDIEndpointRef synthDestination = 0;
  std::vector<int> inputs;
  int synthIndex = -1;
  TMidiAlias* synthOut = nullptr;
  TMidiAlias* keysIn = nullptr;
  MidiManager* manager = nullptr;
  std::unique_ptr<TTransEngine> engine;
  std::unique_ptr<TMYEventQueue> queue;

  std::atomic<bool> stop{false};
  std::atomic<int> floodPackets{0};
  std::atomic<int> editRounds{0};
  std::atomic<int> saves{0};
  std::atomic<int> loads{0};
  std::atomic<int> switches{0};
  std::atomic<int> timerOps{0};
  std::atomic<int> deviceOps{0};
  std::atomic<int> records{0};
  CountingCallback pulse;
  RecordingErrorHandler loadErrors;
  std::mutex badMutex;
  std::vector<std::string> badRecords;
};

TEST_F(StressTest, FloodsEditsSwitchesTimersDevicesAndPollsTogetherLeaveAConsistentEngine) {
  RunStress();

  // Every side got its share of the time.
  EXPECT_GT(floodPackets.load(), 100);
  EXPECT_GE(editRounds.load(), kMinEditRounds);
  EXPECT_GE(saves.load(), 4);
  EXPECT_GE(loads.load(), 2);
  EXPECT_GT(switches.load(), 10);
  EXPECT_GT(timerOps.load(), 10);
  EXPECT_GT(deviceOps.load(), 10);
  EXPECT_GT(records.load(), 0);
  EXPECT_GT(engine->GlobalTransParams().stats.incoming[ttMidi].load(), 0);
  EXPECT_FALSE(sys::testing::SentTo(synthDestination).empty());
  for (const std::string& text : loadErrors.texts()) ADD_FAILURE() << "load: " << text;
  {
    std::lock_guard<std::mutex> hold(badMutex);
    for (const std::string& bad : badRecords) ADD_FAILURE() << bad;
  }

  // No lock is left held: once nothing produces work any more, each of
  // these gets its lock at once, and after the last walk the project lock
  // is free.
  ASSERT_NO_FATAL_FAILURE(StopProducers());
  YRWLock& lock = Project().getProjectLock();
  mustReturn("the project write lock", [&lock] {
    lock.Enter(1);
    lock.Leave(1);
  });
  MidiManager* midi = manager;
  mustReturn("the MIDI manager's refresh lock", [midi] { midi->GetInDevIndexByName("Keys0"); });
  mustReturn("the timer manager's lock",
             [] { TTTManager::GetTransTimerManager()->GetActiveCount(); });
  TRuntimeDispatcherImpl* dispatcher = engine->GetRuntimeDispatcher();
  ASSERT_NE(dispatcher, nullptr);
  mustReturn("the dispatcher's lock", [dispatcher] { dispatcher->GetUtilizationPercent(); });
  ASSERT_NO_FATAL_FAILURE(FlushDispatcher());
  EXPECT_TRUE(waitUntil([&lock] { return lock.getReaderCount() == 0; }));
  EXPECT_EQ(lock.getWriterCount(), 0);

  // The feed still takes and gives records.
  TGUICallbacks& feed = queue->GetEventBuffer();
  queue->Close();
  feed.clear();
  EXPECT_TRUE(feed.enqueue(etLogMessage, "after the stress"));
  TGUIEventRecord record;
  ASSERT_TRUE(feed.readAndRemoveMessage(record));
  EXPECT_EQ(record.text, "after the stress");

  // The project saved now loads back to the same file.
  const std::string first = path("first.yqvp");
  const std::string second = path("second.yqvp");
  ASSERT_EQ(Project().Save(first, nullptr), 1);
  const int32_t presets = Project().GetCount();
  ASSERT_EQ(Project().Load(first, &loadErrors, 0, 0), presets);
  ASSERT_EQ(Project().Save(second, nullptr), 1);
  EXPECT_TRUE(loadErrors.texts().empty());
  const std::string saved = readFile(first);
  EXPECT_NE(saved.find("[Preset.0]"), std::string::npos);
  EXPECT_EQ(saved, readFile(second));
}

}  // namespace
