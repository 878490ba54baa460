/*
 * Keeps one IPv4 or IPv6 socket address with its port in system form, ready to pass to socket
 * calls, and converts it from and to numbers, raw bytes, host names and text. The stored length
 * and the address family together decide which kind it is, and a length of 0 marks an invalid
 * address, for which the getters return 0 or an empty string. The setters write the storage in
 * network byte order and the getters convert back. The port can be set only once an address is
 * present.
 */
#include "net/YNetAddress.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cstring>

#include "base/UString.h"

namespace {

constexpr socklen_t kIP4Length = sizeof(sockaddr_in);
constexpr socklen_t kIP6Length = sizeof(sockaddr_in6);
// These sizes serve as minimum input lengths, copy sizes and comparison sizes, so a system with
// other layouts must fail to build.
static_assert(kIP4Length == 16 && kIP6Length == 28, "the socket address sizes of the system");

const RawIP6Data kAnyIP6 = {};
const RawIP6Data kLoopbackIP6 = {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};

}  // namespace

const YNetAddress YNetAddress::ALL_INTERFACES_IP4(static_cast<uint32_t>(INADDR_ANY), 0);
const YNetAddress YNetAddress::ALL_INTERFACES_IP6(kAnyIP6, 0);

YNetAddress::YNetAddress() = default;

YNetAddress::YNetAddress(uint32_t packedIP4, uint16_t port) { setPackedIP4(packedIP4, port); }

YNetAddress::YNetAddress(const RawIP6Data& address, uint16_t port) { setRawIP6(address, port); }

YNetAddress::YNetAddress(const std::string& hostOrAddress, uint16_t port) {
  // The lookup comes first, since it replaces the whole address with one of port 0. If it fails,
  // setPort changes nothing and the address stays invalid.
  setHostOrAddress(hostOrAddress);
  setPort(port);
}

YNetAddress::YNetAddress(const YNetAddress& other, uint16_t port) : YNetAddress(other) {
  setPort(port);
}

YNetAddress YNetAddress::fromSocketAddress(const sockaddr* address, socklen_t length) {
  YNetAddress result;
  if (address == nullptr) return result;
  // The length is checked before copying, so a short buffer is not read past its end. A longer one
  // is accepted, but only the size of the family's structure is copied. Another family leaves the
  // result invalid.
  if (address->sa_family == AF_INET && length >= kIP4Length) {
    std::memcpy(&result.address_, address, kIP4Length);
    result.length_ = kIP4Length;
  } else if (address->sa_family == AF_INET6 && length >= kIP6Length) {
    std::memcpy(&result.address_, address, kIP6Length);
    result.length_ = kIP6Length;
  }
  return result;
}

YNetAddress YNetAddress::getLocalHostIP4(uint16_t port) {
  // INADDR_LOOPBACK is in host byte order, which is what setPackedIP4 expects.
  YNetAddress address(static_cast<uint32_t>(INADDR_LOOPBACK), port);
  address.host_ = "localhost";
  return address;
}

YNetAddress YNetAddress::getLocalHostIP6(uint16_t port) {
  YNetAddress address(kLoopbackIP6, port);
  address.host_ = "localhost";
  return address;
}

// The family alone is not enough: setHostOrAddress resets just the length, so an old family can
// remain in the storage.
bool YNetAddress::isIP4() const { return length_ >= kIP4Length && address_.ss_family == AF_INET; }

bool YNetAddress::isIP6() const { return length_ >= kIP6Length && address_.ss_family == AF_INET6; }

socklen_t YNetAddress::getSockAddrLength() const {
  if (isIP4()) return kIP4Length;
  if (isIP6()) return kIP6Length;
  return 0;
}

uint16_t YNetAddress::getPort() const {
  if (isIP4()) return ntohs(reinterpret_cast<const sockaddr_in*>(&address_)->sin_port);
  if (isIP6()) return ntohs(reinterpret_cast<const sockaddr_in6*>(&address_)->sin6_port);
  return 0;
}

uint32_t YNetAddress::getIP4packed() const {
  // 0 is also the packed form of INADDR_ANY, so callers that must tell the two apart need isIP4.
  if (!isIP4()) return 0;
  return ntohl(reinterpret_cast<const sockaddr_in*>(&address_)->sin_addr.s_addr);
}

