// Moving data through the MIDI service: the receive thread, its ordering,
// read procedures that send, disposing while delivering, sysex, flushing,
// and the other programs of the test control.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "sys/midi/MidiService.h"
#include "sys/testing/MidiServiceControl.h"
#include "tests/support/MidiServiceTestSupport.h"

namespace midi_test {
namespace {

using namespace sys;
using sys::testing::HeardBy;
using sys::testing::InjectFromSource;
using sys::testing::SentTo;

// A list of the given packets.
MIDIPacketListBuffer ListOf(const std::vector<TimedPacket>& packets) {
  // Room for the bytes of two packets of the greatest length, 65535 each, plus 272 for each
  // packet's header and padding. A list with more data than that would need a larger buffer,
  // because the results of the adds below are not checked.
  MIDIPacketListBuffer buffer(65536 * 2 + 272 * packets.size());
  MIDIPacket* packet = MIDIPacketListInit(buffer.list());
  for (const TimedPacket& p : packets) {
    packet = MIDIPacketListAdd(buffer.list(), buffer.size(), packet, p.time, p.bytes.size(),
                               p.bytes.data());
  }
  return buffer;
}

TEST_F(MidiServiceTest, InjectedPacketsReachTheReadProcedureOnTheReceiveThread) {
  const auto device = AddKeyboard("Keys");
  const MIDIClientRef client = NewClient();
  Recorder recorder;
  // Its value does not matter: the address is the connection's reference, and the read procedure
  // must be handed exactly this pointer.
  int connection = 0;
  const MIDIPortRef port = NewInputPort(client, &Recorder::Read, &recorder);
  ASSERT_EQ(MIDIPortConnectSource(port, device.sources[0], &connection), kMidiOk);

  // Several messages in one packet, and a second packet.
  const std::vector<TimedPacket> packets = {{1000, {0xF0, 0x01, 0x02, 0xF7, 0x90, 0x3C, 0x7F}},
                                            {2000, {0xF8}}};
  ASSERT_EQ(InjectFromSource(device.sources[0], packets), kMidiOk);
  // The wait shows that the read procedure was called; Idle then makes sure nothing is still
  // running or queued before the recorder is read.
  ASSERT_TRUE(recorder.WaitForLists(1));
  ASSERT_TRUE(Idle());
  EXPECT_EQ(recorder.packets(), packets);
  // Both packets came in a single call, and the first still holds its sysex and its note together:
  // the service does not split packets into messages on this path.
  EXPECT_EQ(recorder.packetsPerList(), std::vector<uint32_t>{2});
  EXPECT_EQ(recorder.connections(), std::vector<void*>{&connection});
  EXPECT_NE(recorder.threads()[0], std::this_thread::get_id());
}

TEST_F(MidiServiceTest, DeliveriesKeepTheOrderTheyWereMadeIn) {
  const auto device = AddKeyboard("Keys");
  const MIDIClientRef client = NewClient();
  MIDIEndpointRef virtualSource = 0;
  ASSERT_EQ(MIDISourceCreate(client, Name("V").get(), &virtualSource), kMidiOk);
  Recorder recorder;
  const MIDIPortRef port = NewInputPort(client, &Recorder::Read, &recorder);
  // Two distinct addresses, one for each connection, let the recorder tell the device's deliveries
  // from the virtual source's.
  int fromDevice = 1, fromVirtual = 2;
  ASSERT_EQ(MIDIPortConnectSource(port, device.sources[0], &fromDevice), kMidiOk);
  ASSERT_EQ(MIDIPortConnectSource(port, virtualSource, &fromVirtual), kMidiOk);

  constexpr int kCount = 500;
  for (int i = 0; i < kCount; ++i) {
    // The time carries the running number, so a swapped or lost delivery shows up as a wrong time.
    // The modulo keeps the data byte below 128, as MIDI requires.
    const TimedPacket packet{static_cast<uint64_t>(i), {0xB0, 0x07, static_cast<uint8_t>(i % 128)}};
    if (i % 2 == 0) {
      ASSERT_EQ(InjectFromSource(device.sources[0], {packet}), kMidiOk);
    } else {
      // The two sources enter the service by different calls, an injection and MIDIReceived.
      // Taking turns between them shows that they share one order and not one queue for each
      // source.
      ASSERT_EQ(MIDIReceived(virtualSource, ListOf({packet}).list()), kMidiOk);
    }
  }
  ASSERT_TRUE(Idle());
  const auto packets = recorder.packets();
  const auto connections = recorder.connections();
  ASSERT_EQ(packets.size(), static_cast<std::size_t>(kCount));
  // Each list held one packet, so packets and connections have the same length and the same index
  // belongs to the same delivery.
  for (int i = 0; i < kCount; ++i) {
    ASSERT_EQ(packets[i].time, static_cast<uint64_t>(i));
    ASSERT_EQ(connections[i], i % 2 == 0 ? &fromDevice : &fromVirtual);
  }
}

// Forwards everything it receives to a destination through an output port.
struct Forwarder {
  MIDIPortRef output = 0;
  MIDIEndpointRef destination = 0;
  // Starts at a value that is not success, so a read procedure that never ran cannot pass for one
  // whose send worked. Atomic because the receive thread writes it and the test reads it.
  std::atomic<MIDIStatus> lastStatus{1};
  static void Read(const MIDIPacketList* list, void* refCon, void*) {
    auto* self = static_cast<Forwarder*>(refCon);
    // Sends while the service is still inside the delivery that called this. A service that held a
    // lock over the call, and took it again to send, would hang here.
    self->lastStatus = MIDISend(self->output, self->destination, list);
  }
};

TEST_F(MidiServiceTest, AReadProcedureMaySendFromTheReceiveThread) {
  const auto keys = AddKeyboard("Keys");
  const auto synth = AddKeyboard("Synth");
  const MIDIClientRef client = NewClient();
  Forwarder forwarder;
  forwarder.output = NewOutputPort(client);
  forwarder.destination = synth.destinations[0];
  const MIDIPortRef input = NewInputPort(client, &Forwarder::Read, &forwarder);
  ASSERT_EQ(MIDIPortConnectSource(input, keys.sources[0], nullptr), kMidiOk);

  const std::vector<TimedPacket> packets = {{5, {0x90, 0x3C, 0x7F}}, {6, {0x80, 0x3C, 0x00}}};
  for (const TimedPacket& p : packets) ASSERT_EQ(InjectFromSource(keys.sources[0], {p}), kMidiOk);
  // Has to cover two steps: the delivery to the forwarder, and the one to the synth that the
  // forwarder queues while the first is running.
  ASSERT_TRUE(Idle());
  EXPECT_EQ(forwarder.lastStatus, kMidiOk);
  EXPECT_EQ(SentTo(synth.destinations[0]), packets);
}

// ---- disposing while a read procedure runs ---------------------------------

// Blocks in its first call until released; counts calls begun and ended.
struct BlockingReader {
  // The two gates are used in a fixed order: the test waits for entered, does its work while the
  // receive thread is held, then opens release. Without that last step the thread would stay
  // blocked and Idle could not succeed.
  Gate entered, release;
  std::atomic<int> calls{0};
  std::atomic<int> finished{0};
  int payload = 0;  // touched by every call: freed memory would show
  static void Read(const MIDIPacketList*, void* refCon, void*) {
    auto* self = static_cast<BlockingReader*>(refCon);
    ++self->payload;
    if (self->calls++ == 0) {
      self->entered.Open();
      self->release.Wait();
    }
    // Counted after the wait, so a count of 1 seen by another thread means that the first call has
    // got past the gate and touches nothing else of the reader.
    ++self->finished;
  }
};

struct DisposeCase {
  const char* what;
  // Stops the deliveries to the reader; gets client, port, source.
  std::function<MIDIStatus(MIDIClientRef, MIDIPortRef, MIDIEndpointRef)> stop;
  bool waits;  // for the read procedure running now
};

// GoogleTest finds this by its name when it prints a parameter; without it a failure would show
// the raw bytes of the struct.
void PrintTo(const DisposeCase& c, std::ostream* out) { *out << c.what; }

class DisposeWhileDelivering : public MidiServiceTest,
                               public ::testing::WithParamInterface<DisposeCase> {};

TEST_P(DisposeWhileDelivering, DropsTheQueuedDeliveriesAndWaitsForTheRunningOne) {
  const DisposeCase& c = GetParam();
  const auto device = AddKeyboard("Keys");
  const MIDIClientRef client = NewClient();
  // On the heap so that the test can free it while the service goes on. A late call would then
  // touch freed memory, which a memory checker reports.
  auto reader = std::make_unique<BlockingReader>();
  const MIDIPortRef port = NewInputPort(client, &BlockingReader::Read, reader.get());
  ASSERT_EQ(MIDIPortConnectSource(port, device.sources[0], nullptr), kMidiOk);
  // The first delivery will block in the reader and the other nine pile up behind it. Those nine
  // are what the stop has to discard.
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(InjectFromSource(device.sources[0], {{0, {0xF8}}}), kMidiOk);
  }
  // From here on a call is certainly running. Stopping any earlier might find it still in the
  // queue, and there would be nothing to wait for.
  ASSERT_TRUE(reader->entered.Wait());

