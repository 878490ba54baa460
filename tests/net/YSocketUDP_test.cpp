// UDP sockets on the loopback interface only; every wait is bounded.
#include "net/YSocketUDP.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include "base/DebugOutput.h"
#include "tests/support/WaitUntil.h"

namespace {

// A copy of what one callback received, so that tests need not rely on the receive buffer after
// the callback returns.
struct Datagram {
  std::string bytes;
  std::string sender;
};

// Notes what a socket reports. The callbacks may run on the receive thread while the test reads
// the results, so the counters are atomic and the list is guarded by the mutex.
class Recorder : public YSocketUDP::Listener {
 public:
  void OnSocketClosed(YSocketUDP*) override {
    // Counted before the signal is set, so a test woken by the signal already sees the new count.
    ++closed;
    closedSignal.set();
  }
  void OnDatagramReceived(YSocketUDP* socket, const uint8_t* bytes, int length,
                          const YNetAddress& sender) override {
    {
      // The lock ends with this block, before close() below is called. No call into the socket is
      // made while the mutex is held.
      std::lock_guard<std::mutex> hold(mutex_);
      datagrams_.push_back(
          {std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length)),
           sender.getAddressAndPortString()});
    }
    if (closeOnDatagram) socket->close();
  }
  void OnReceiveTimeout(YSocketUDP*) override { ++timeouts; }

  // Returns a copy made under the lock, which the test can read while further datagrams arrive.
  std::vector<Datagram> datagrams() {
    std::lock_guard<std::mutex> hold(mutex_);
    return datagrams_;
  }
  size_t count() {
    std::lock_guard<std::mutex> hold(mutex_);
    return datagrams_.size();
  }

  std::atomic<int> closed{0};
  std::atomic<int> timeouts{0};
  std::atomic<bool> closeOnDatagram{false};
  TestSignal closedSignal;

 private:
  std::mutex mutex_;
  std::vector<Datagram> datagrams_;
};

// Catches the debug output, so that a test can check what the socket reported about a failure.
class YSocketUDPTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lambda captures nothing, so that it can serve as a plain function; it reaches the text
    // through the static accessor. Each line replaces the one before it.
    EH_set_output_func([](const char* line) { lastDebugLine() = line; });
  }
  void TearDown() override { EH_set_output_func(nullptr); }
  // The string lives as long as the program and is not cleared between tests.
  static std::string& lastDebugLine() {
    static std::string line;
    return line;
  }
};

// The decision is tested without a socket: it depends only on the receive result, the errno value
// and the running error count, which the caller keeps.
TEST(YSocketReceiveStepTest, ErrorsAreRetriedAHundredTimesInARowAndADatagramEndsTheRow) {
  int errors = 0;
  EXPECT_EQ(YSocketUDP::ReceiveStep::kIgnore, YSocketUDP::nextReceiveStep(0, 0, errors));
  EXPECT_EQ(YSocketUDP::ReceiveStep::kTimeout, YSocketUDP::nextReceiveStep(-1, EAGAIN, errors));
  EXPECT_EQ(YSocketUDP::ReceiveStep::kStop, YSocketUDP::nextReceiveStep(-1, EBADF, errors));
  // The count is still 0 here. Had the empty datagram, the time-out or EBADF raised it, the last
  // of these hundred calls would no longer be a retry.
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(YSocketUDP::ReceiveStep::kRetry, YSocketUDP::nextReceiveStep(-1, EINTR, errors)) << i;
  }
  EXPECT_EQ(YSocketUDP::ReceiveStep::kDeliver, YSocketUDP::nextReceiveStep(3, 0, errors));
  EXPECT_EQ(0, errors);
  // ENOMEM is counted just like EINTR above, and the row starts afresh because the datagram set
  // the count back to 0.
  for (int i = 0; i < 100; ++i) YSocketUDP::nextReceiveStep(-1, ENOMEM, errors);
  EXPECT_EQ(YSocketUDP::ReceiveStep::kStop, YSocketUDP::nextReceiveStep(-1, ENOMEM, errors))
      << "the 101st in a row";
  // Starts at the limit, where one more counted error would stop the receiving. A time-out neither
  // adds to the count nor resets it.
  int timeoutsOnly = 100;
  EXPECT_EQ(YSocketUDP::ReceiveStep::kTimeout,
            YSocketUDP::nextReceiveStep(-1, EAGAIN, timeoutsOnly));
  EXPECT_EQ(100, timeoutsOnly) << "time-outs do not count as errors";
}

