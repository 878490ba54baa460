// A UDP socket with options, binding, sending, multicast membership and a
// receive thread ("<name> Thread") that hands each datagram, with its
// sender, to a YSocketUDP::Listener. The socket binds to its local address
// exactly as given; until one is set that is the loopback address
// 127.0.0.1 with a port the system chooses, so a socket nobody configured
// is reachable only from this machine.
//
// Life: constructed (no descriptor) -> descriptor created (by an option or
// bind) -> bound (receive thread running unless bound without thread) ->
// closed (listener told) -> it may be bound again. A socket's owner binds,
// closes and deletes it on one thread; options, send and the bound-address
// queries may be called from any thread and use the descriptor current at
// the call.
//
// Listener: not owned; it must stay alive until the socket is closed.
// OnDatagramReceived and OnReceiveTimeout run on the receive thread, with
// no lock of the socket held; OnSocketClosed runs on the thread that
// closes. Closing waits for a listener call in progress on the receive
// thread (up to about a second) before the descriptor goes.
//
// Errors: nothing throws. bind, send and the multicast calls return the
// result codes below; failing to create or bind the socket also writes an
// error line to the developer output channel (base/DebugOutput.h). Option
// getters return 0 when the option cannot be read.
#pragma once

#include <sys/types.h>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "net/YNetAddress.h"
#include "primitives/YMutex.h"

class YSocketUDP {
 public:
  class Listener {
   public:
    virtual ~Listener() = default;
    virtual void OnSocketClosed(YSocketUDP* socket) = 0;
    // One datagram of one byte or more, and who sent it.
    virtual void OnDatagramReceived(YSocketUDP* socket, const uint8_t* bytes, int length,
                                    const YNetAddress& sender) = 0;
    // 500 ms passed without a datagram.
    virtual void OnReceiveTimeout(YSocketUDP* socket) = 0;
  };

  // Result codes of bind, send and the multicast calls.
  enum Result : int {
    kDone = 0,
    kRefused = 1,   // the system refused to bind or to send
    kNoSocket = 2,  // the system refused to create the socket
    kAlreadyBound = 3,
    kNotBound = 4,
    kAddressMismatch =
        5,  // the local address, or the bound and group addresses, are not a valid pair
    kOptionRefused = 6,  // the multicast option was refused
  };

  // What the receive thread does after one receive; its rule, public so
  // that it can be tested: a datagram is delivered (and ends a run of
  // errors), an empty one ignored, a time-out reported, a closed descriptor
  // ends the thread, and any other error is retried 100 times in a row, the
  // 101st ending the thread.
  enum class ReceiveStep { kDeliver, kIgnore, kTimeout, kStop, kRetry };
  static ReceiveStep nextReceiveStep(ssize_t received, int error, int& errorsInARow);

  // The largest datagram received.
  static constexpr int kReceiveSize = 65535;
  // A receive waits this long before it reports a time-out.
  static constexpr int kReceiveTimeoutMs = 500;

  explicit YSocketUDP(std::string name);
  YSocketUDP(const YSocketUDP&) = delete;
  YSocketUDP& operator=(const YSocketUDP&) = delete;
  // Closes, ending the receive thread.
  ~YSocketUDP();

  void setListener(Listener* listener) { listener_.store(listener); }
  Listener* getListener() const;
  // The name the next bind gives the receive thread ("<name> Thread"); on
  // the owner's thread.
  void setName(const std::string& name);
  const std::string& getName() const;

  // Closes first (without killing the thread) when the socket is not bound
  // and the new address is of the other family, so that the next socket is
  // made for it.
  void setLocalAddress(const YNetAddress& address);
  const YNetAddress& getLocalAddress() const { return localAddress_; }

  // Binds to the local address (with a 500 ms receive time-out and the
  // linger option) and, unless withoutThread is set, starts the receive
  // thread. kAlreadyBound, kNoSocket, kAddressMismatch for an invalid local
  // address, kRefused when the system refuses the bind.
  int bind(int withoutThread = 0);
  // Ends the receive thread (waking it with an empty datagram to its own
  // address), closes the descriptor and tells the listener, also when there
  // was no socket. With killThread a thread that does not end in time is
  // cancelled.
  void close(int killThread = 0);
  // One datagram to the target: kDone, kNotBound, or kRefused.
  int send(const YNetAddress& target, const void* bytes, int length);

  bool isBound() const { return bound_.load(); }
  // When bound, the address the system bound to (with its port); when not,
  // the all-interfaces address of the local address's family.
  YNetAddress getBoundAddress();
  // Of the bound address when bound, else of the local address.
  bool isIP4();
  bool isIP6();

  int joinMulticastGroup(const YNetAddress& group);
  int leaveMulticastGroup(const YNetAddress& group);

  // Options; each creates the socket when there is none (the setters do
  // nothing and the getters return 0 when that fails).
  void setBroadcast(int on);
  int getBroadcast();
  // Whether several sockets may bind the same port (SO_REUSEPORT).
  void setReuseAddress(int on);
  int getReuseAddress();
  void setReceiveBufferSize(int bytes);
  int getReceiveBufferSize();
  void setSendBufferSize(int bytes);
  int getSendBufferSize();
  // IP_TOS for IPv4, IPV6_TCLASS for IPv6.
  void setTrafficClass(uint8_t value);
  uint8_t getTrafficClass();
  // IP_MULTICAST_TTL for IPv4, IPV6_MULTICAST_HOPS for IPv6.
  void setMulticastTimeToLive(uint8_t value);
  uint8_t getMulticastTimeToLive();
  // Multicast loopback off (flag non-zero) or on; the getter is 1 when it is
  // off or cannot be read.
  void disableMulticastLoopbackMode(int flag);
  int isMulticastLoopbackModeDisabled();

 private:
  class ReceiveThread;

  // The descriptor, created for the local address's family when there is
  // none; -1 when the system refuses.
  int socketDescriptor();
  void setIntOption(int level, int name, int value);
  // The option's value, or fallback when it cannot be read.
  int getIntOption(int level, int name, int fallback);
  int changeMembership(const YNetAddress& group, bool join);
  // Waits, up to about a second, for the receive thread to leave its loop.
  void waitForReceiveThread();

  std::atomic<Listener*> listener_{nullptr};
  YMutableNetAddress localAddress_;  // the owner's thread
  std::string name_;                 // the owner's thread
  std::atomic<int> socket_{-1};
  std::atomic<bool> bound_{false};
  YMutex boundLock_;
  YMutableNetAddress boundAddress_ Y_GUARDED_BY(boundLock_);
  std::unique_ptr<ReceiveThread> thread_;
};