  std::atomic<int> finishedAtReturn{-1};
  // On a thread of its own, because a stop that waits cannot return before the gate opens, and it
  // is this thread that opens it. Called directly, the two would wait for each other.
  std::thread stopper([&] {
    EXPECT_EQ(c.stop(client, port, device.sources[0]), kMidiOk);
    // Taken as soon as the stop returns: 1 if it waited for the running call, 0 if it came back
    // while the reader was still blocked.
    finishedAtReturn = reader->finished.load();
  });
  // Give the stopper time to reach its wait; a stop that does not wait
  // returns meanwhile and is caught below.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  reader->release.Open();
  stopper.join();
  if (c.waits) {
    EXPECT_EQ(finishedAtReturn, 1);
  }
  ASSERT_TRUE(Idle());
  // Of the ten deliveries only the running one was made. This holds for the case that does not
  // wait as well: there the nine are dropped too.
  EXPECT_EQ(reader->calls, 1);
  reader.reset();  // nothing may call it any more

  if (c.waits) {
    // In the cases that wait, the device is still there and accepts data, but no reader is
    // connected any longer, so this must end nowhere. After a removal the source itself is gone,
    // so the step is left out.
    ASSERT_EQ(InjectFromSource(device.sources[0], {{0, {0xF8}}}), kMidiOk);
  }
  EXPECT_TRUE(Idle());
}

INSTANTIATE_TEST_SUITE_P(
    MidiService, DisposeWhileDelivering,
    ::testing::Values(DisposeCase{"PortDispose",
                                  [](MIDIClientRef, MIDIPortRef port, MIDIEndpointRef) {
                                    return MIDIPortDispose(port);
                                  },
                                  true},
                      DisposeCase{"Disconnect",
                                  [](MIDIClientRef, MIDIPortRef port, MIDIEndpointRef source) {
                                    // Ends one connection and leaves the port in place, but the
                                    // caller may free what the procedure uses just as after
                                    // disposing of the port, so it has to wait in the same way.
                                    return MIDIPortDisconnectSource(port, source);
                                  },
                                  true},
                      DisposeCase{"ClientDispose",
                                  [](MIDIClientRef client, MIDIPortRef, MIDIEndpointRef) {
                                    return MIDIClientDispose(client);
                                  },
                                  true},
                      // The device's going drops its data; the port and its procedure stay.
                      DisposeCase{"DeviceRemoval",
                                  [](MIDIClientRef, MIDIPortRef, MIDIEndpointRef source) {
                                    // The case is given only the source, so the way to the device
                                    // leads over its entity: source, entity, device.
                                    MIDIEntityRef entity = 0;
                                    MIDIDeviceRef device = 0;
                                    MIDIEndpointGetEntity(source, &entity);
                                    MIDIEntityGetDevice(entity, &device);
                                    return sys::testing::RemoveDevice(device);
                                  },
                                  false}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(MidiServiceTest, DisposingAVirtualDestinationWaitsForItsReadProcedure) {
  const MIDIClientRef client = NewClient();
  // The same arrangement as with the ports, but the procedure belongs to a virtual destination and
  // is fed directly by another program, without port or connection.
  auto reader = std::make_unique<BlockingReader>();
  MIDIEndpointRef destination = 0;
  ASSERT_EQ(MIDIDestinationCreate(client, Name("Out").get(), &BlockingReader::Read, reader.get(),
                                  &destination),
            kMidiOk);
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(sys::testing::SendAsOtherProgram(destination, {{0, {0xFE}}}), kMidiOk);
  }
  ASSERT_TRUE(reader->entered.Wait());
  std::atomic<int> finishedAtReturn{-1};
  std::thread disposer([&] {
    EXPECT_EQ(MIDIEndpointDispose(destination), kMidiOk);
    finishedAtReturn = reader->finished.load();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  reader->release.Open();
  disposer.join();
  EXPECT_EQ(finishedAtReturn, 1);
  // The first of the five messages was running and the other four were dropped with the
  // destination.
  EXPECT_EQ(reader->calls, 1);
  reader.reset();
  // The reference is dead after disposing: a sender that kept it is refused at once and nothing is
  // queued for the freed reader.
  EXPECT_EQ(sys::testing::SendAsOtherProgram(destination, {{0, {0xFE}}}), kMidiInvalidEndpoint);
  EXPECT_TRUE(Idle());
}

// Disposes of its own port from inside its read procedure.
struct SelfDisposer {
  MIDIPortRef port = 0;
  std::atomic<int> calls{0};
  std::atomic<MIDIStatus> status{1};
  static void Read(const MIDIPacketList*, void* refCon, void*) {
    auto* self = static_cast<SelfDisposer*>(refCon);
    // Disposing of a port normally waits for its running procedure, which here is this very call,
    // so the service has to notice the case and not wait. Only the first call disposes; a later
    // one would be counted without overwriting the status.
    if (self->calls++ == 0) self->status = MIDIPortDispose(self->port);
  }
};

TEST_F(MidiServiceTest, AReadProcedureMayDisposeOfItsOwnPort) {
  const auto device = AddKeyboard("Keys");
  const MIDIClientRef client = NewClient();
  SelfDisposer self;
  self.port = NewInputPort(client, &SelfDisposer::Read, &self);
  ASSERT_EQ(MIDIPortConnectSource(self.port, device.sources[0], nullptr), kMidiOk);
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(InjectFromSource(device.sources[0], {{0, {0xF8}}}), kMidiOk);
  ASSERT_TRUE(Idle());
  EXPECT_EQ(self.status, kMidiOk);
  // The first call disposed of the port, so the other four messages found no reader, whether they
  // were queued before or injected after it.
  EXPECT_EQ(self.calls, 1);
}

// ---- sending to devices, sysex, flushing -----------------------------------

TEST_F(MidiServiceTest, ADeviceDestinationRecordsLongPacketsWithTheirTimeStamps) {
  const auto device = AddKeyboard("Synth");
  const MIDIClientRef client = NewClient();
  const MIDIPortRef output = NewOutputPort(client);
  // The greatest length a packet can have. The short packet behind it shows that the step from one
  // packet to the next also works after the longest one.
  std::vector<uint8_t> sysex(65535, 0x22);
  sysex.front() = 0xF0;
  sysex.back() = 0xF7;
  const std::vector<TimedPacket> packets = {{7000, sysex}, {9000, {0xC0, 0x05}}};
  ASSERT_EQ(MIDISend(output, device.destinations[0], ListOf(packets).list()), kMidiOk);
  ASSERT_TRUE(Idle());
  EXPECT_EQ(SentTo(device.destinations[0]), packets);
}

// What is forgotten is not kept: the record holds only what came since,
// and the other destinations' records stay.
TEST_F(MidiServiceTest, ADestinationsRecordForgottenHoldsOnlyWhatCameAfter) {
  const auto synth = AddKeyboard("Synth");
  const auto drums = AddKeyboard("Drums");
  const MIDIClientRef client = NewClient();
  const MIDIPortRef output = NewOutputPort(client);
  const std::vector<TimedPacket> before = {{1, {0x90, 0x3C, 0x7F}}};
  const std::vector<TimedPacket> after = {{2, {0x80, 0x3C, 0x00}}};
  for (const auto* destination : {&synth, &drums}) {
    ASSERT_EQ(MIDISend(output, destination->destinations[0], ListOf(before).list()), kMidiOk);
  }
  // Both sends must have been recorded before the record is cleared. One still in the queue would
  // arrive after the clearing and look like new data.
  ASSERT_TRUE(Idle());
  sys::testing::ForgetSentTo(synth.destinations[0]);
  EXPECT_TRUE(SentTo(synth.destinations[0]).empty());
  ASSERT_EQ(MIDISend(output, synth.destinations[0], ListOf(after).list()), kMidiOk);
  ASSERT_TRUE(Idle());
  EXPECT_EQ(SentTo(synth.destinations[0]), after);
  EXPECT_EQ(SentTo(drums.destinations[0]), before);
}

struct SysexWatch {
  std::atomic<int> completions{0};
  std::atomic<bool> completeSeenInProc{false};
  std::atomic<bool> onCaller{false};
  // The thread that creates the watch, here the one that sends. Done compares it with its own
  // thread to show that completion does not run on the sender's.
  std::thread::id caller = std::this_thread::get_id();
  static void Done(MIDISysexSendRequest* request) {
    auto* self = static_cast<SysexWatch*>(request->completionRefCon);
    // The flag must already be set when the procedure runs. It is copied here because looking at
    // it after Idle could not tell whether it was set before the call or after it.
    self->completeSeenInProc = request->complete.load();
    self->onCaller = std::this_thread::get_id() == self->caller;
    ++self->completions;
  }
};

TEST_F(MidiServiceTest, ASysexSendCompletesAfterItsDataWasSentInPacketsOfAtMost65535Bytes) {
  const auto device = AddKeyboard("Synth");
  // More than one packet can hold: 70000 bytes make one packet of 65535 and one of 4465. F0 and F7
  // at the two ends show that the pieces come in order and that the cut adds no framing of its
  // own.
  std::vector<uint8_t> data(70000, 0x33);
  data.front() = 0xF0;
  data.back() = 0xF7;
  SysexWatch watch;
  MIDISysexSendRequest request;
  request.destination = device.destinations[0];
  request.data = data.data();
  request.bytesToSend = static_cast<uint32_t>(data.size());
  request.complete = true;  // the service clears it on acceptance
  request.completionProc = &SysexWatch::Done;
  request.completionRefCon = &watch;
  ASSERT_EQ(MIDISendSysex(&request), kMidiOk);
  ASSERT_TRUE(Idle());

  EXPECT_TRUE(request.complete);
  // One completion for the whole request and not one for each packet.
  EXPECT_EQ(watch.completions, 1);
  EXPECT_TRUE(watch.completeSeenInProc);
  EXPECT_FALSE(watch.onCaller);
  const auto sent = SentTo(device.destinations[0]);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].bytes.size(), 65535u);
  EXPECT_EQ(sent[1].bytes.size(), 70000u - 65535u);
  EXPECT_EQ(sent[0].bytes.front(), 0xF0);
  EXPECT_EQ(sent[1].bytes.back(), 0xF7);
}

TEST_F(MidiServiceTest, ASysexSendToAVanishedDestinationStillCompletes) {
  const MIDIClientRef client = NewClient();
  auto reader = std::make_unique<BlockingReader>();
  MIDIEndpointRef blocker = 0;  // holds the receive thread while the device goes
  ASSERT_EQ(
      MIDIDestinationCreate(client, Name("B").get(), &BlockingReader::Read, reader.get(), &blocker),
      kMidiOk);
  // Occupies the receive thread, so the sysex sent below is certainly still queued when its
  // destination disappears.
  ASSERT_EQ(sys::testing::SendAsOtherProgram(blocker, {{0, {0xFE}}}), kMidiOk);
  ASSERT_TRUE(reader->entered.Wait());

  const auto device = AddKeyboard("Synth");
  const uint8_t data[] = {0xF0, 0x7E, 0xF7};
  SysexWatch watch;
  MIDISysexSendRequest request;
  request.destination = device.destinations[0];
  request.data = data;
  request.bytesToSend = sizeof data;
  request.completionProc = &SysexWatch::Done;
  request.completionRefCon = &watch;
  ASSERT_EQ(MIDISendSysex(&request), kMidiOk);
  // The request has been accepted but not delivered. From here its data can reach nobody, yet the
  // sender still waits for the completion before it can reuse the memory.
  ASSERT_EQ(sys::testing::RemoveDevice(device.device), kMidiOk);
  reader->release.Open();
  ASSERT_TRUE(Idle());
  // Completion means that the service is done with the request and its data, not that the bytes
  // arrived: nothing was recorded for the removed device.
  EXPECT_TRUE(request.complete);
  EXPECT_EQ(watch.completions, 1);
  EXPECT_TRUE(SentTo(device.destinations[0]).empty());

  MIDISysexSendRequest bad;
  // A source is a valid endpoint but not one that can be sent to, so it is refused like an unknown
  // one, and with an error other than the one for a null request.
  bad.destination = device.sources[0];
  EXPECT_EQ(MIDISendSysex(&bad), kMidiInvalidEndpoint);
  EXPECT_EQ(MIDISendSysex(nullptr), kMidiBadParameter);
}

TEST_F(MidiServiceTest, FlushingDropsOnlyOurOwnOutputNotDeliveredYet) {
  const auto synth = AddKeyboard("Synth");
  const auto other = AddKeyboard("Other");
  const MIDIClientRef client = NewClient();
  const MIDIPortRef output = NewOutputPort(client);
  MIDIEndpointRef ourSource = 0, ourDestination = 0, blocker = 0;
  Recorder recorder;
  ASSERT_EQ(MIDISourceCreate(client, Name("In").get(), &ourSource), kMidiOk);
  ASSERT_EQ(
      MIDIDestinationCreate(client, Name("Out").get(), &Recorder::Read, &recorder, &ourDestination),
      kMidiOk);
  // Stands for another program connected to our source; what it hears shows whether data given to
  // MIDIReceived survived the flush.
  const auto listener = sys::testing::ListenAsOtherProgram(ourSource);
  // Hold the receive thread so that everything below stays queued.
  auto reader = std::make_unique<BlockingReader>();
  ASSERT_EQ(
      MIDIDestinationCreate(client, Name("B").get(), &BlockingReader::Read, reader.get(), &blocker),
      kMidiOk);
  ASSERT_EQ(sys::testing::SendAsOtherProgram(blocker, {{0, {0xFE}}}), kMidiOk);
  ASSERT_TRUE(reader->entered.Wait());

  const std::vector<TimedPacket> packets = {{0, {0x90, 0x3C, 0x7F}}};
  const auto note = ListOf(packets);
  // Four deliveries are queued behind the blocker: two sends to devices, one from our virtual
  // source and one from another program to our virtual destination.
  ASSERT_EQ(MIDISend(output, synth.destinations[0], note.list()), kMidiOk);
  ASSERT_EQ(MIDISend(output, other.destinations[0], note.list()), kMidiOk);
  ASSERT_EQ(MIDIReceived(ourSource, note.list()), kMidiOk);
  ASSERT_EQ(sys::testing::SendAsOtherProgram(ourDestination, packets), kMidiOk);
  // Flushes three of the four endpoints and leaves the device named Other out, so its packet shows
  // that a flush is limited to the endpoint it names.
  for (MIDIEndpointRef endpoint : {synth.destinations[0], ourSource, ourDestination}) {
    ASSERT_EQ(MIDIFlushOutput(endpoint), kMidiOk);
  }
  reader->release.Open();
  ASSERT_TRUE(Idle());
  EXPECT_TRUE(SentTo(synth.destinations[0]).empty());
  EXPECT_EQ(SentTo(other.destinations[0]), packets);
  // Data handed to our own virtual source is output of this program too, so the flush takes it
  // although it went through no output port.
  EXPECT_TRUE(HeardBy(listener).empty());
  EXPECT_EQ(recorder.packets(), packets);  // another program's data is not ours to drop
}

// ---- other programs ----------------------------------------------------------

TEST_F(MidiServiceTest, AnotherProgramHearsWhatIsHandedToOurVirtualSource) {
  const MIDIClientRef client = NewClient();
  MIDIEndpointRef source = 0;
  ASSERT_EQ(MIDISourceCreate(client, Name("My In").get(), &source), kMidiOk);
  const auto listener = sys::testing::ListenAsOtherProgram(source);
  ASSERT_NE(listener, 0u);
  // An endpoint that does not exist gives no listener, and 0 stands for that; the check above
  // relies on this value.
  EXPECT_EQ(sys::testing::ListenAsOtherProgram(0xBAD), 0u);

  const uint64_t now = AudioGetCurrentHostTime();
  const std::vector<TimedPacket> packets = {{now, {0xC0, 0x05}}};
  ASSERT_EQ(MIDIReceived(source, ListOf(packets).list()), kMidiOk);
  ASSERT_TRUE(Idle());
  EXPECT_EQ(HeardBy(listener), packets);

  sys::testing::StopListening(listener);
  ASSERT_EQ(MIDIReceived(source, ListOf(packets).list()), kMidiOk);
  ASSERT_TRUE(Idle());
  // Empty although the first packet had been heard: once stopped, the listener takes in nothing
  // new and its earlier record is gone as well.
  EXPECT_TRUE(HeardBy(listener).empty());
}

TEST_F(MidiServiceTest, AnotherProgramFeedsOurVirtualDestination) {
  const MIDIClientRef client = NewClient();
  Recorder recorder;
  MIDIEndpointRef destination = 0;
  ASSERT_EQ(
      MIDIDestinationCreate(client, Name("My Out").get(), &Recorder::Read, &recorder, &destination),
      kMidiOk);
  std::vector<uint8_t> sysex(20000, 0x01);
  sysex.front() = 0xF0;
  sysex.back() = 0xF7;
  // The second packet uses running status: one status byte 90 followed by two pairs of data bytes.
  // It has to arrive as it is, neither cut into two notes nor given the missing status byte.
  const std::vector<TimedPacket> packets = {{42, sysex}, {43, {0x90, 0x3C, 0x7F, 0x3E, 0x7F}}};
  ASSERT_EQ(sys::testing::SendAsOtherProgram(destination, packets), kMidiOk);
  ASSERT_TRUE(Idle());
  EXPECT_EQ(recorder.packets(), packets);
  // A virtual destination is reached without a connection, so its procedure gets a null connection
  // reference. The single entry also shows that both packets came in one call.
  EXPECT_EQ(recorder.connections(), std::vector<void*>{nullptr});
}

TEST_F(MidiServiceTest, OurOwnSendToOurVirtualDestinationArrivesThere) {
  const MIDIClientRef client = NewClient();
  Recorder recorder;
  MIDIEndpointRef destination = 0;
  ASSERT_EQ(
      MIDIDestinationCreate(client, Name("Loop").get(), &Recorder::Read, &recorder, &destination),
      kMidiOk);
  const std::vector<TimedPacket> packets = {{1, {0xB0, 0x01, 0x02}}};
  // No connecting is needed: the destination is addressed directly, and the service passes the
  // send back to this program's own read procedure.
  ASSERT_EQ(MIDISend(NewOutputPort(client), destination, ListOf(packets).list()), kMidiOk);
  ASSERT_TRUE(Idle());
  EXPECT_EQ(recorder.packets(), packets);
}

TEST_F(MidiServiceTest, TheServiceWorksAgainAfterAReset) {
  const auto device = AddKeyboard("Keys");
  // Leaves a delivery behind that the test does not wait for, so the reset has to cope with a
  // service that has just been in use.
  ASSERT_EQ(InjectFromSource(device.sources[0], {{0, {0xF8}}}), kMidiOk);
  ASSERT_TRUE(sys::testing::ResetMidiService());
  // The device added before is gone, so the reset clears the setup and not just the queue.
  EXPECT_EQ(MIDIGetNumberOfSources(), 0u);

  const auto again = AddKeyboard("Keys");
  EXPECT_NE(again.sources[0], device.sources[0]);  // references are not reused
  Recorder recorder;
  const MIDIPortRef port = NewInputPort(NewClient(), &Recorder::Read, &recorder);
  ASSERT_EQ(MIDIPortConnectSource(port, again.sources[0], nullptr), kMidiOk);
  ASSERT_EQ(InjectFromSource(again.sources[0], {{3, {0xFA}}}), kMidiOk);
  ASSERT_TRUE(Idle());
  // The single packet sent after the reset is all there is: the receive thread runs again and
  // nothing from before has come through.
  EXPECT_EQ(recorder.packets(), (std::vector<TimedPacket>{{3, {0xFA}}}));
}

}  // namespace
}  // namespace midi_test