TEST_F(YSocketUDPTest, TheListenerAndTheNameReadBackWhatWasSet) {
  // Both recorders are declared before the socket and so outlive it, which matters because the
  // socket's destructor also calls its listener.
  Recorder first;
  Recorder second;
  YSocketUDP socket("before");
  EXPECT_EQ(nullptr, socket.getListener());
  EXPECT_EQ("before", socket.getName());
  socket.setName("after");
  EXPECT_EQ("after", socket.getName());
  socket.setListener(&first);
  EXPECT_EQ(&first, socket.getListener());

  // The replaced listener hears nothing more.
  socket.setListener(&second);
  EXPECT_EQ(&second, socket.getListener());
  ASSERT_EQ(YSocketUDP::kDone, socket.bind());
  YSocketUDP sender("sender");
  // In these tests, sockets that must hear something are bound without an argument; those that
  // only send or are only examined are bound with 1.
  ASSERT_EQ(YSocketUDP::kDone, sender.bind(1));
  ASSERT_EQ(YSocketUDP::kDone, sender.send(socket.getBoundAddress(), "x", 1));
  ASSERT_TRUE(waitUntil([&] { return second.count() == 1; }));
  socket.close();
  // Checked after close(), when a late datagram can no longer slip past the check.
  EXPECT_EQ(0u, first.count());
  EXPECT_EQ(0, first.closed.load());
  EXPECT_EQ(1, second.closed.load());
}

TEST_F(YSocketUDPTest, BindsToTheLoopbackAddressUnlessToldOtherwise) {
  YSocketUDP socket("plain");
  EXPECT_EQ("127.0.0.1", socket.getLocalAddress().toString());
  EXPECT_EQ(YSocketUDP::kNotBound, socket.send(YNetAddress::getLocalHostIP4(9), "x", 1));
  EXPECT_EQ("0.0.0.0", socket.getBoundAddress().toString())
      << "not bound: all interfaces of its family";
  ASSERT_EQ(YSocketUDP::kDone, socket.bind(1));
  EXPECT_TRUE(socket.isBound());
  const YNetAddress bound = socket.getBoundAddress();
  // The port was left at 0, so the system picks a free one, and the bound address reports the real
  // number.
  EXPECT_EQ(0x7F000001u, bound.getIP4packed());
  EXPECT_TRUE(bound.hasPort());
  EXPECT_TRUE(socket.isIP4());
  EXPECT_EQ(YSocketUDP::kAlreadyBound, socket.bind(1));
}

TEST_F(YSocketUDPTest, BindReportsAnInvalidAddressAndAPortInUse) {
  YSocketUDP invalid("invalid");
  // An address from empty text is invalid and has no family to bind with.
  invalid.setLocalAddress(YNetAddress(std::string("")));
  EXPECT_EQ(YSocketUDP::kAddressMismatch, invalid.bind(1));

  YSocketUDP first("first");
  ASSERT_EQ(YSocketUDP::kDone, first.bind(1));
  YSocketUDP second("second");
  // Takes over the port the system gave to the first socket, so the clash is certain without a
  // fixed port number.
  second.setLocalAddress(first.getBoundAddress());
  EXPECT_EQ(YSocketUDP::kRefused, second.bind(1));
  EXPECT_NE(std::string::npos, lastDebugLine().find("ERROR: Cannot bind to socket: errno=" +
                                                    std::to_string(EADDRINUSE)))
      << lastDebugLine();
}

TEST_F(YSocketUDPTest, DatagramsReachTheListenerWithTheirSenderAndCloseEndsTheThread) {
  Recorder recorder;
  YSocketUDP receiver("receiver");
  receiver.setListener(&recorder);
  ASSERT_EQ(YSocketUDP::kDone, receiver.bind());
  YSocketUDP sender("sender");
  ASSERT_EQ(YSocketUDP::kDone, sender.bind(1));

  // Read only after bind(), because the port is not known earlier.
  const YNetAddress target = receiver.getBoundAddress();
  constexpr int kCount = 20;
  for (int i = 0; i < kCount; ++i) {
    const std::string payload = "datagram " + std::to_string(i);
    ASSERT_EQ(YSocketUDP::kDone,
              sender.send(target, payload.data(), static_cast<int>(payload.size())));
  }
  ASSERT_TRUE(waitUntil([&] { return recorder.count() == kCount; }));
  const std::vector<Datagram> received = recorder.datagrams();
  // The count has shown that none is missing; the first and the last show that the order was kept.
  EXPECT_EQ("datagram 0", received.front().bytes);
  EXPECT_EQ("datagram 19", received.back().bytes);
  EXPECT_EQ(sender.getBoundAddress().getAddressAndPortString(), received.front().sender);

  EXPECT_EQ(YSocketUDP::kDone, sender.send(target, "", 0)) << "an empty datagram is sent";
  receiver.close();
  // No wait is needed: the listener has been told by the time close() returns.
  EXPECT_EQ(1, recorder.closed.load());
  EXPECT_FALSE(receiver.isBound());
  // A receive result of 0 is the kIgnore step tested above, so the count stays at 20.
  EXPECT_EQ(static_cast<size_t>(kCount), recorder.count())
      << "the empty datagram was not delivered";
  EXPECT_EQ(YSocketUDP::kNotBound, receiver.send(target, "x", 1));

  // The socket binds again, on a fresh descriptor with a new thread.
  ASSERT_EQ(YSocketUDP::kDone, receiver.bind());
  // The address is asked for again, since the new descriptor may have got another port.
  ASSERT_EQ(YSocketUDP::kDone, sender.send(receiver.getBoundAddress(), "again", 5));
  ASSERT_TRUE(waitUntil([&] { return recorder.count() == kCount + 1; }));
  EXPECT_EQ("again", recorder.datagrams().back().bytes);
}

