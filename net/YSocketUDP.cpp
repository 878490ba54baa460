#include "net/YSocketUDP.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/DebugOutput.h"
#include "base/MilliTime.h"
#include "base/YThread.h"

namespace {

constexpr int kMaxErrorsInARow = 100;
constexpr int kLingerSeconds = 500;
// Closing waits this many 1 ms steps for the receive thread: two receive
// time-outs, so that it ends even when the wake-up datagram is lost.
constexpr int kCloseWaitSteps = 2 * YSocketUDP::kReceiveTimeoutMs;

bool isAllInterfaces(const YNetAddress& address) {
  if (address.isIP4()) return address.getIP4packed() == INADDR_ANY;
  if (!address.isIP6()) return false;
  const auto* ip6 = reinterpret_cast<const sockaddr_in6*>(address.getSockAddr());
  return IN6_IS_ADDR_UNSPECIFIED(&ip6->sin6_addr);
}

}  // namespace

// ---- The receive thread

class YSocketUDP::ReceiveThread : public YThread {
 public:
  ReceiveThread(YSocketUDP& owner, std::string name) : YThread(0, std::move(name)), owner_(owner) {}
  ~ReceiveThread() override {
    Terminate();
    Kill();
  }

  void Execute() override {
    const int descriptor = owner_.socket_.load();
    if (descriptor < 0) return;
    std::vector<uint8_t> buffer(static_cast<size_t>(kReceiveSize));
    int errorsInARow = 0;
    // A descriptor that changed was closed: its number may already belong
    // to another file, so it is looked at before each receive too.
    while (owner_.socket_.load() == descriptor) {
      sockaddr_storage from{};
      socklen_t fromLength = sizeof from;
      const ssize_t received = ::recvfrom(descriptor, buffer.data(), buffer.size(), 0,
                                          reinterpret_cast<sockaddr*>(&from), &fromLength);
      const int error = received < 0 ? errno : 0;
      if (owner_.socket_.load() != descriptor) return;
      switch (nextReceiveStep(received, error, errorsInARow)) {
        case ReceiveStep::kDeliver:
          if (Listener* listener = owner_.listener_.load()) {
            listener->OnDatagramReceived(
                &owner_, buffer.data(), static_cast<int>(received),
                YNetAddress::fromSocketAddress(reinterpret_cast<sockaddr*>(&from), fromLength));
          }
          break;
        case ReceiveStep::kTimeout:
          if (Listener* listener = owner_.listener_.load()) listener->OnReceiveTimeout(&owner_);
          break;
        case ReceiveStep::kStop: return;
        case ReceiveStep::kIgnore:
        case ReceiveStep::kRetry: break;
      }
    }
  }

 private:
  YSocketUDP& owner_;
};

YSocketUDP::ReceiveStep YSocketUDP::nextReceiveStep(ssize_t received, int error,
                                                    int& errorsInARow) {
  if (received > 0) {
    errorsInARow = 0;
    return ReceiveStep::kDeliver;
  }
  if (received == 0) return ReceiveStep::kIgnore;
  if (error == EAGAIN || error == EWOULDBLOCK) return ReceiveStep::kTimeout;
  if (error == EBADF) return ReceiveStep::kStop;
  return ++errorsInARow > kMaxErrorsInARow ? ReceiveStep::kStop : ReceiveStep::kRetry;
}

// ---- The socket

YSocketUDP::YSocketUDP(std::string name) : name_(std::move(name)) {
  localAddress_.setPackedIP4(INADDR_LOOPBACK);
}

YSocketUDP::~YSocketUDP() { close(1); }

YSocketUDP::Listener* YSocketUDP::getListener() const { return listener_.load(); }

void YSocketUDP::setName(const std::string& name) { name_ = name; }

const std::string& YSocketUDP::getName() const { return name_; }