// Compares the whole socket structure, port included, but not the host name. An invalid address
// equals nothing, not even itself.
bool YNetAddress::equals(const YNetAddress& other) const {
  if (isIP4() && other.isIP4()) return std::memcmp(&address_, &other.address_, kIP4Length) == 0;
  if (isIP6() && other.isIP6()) return std::memcmp(&address_, &other.address_, kIP6Length) == 0;
  return false;
}

std::string YNetAddress::getAddressString() const {
  // INET6_ADDRSTRLEN has room for the longest text of either family.
  char text[INET6_ADDRSTRLEN] = {};
  const void* address = nullptr;
  if (isIP4()) address = &reinterpret_cast<const sockaddr_in*>(&address_)->sin_addr;
  if (isIP6()) address = &reinterpret_cast<const sockaddr_in6*>(&address_)->sin6_addr;
  if (address == nullptr || inet_ntop(address_.ss_family, address, text, sizeof text) == nullptr) {
    return std::string();
  }
  return text;
}

std::string YNetAddress::getHostOrAddressString() const {
  return host_.empty() ? getAddressString() : host_;
}

std::string YNetAddress::getAddressAndPortString() const {
  return hasPort() ? getAddressString() + ":" + UString::FromInt(getPort()) : getAddressString();
}

std::string YNetAddress::getHostOrAddressAndPortString() const {
  return hasPort() ? getHostOrAddressString() + ":" + UString::FromInt(getPort())
                   : getHostOrAddressString();
}

void YNetAddress::setPackedIP4(uint32_t packedIP4, uint16_t port) {
  // Clearing first removes bytes of an earlier address, which would otherwise make equals see a
  // difference in the padding.
  address_ = sockaddr_storage{};
  auto* ip4 = reinterpret_cast<sockaddr_in*>(&address_);
  ip4->sin_family = AF_INET;
  // Port 8000 is 0x1F40 and is stored as the bytes 1F 40 on any machine.
  ip4->sin_port = htons(port);
  ip4->sin_addr.s_addr = htonl(packedIP4);
  length_ = kIP4Length;
}

void YNetAddress::setRawIP6(const RawIP6Data& address, uint16_t port) {
  address_ = sockaddr_storage{};
  auto* ip6 = reinterpret_cast<sockaddr_in6*>(&address_);
  ip6->sin6_family = AF_INET6;
  ip6->sin6_port = htons(port);
  // The raw bytes are already in network order and are copied without swapping.
  std::memcpy(&ip6->sin6_addr, address.bytes, sizeof address.bytes);
  length_ = kIP6Length;
}

void YNetAddress::setPort(uint16_t port) {
  if (isIP4()) reinterpret_cast<sockaddr_in*>(&address_)->sin_port = htons(port);
  if (isIP6()) reinterpret_cast<sockaddr_in6*>(&address_)->sin6_port = htons(port);
}

void YNetAddress::setHostOrAddress(const std::string& hostOrAddress) {
  // Makes the address invalid up front, so a failed lookup does not leave the old one in force.
  length_ = 0;
  addrinfo hints{};
  hints.ai_flags = AI_PASSIVE;
  // Both families are allowed, and naming one socket type keeps the lookup from listing the same
  // address once per type. The call may block while a name is resolved.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  addrinfo* results = nullptr;
  if (getaddrinfo(hostOrAddress.c_str(), "0", &hints, &results) != 0) return;
  for (const addrinfo* result = results; result != nullptr; result = result->ai_next) {
    const YNetAddress found = fromSocketAddress(result->ai_addr, result->ai_addrlen);
    // The loop does not stop at a hit, so the last usable result wins: an IPv6 entry followed by
    // an IPv4 one ends as IPv4.
    if (found.isValid()) {
      address_ = found.address_;
      length_ = found.length_;
    }
  }
  // The list can go now, because fromSocketAddress copied what was kept.
  freeaddrinfo(results);
}

void YNetAddress::setAddress(const YNetAddress& other) { *this = other; }

// ---- YMutableNetAddress

YMutableNetAddress::YMutableNetAddress() : YNetAddress(static_cast<uint32_t>(INADDR_ANY), 0) {}

// An invalid address stays invalid here, whereas default construction starts with a valid IPv4
// address for all interfaces.
YMutableNetAddress::YMutableNetAddress(const YNetAddress& other) : YNetAddress(other) {}