TEST_F(YSocketUDPTest, ClosingASocketBoundToAllInterfacesWakesItThroughLoopback) {
  Recorder recorder;
  YSocketUDP socket("wide");
  socket.setListener(&recorder);
  socket.setLocalAddress(YNetAddress::ALL_INTERFACES_IP4);
  ASSERT_EQ(YSocketUDP::kDone, socket.bind());
  EXPECT_EQ(0u, socket.getBoundAddress().getIP4packed());
  EXPECT_TRUE(socket.getBoundAddress().hasPort());
  socket.close();
  EXPECT_EQ(1, recorder.closed.load());
  // Whatever wakes the receive thread for closing must not reach the listener as a datagram.
  EXPECT_EQ(0u, recorder.count());
}

TEST_F(YSocketUDPTest, AListenerMayCloseTheSocketFromTheReceiveThread) {
  Recorder recorder;
  // Makes the recorder call close() inside its callback, on the receive thread. That thread cannot
  // wait for its own end, so close() must not try to join it there.
  recorder.closeOnDatagram = true;
  YSocketUDP receiver("self-closing");
  receiver.setListener(&recorder);
  ASSERT_EQ(YSocketUDP::kDone, receiver.bind());
  YSocketUDP sender("sender");
  ASSERT_EQ(YSocketUDP::kDone, sender.bind(1));
  ASSERT_EQ(YSocketUDP::kDone, sender.send(receiver.getBoundAddress(), "bye", 3));
  // The closing happens on the other thread, so the test waits for the signal before it looks at
  // the results.
  ASSERT_TRUE(recorder.closedSignal.wait());
  EXPECT_EQ(1u, recorder.count());
  // Already false once the signal has come, so the socket must give up its binding before it tells
  // the listener.
  EXPECT_FALSE(receiver.isBound());
}

TEST_F(YSocketUDPTest, AQuietSocketReportsReceiveTimeouts) {
  Recorder recorder;
  YSocketUDP socket("quiet");
  socket.setListener(&recorder);
  ASSERT_EQ(YSocketUDP::kDone, socket.bind());
  // Nobody sends anything here. The wait must be longer than the socket's receive time-out, or no
  // time-out could be seen.
  EXPECT_TRUE(waitUntil([&] { return recorder.timeouts.load() >= 1; }));
}

TEST_F(YSocketUDPTest, TheDestructorClosesAndTellsTheListenerOnce) {
  Recorder recorder;
  {
    // The inner block ends the socket's life, so the destructor has run before the count is read.
    YSocketUDP socket("short-lived");
    socket.setListener(&recorder);
    ASSERT_EQ(YSocketUDP::kDone, socket.bind());
  }
  EXPECT_EQ(1, recorder.closed.load());

  YSocketUDP never("never bound");
  never.setListener(&recorder);
  never.close();
  // One call came from the destructor above and one from this close().
  EXPECT_EQ(2, recorder.closed.load()) << "also told when there was no socket";
  never.setListener(nullptr);
}

TEST_F(YSocketUDPTest, ChangingTheFamilyOfAnUnboundSocketClosesIt) {
  Recorder recorder;
  YSocketUDP socket("family");
  socket.setListener(&recorder);
  socket.setBroadcast(1);  // creates an IPv4 descriptor
  // A new address of the same family can keep the descriptor that setBroadcast() created.
  socket.setLocalAddress(YNetAddress(0x7F000001u, 0));
  EXPECT_EQ(0, recorder.closed.load()) << "same family";
  // A descriptor's family is fixed when it is created, so the IPv4 one cannot serve an IPv6
  // address and is closed.
  socket.setLocalAddress(YNetAddress::getLocalHostIP6());
  EXPECT_EQ(1, recorder.closed.load());
  EXPECT_TRUE(socket.isIP6());
  socket.setListener(nullptr);
}

