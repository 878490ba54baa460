// Network addresses for the UDP sockets (net/YSocketUDP.h): YNetAddress,
// an IPv4 or IPv6 socket address with a port and an optional host text,
// and YMutableNetAddress, the same with public setters. An address is
// IPv4 or IPv6, or invalid (as after a host text that did not resolve).
//
// Ports and packed IPv4 addresses are given and returned in host byte
// order; the socket address inside is in the system's own form.
//
// Threads: an address is a value; share it between threads only as a copy.
// Errors: nothing throws; a text that does not resolve leaves an invalid
// address, and the getters of an invalid address give 0 or empty texts.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>

// The 16 bytes of an IPv6 address, most significant first.
struct RawIP6Data {
  uint8_t bytes[16];
};

class YNetAddress {
 public:
  // 0.0.0.0 and ::, each with port 0.
  static const YNetAddress ALL_INTERFACES_IP4;
  static const YNetAddress ALL_INTERFACES_IP6;

  YNetAddress(uint32_t packedIP4, uint16_t port);
  YNetAddress(const RawIP6Data& address, uint16_t port);
  // Resolves the text (a host name or a numeric address; a name may take
  // as long as the system's resolver does), then takes the port. The host
  // text is not kept.
  explicit YNetAddress(const std::string& hostOrAddress, uint16_t port = 0);
  // The other address with this port.
  YNetAddress(const YNetAddress& other, uint16_t port);
  YNetAddress(const YNetAddress& other) = default;
  YNetAddress& operator=(const YNetAddress& other) = default;
  virtual ~YNetAddress() = default;

  // The socket address the system received from or reported (recvfrom,
  // getsockname); invalid unless it is a whole IPv4 or IPv6 address.
  static YNetAddress fromSocketAddress(const sockaddr* address, socklen_t length);

  // 127.0.0.1 and ::1 with the host text "localhost".
  static YNetAddress getLocalHostIP4(uint16_t port = 0);
  static YNetAddress getLocalHostIP6(uint16_t port = 0);

  bool isIP4() const;
  bool isIP6() const;
  bool isValid() const { return isIP4() || isIP6(); }
  bool hasPort() const { return getPort() != 0; }
  // 0 for an invalid address.
  uint16_t getPort() const;
  // 0 unless IPv4.
  uint32_t getIP4packed() const;
  // Both IPv4 or both IPv6 with the same socket address (so port, flow
  // information and scope count).
  bool equals(const YNetAddress& other) const;

  // The numeric address; empty when invalid.
  std::string getAddressString() const;
  // The host text when there is one, else the numeric address.
  std::string getHostOrAddressString() const;
  // The same, followed by ":" and the port when the port is not 0 (IPv6
  // addresses without brackets).
  std::string getAddressAndPortString() const;
  std::string getHostOrAddressAndPortString() const;
  std::string toString() const { return getHostOrAddressAndPortString(); }

  // For the system's socket calls: the address and its length (16 for
  // IPv4, 28 for IPv6, 0 when invalid).
  const sockaddr* getSockAddr() const { return reinterpret_cast<const sockaddr*>(&address_); }
  socklen_t getSockAddrLength() const;

 protected:
  YNetAddress();

  void setPackedIP4(uint32_t packedIP4, uint16_t port);
  void setRawIP6(const RawIP6Data& address, uint16_t port);
  // Only on a valid address.
  void setPort(uint16_t port);
  // Marks the address invalid, then takes the last IPv4 or IPv6 result the
  // resolver gives for the text (port 0); the host text stays as it is.
  void setHostOrAddress(const std::string& hostOrAddress);
  void setAddress(const YNetAddress& other);

 private:
  std::string host_;
  sockaddr_storage address_{};
  socklen_t length_ = 0;  // 0 while invalid
};

class YMutableNetAddress : public YNetAddress {
 public:
  // 0.0.0.0 port 0.
  YMutableNetAddress();
  YMutableNetAddress(const YNetAddress& other);  // NOLINT: an address converts
  YMutableNetAddress& operator=(const YNetAddress& other) {
    setAddress(other);
    return *this;
  }

  // These keep the port.
  void setPackedIP4(uint32_t packedIP4) { YNetAddress::setPackedIP4(packedIP4, getPort()); }
  void setRawIP6(const RawIP6Data& address) { YNetAddress::setRawIP6(address, getPort()); }
  using YNetAddress::setAddress;
  using YNetAddress::setHostOrAddress;
  using YNetAddress::setPort;
};