int YSocketUDP::socketDescriptor() {
  const int current = socket_.load();
  if (current >= 0) return current;
  const bool ip4 = localAddress_.isIP4();
  const int created = ::socket(ip4 ? AF_INET : AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (created < 0) {
    EH_out(2, "Error initializing network (when creating %s socket)", ip4 ? "IPv4" : "IPv6");
    return -1;
  }
  int expected = -1;
  if (socket_.compare_exchange_strong(expected, created)) return created;
  // Another thread made one meanwhile.
  ::close(created);
  return expected;
}

void YSocketUDP::setLocalAddress(const YNetAddress& address) {
  if (!bound_.load() && address.isIP4() != localAddress_.isIP4()) close(0);
  localAddress_ = address;
}

int YSocketUDP::bind(int withoutThread) {
  if (socket_.load() >= 0 && bound_.load()) return kAlreadyBound;
  bound_.store(false);
  const int descriptor = socketDescriptor();
  if (descriptor < 0) return kNoSocket;
  if (!localAddress_.isValid()) return kAddressMismatch;
  {
    YMutexLock hold(boundLock_);
    boundAddress_ =
        localAddress_.isIP4() ? YNetAddress::ALL_INTERFACES_IP4 : YNetAddress::ALL_INTERFACES_IP6;
  }

  timeval timeout{};
  timeout.tv_usec = kReceiveTimeoutMs * 1000;
  ::setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  const linger lingerOption{1, kLingerSeconds};
  ::setsockopt(descriptor, SOL_SOCKET, SO_LINGER, &lingerOption, sizeof lingerOption);

  if (::bind(descriptor, localAddress_.getSockAddr(), localAddress_.getSockAddrLength()) != 0) {
    EH_out(2, "Cannot bind to socket: errno=%d", errno);
    return kRefused;
  }
  bound_.store(true);
  if (!withoutThread) {
    thread_ = std::make_unique<ReceiveThread>(*this, name_ + " Thread");
    thread_->Start();
  }
  return kDone;
}

void YSocketUDP::waitForReceiveThread() {
  for (int step = 0; step < kCloseWaitSteps && thread_->isInThreadMethod(); ++step) sleepMillis(1);
}

void YSocketUDP::close(int killThread) {
  YNetAddress wakeTarget = getBoundAddress();
  const int descriptor = socket_.exchange(-1);
  bound_.store(false);
  if (thread_) thread_->Terminate();

  if (descriptor >= 0) {
    if (thread_ && thread_->isInThreadMethod() && !thread_->isCurrentThread()) {
      if (isAllInterfaces(wakeTarget)) {
        wakeTarget = wakeTarget.isIP4() ? YNetAddress::getLocalHostIP4(wakeTarget.getPort())
                                        : YNetAddress::getLocalHostIP6(wakeTarget.getPort());
      }
      if (wakeTarget.hasPort()) {
        ::sendto(descriptor, "", 0, 0, wakeTarget.getSockAddr(), wakeTarget.getSockAddrLength());
      }
      // The thread may still be in a receive on this descriptor: it goes
      // only once the thread has left.
      waitForReceiveThread();
    }
    ::close(descriptor);
  }
  if (killThread && thread_ && thread_->isActive() && !thread_->isCurrentThread()) thread_->Kill();
  if (Listener* listener = listener_.load()) listener->OnSocketClosed(this);
}

int YSocketUDP::send(const YNetAddress& target, const void* bytes, int length) {
  const int descriptor = socket_.load();
  if (descriptor < 0 || !bound_.load()) return kNotBound;
  if (length < 0 || (bytes == nullptr && length > 0)) return kRefused;
  const ssize_t sent = ::sendto(descriptor, bytes, static_cast<size_t>(length), 0,
                                target.getSockAddr(), target.getSockAddrLength());
  return sent >= 0 ? kDone : kRefused;
}

YNetAddress YSocketUDP::getBoundAddress() {
  YMutexLock hold(boundLock_);
  if (!bound_.load()) {
    boundAddress_ =
        localAddress_.isIP4() ? YNetAddress::ALL_INTERFACES_IP4 : YNetAddress::ALL_INTERFACES_IP6;
    return boundAddress_;
  }
  if (!boundAddress_.isValid() || !boundAddress_.hasPort()) {
    sockaddr_storage own{};
    socklen_t length = sizeof own;
    if (::getsockname(socket_.load(), reinterpret_cast<sockaddr*>(&own), &length) == 0) {
      boundAddress_ = YNetAddress::fromSocketAddress(reinterpret_cast<sockaddr*>(&own), length);
    }
  }
  return boundAddress_;
}

bool YSocketUDP::isIP4() {
  return bound_.load() ? getBoundAddress().isIP4() : localAddress_.isIP4();
}

bool YSocketUDP::isIP6() {
  return bound_.load() ? getBoundAddress().isIP6() : localAddress_.isIP6();
}

// ---- Multicast

int YSocketUDP::changeMembership(const YNetAddress& group, bool join) {
  const int descriptor = socket_.load();
  if (descriptor < 0 || !bound_.load()) return kNotBound;
  const YNetAddress bound = getBoundAddress();
  int result = -1;
  if (bound.isIP4() && group.isIP4()) {
    ip_mreq membership{};
    membership.imr_multiaddr.s_addr = htonl(group.getIP4packed());
    membership.imr_interface.s_addr = htonl(bound.getIP4packed());
    result = ::setsockopt(descriptor, IPPROTO_IP, join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP,
                          &membership, sizeof membership);
  } else if (bound.isIP6() && group.isIP6()) {
    ipv6_mreq membership{};
    membership.ipv6mr_multiaddr =
        reinterpret_cast<const sockaddr_in6*>(group.getSockAddr())->sin6_addr;
    membership.ipv6mr_interface = 0;
    result =
        ::setsockopt(descriptor, IPPROTO_IPV6, join ? IPV6_ADD_MEMBERSHIP : IPV6_DROP_MEMBERSHIP,
                     &membership, sizeof membership);
  } else {
    return kAddressMismatch;
  }
  return result == 0 ? kDone : kOptionRefused;
}

int YSocketUDP::joinMulticastGroup(const YNetAddress& group) {
  return changeMembership(group, true);
}

int YSocketUDP::leaveMulticastGroup(const YNetAddress& group) {
  return changeMembership(group, false);
}

// ---- Options

void YSocketUDP::setIntOption(int level, int name, int value) {
  const int descriptor = socketDescriptor();
  if (descriptor >= 0) ::setsockopt(descriptor, level, name, &value, sizeof value);
}

int YSocketUDP::getIntOption(int level, int name, int fallback) {
  const int descriptor = socketDescriptor();
  if (descriptor < 0) return fallback;
  int value = 0;
  socklen_t length = sizeof value;
  if (::getsockopt(descriptor, level, name, &value, &length) != 0) return fallback;
  return value;
}

void YSocketUDP::setBroadcast(int on) { setIntOption(SOL_SOCKET, SO_BROADCAST, on ? 1 : 0); }

int YSocketUDP::getBroadcast() { return getIntOption(SOL_SOCKET, SO_BROADCAST, 0) != 0 ? 1 : 0; }

void YSocketUDP::setReuseAddress(int on) { setIntOption(SOL_SOCKET, SO_REUSEPORT, on ? 1 : 0); }

int YSocketUDP::getReuseAddress() { return getIntOption(SOL_SOCKET, SO_REUSEPORT, 0) != 0 ? 1 : 0; }

void YSocketUDP::setReceiveBufferSize(int bytes) { setIntOption(SOL_SOCKET, SO_RCVBUF, bytes); }

int YSocketUDP::getReceiveBufferSize() { return getIntOption(SOL_SOCKET, SO_RCVBUF, 0); }

void YSocketUDP::setSendBufferSize(int bytes) { setIntOption(SOL_SOCKET, SO_SNDBUF, bytes); }

int YSocketUDP::getSendBufferSize() { return getIntOption(SOL_SOCKET, SO_SNDBUF, 0); }

void YSocketUDP::setTrafficClass(uint8_t value) {
  if (isIP4()) {
    setIntOption(IPPROTO_IP, IP_TOS, value);
  } else {
    setIntOption(IPPROTO_IPV6, IPV6_TCLASS, value);
  }
}

uint8_t YSocketUDP::getTrafficClass() {
  return static_cast<uint8_t>(isIP4() ? getIntOption(IPPROTO_IP, IP_TOS, 0)
                                      : getIntOption(IPPROTO_IPV6, IPV6_TCLASS, 0));
}

void YSocketUDP::setMulticastTimeToLive(uint8_t value) {
  if (isIP4()) {
    setIntOption(IPPROTO_IP, IP_MULTICAST_TTL, value);
  } else {
    setIntOption(IPPROTO_IPV6, IPV6_MULTICAST_HOPS, value);
  }
}

uint8_t YSocketUDP::getMulticastTimeToLive() {
  return static_cast<uint8_t>(isIP4() ? getIntOption(IPPROTO_IP, IP_MULTICAST_TTL, 0)
                                      : getIntOption(IPPROTO_IPV6, IPV6_MULTICAST_HOPS, 0));
}

void YSocketUDP::disableMulticastLoopbackMode(int flag) {
  if (isIP4()) {
    setIntOption(IPPROTO_IP, IP_MULTICAST_LOOP, flag ? 0 : 1);
  } else {
    setIntOption(IPPROTO_IPV6, IPV6_MULTICAST_LOOP, flag ? 0 : 1);
  }
}

int YSocketUDP::isMulticastLoopbackModeDisabled() {
  const int loop = isIP4() ? getIntOption(IPPROTO_IP, IP_MULTICAST_LOOP, 0)
                           : getIntOption(IPPROTO_IPV6, IPV6_MULTICAST_LOOP, 0);
  return loop == 0 ? 1 : 0;
}