TEST_F(YSocketUDPTest, OptionsReadBackWhatWasSet) {
  // The socket is never bound in this test, so the options must work before bind().
  YSocketUDP socket("options");
  EXPECT_EQ(0, socket.getBroadcast());
  socket.setBroadcast(1);
  EXPECT_EQ(1, socket.getBroadcast());
  socket.setBroadcast(0);
  EXPECT_EQ(0, socket.getBroadcast());

  socket.setReuseAddress(1);
  EXPECT_EQ(1, socket.getReuseAddress()) << "the getter reads the option the setter sets";
  socket.setReuseAddress(0);
  EXPECT_EQ(0, socket.getReuseAddress());

  socket.setReceiveBufferSize(32768);
  // The system may grant more than was asked for; Linux, for one, doubles the size. So only a
  // lower bound is checked.
  EXPECT_GE(socket.getReceiveBufferSize(), 32768);
  socket.setSendBufferSize(16384);
  EXPECT_GE(socket.getSendBufferSize(), 16384);
  socket.setTrafficClass(0x10);
  EXPECT_EQ(0x10, socket.getTrafficClass());
  socket.setMulticastTimeToLive(5);
  EXPECT_EQ(5, socket.getMulticastTimeToLive());
  socket.disableMulticastLoopbackMode(1);
  EXPECT_EQ(1, socket.isMulticastLoopbackModeDisabled());
  socket.disableMulticastLoopbackMode(0);
  EXPECT_EQ(0, socket.isMulticastLoopbackModeDisabled());
}

TEST_F(YSocketUDPTest, SocketsThatAllowReuseShareAPort) {
  YSocketUDP first("first");
  // Both sockets must allow reuse, and before bind(), because that is when the system checks for a
  // clash. Without it the second bind is refused, as in the port-in-use test.
  first.setReuseAddress(1);
  ASSERT_EQ(YSocketUDP::kDone, first.bind(1));
  YSocketUDP second("second");
  second.setReuseAddress(1);
  second.setLocalAddress(first.getBoundAddress());
  EXPECT_EQ(YSocketUDP::kDone, second.bind(1));
  EXPECT_EQ(first.getBoundAddress().getPort(), second.getBoundAddress().getPort());
}

TEST_F(YSocketUDPTest, MulticastMembershipNeedsABoundSocketOfTheGroupsFamily) {
  YSocketUDP socket("multicast");
  const YNetAddress group4(0xEF010203u, 0);  // 239.1.2.3
  EXPECT_EQ(YSocketUDP::kNotBound, socket.joinMulticastGroup(group4));
  ASSERT_EQ(YSocketUDP::kDone, socket.bind(1));
  // An IPv6 group on an IPv4 socket is reported as a mismatch of addresses, not as a refused
  // option.
  EXPECT_EQ(YSocketUDP::kAddressMismatch,
            socket.joinMulticastGroup(YNetAddress(std::string("ff02::1"))));
  // The family fits this time, so the request goes through to the system, which refuses to leave a
  // group that was not joined.
  EXPECT_EQ(YSocketUDP::kOptionRefused, socket.leaveMulticastGroup(group4)) << "never joined";
}

TEST_F(YSocketUDPTest, IPv6LoopbackCarriesDatagramsToo) {
  YSocketUDP receiver("receiver6");
  receiver.setLocalAddress(YNetAddress::getLocalHostIP6());
  Recorder recorder;
  receiver.setListener(&recorder);
  if (receiver.bind() != YSocketUDP::kDone) GTEST_SKIP() << "no IPv6 loopback here";
  EXPECT_TRUE(receiver.isIP6());
  YSocketUDP sender("sender6");
  sender.setLocalAddress(YNetAddress::getLocalHostIP6());
  ASSERT_EQ(YSocketUDP::kDone, sender.bind(1));
  ASSERT_EQ(YSocketUDP::kDone, sender.send(receiver.getBoundAddress(), "six", 3));
  ASSERT_TRUE(waitUntil([&] { return recorder.count() == 1; }));
  // Both texts are built by the same function, so an IPv6 address without brackets does no harm to
  // the comparison.
  EXPECT_EQ(sender.getBoundAddress().getAddressAndPortString(), recorder.datagrams()[0].sender);
  receiver.close();
  receiver.setListener(nullptr);
}

}  // namespace
