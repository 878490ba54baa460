/*
 * Checks a network address value that holds an IPv4 or IPv6 address with a port, and its mutable
 * variant, whose setters replace parts of it. Addresses are built from a packed number, raw bytes,
 * text or a system socket address, then read back as text, numbers and lengths. An address that
 * cannot be built is invalid and reads as port 0, empty text and length 0. The tests share only
 * constants, so their order does not matter.
 */
#include "net/YNetAddress.h"

#include <gtest/gtest.h>

namespace {

const RawIP6Data kDocumentationIP6 = {
    {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x42}};

TEST(YNetAddressTest, FamiliesAndTheAllInterfacesConstants) {
  const YNetAddress ip6(kDocumentationIP6, 80);
  EXPECT_TRUE(ip6.isIP6());
  EXPECT_FALSE(ip6.isIP4());
  EXPECT_TRUE(ip6.isValid());
  // 28 is the size of the system's IPv6 socket address; the IPv4 one below has 16 bytes.
  EXPECT_EQ(28u, ip6.getSockAddrLength());
  EXPECT_EQ(0u, ip6.getIP4packed());
  EXPECT_EQ("2001:db8::42:80", ip6.getAddressAndPortString()) << "no brackets";

  EXPECT_TRUE(YNetAddress::ALL_INTERFACES_IP6.isIP6());
  EXPECT_EQ("::", YNetAddress::ALL_INTERFACES_IP6.toString());
  EXPECT_TRUE(YNetAddress::ALL_INTERFACES_IP4.isIP4());
  EXPECT_EQ(16u, YNetAddress::ALL_INTERFACES_IP4.getSockAddrLength());
  EXPECT_EQ("0.0.0.0", YNetAddress::ALL_INTERFACES_IP4.toString());
  EXPECT_FALSE(YNetAddress::ALL_INTERFACES_IP4.hasPort());
}

TEST(YNetAddressTest, TextsWithAndWithoutPortAndHost) {
  // The packed form has the first part of the address in its highest byte: 0x0A is the 10 of
  // 10.0.0.1.
  const YNetAddress address(0x0A000001u, 8000);
  EXPECT_EQ("10.0.0.1:8000", address.getAddressAndPortString());
  EXPECT_EQ(0x0A000001u, address.getIP4packed());
  EXPECT_EQ(8000, address.getPort());
  // Port 0 means no port, so the text ends without a colon.
  EXPECT_EQ("10.0.0.1", YNetAddress(address, 0).getAddressAndPortString());

  const YNetAddress local = YNetAddress::getLocalHostIP4(5);
  EXPECT_EQ("localhost", local.getHostOrAddressString());
  EXPECT_EQ("localhost:5", local.toString());
  EXPECT_EQ("127.0.0.1:5", local.getAddressAndPortString());
  EXPECT_EQ("localhost", YNetAddress(local, 9).getHostOrAddressString())
      << "copies keep the host text";
  EXPECT_EQ("::1", YNetAddress::getLocalHostIP6().getAddressString());
  EXPECT_EQ("localhost", YNetAddress::getLocalHostIP6().toString());
}

TEST(YNetAddressTest, NumericTextsResolveAndOthersLeaveAnInvalidAddress) {
  const YNetAddress ip4(std::string("192.168.1.20"), 9);
  EXPECT_TRUE(ip4.isIP4());
  EXPECT_EQ(0xC0A80114u, ip4.getIP4packed());
  EXPECT_EQ(9, ip4.getPort());
  EXPECT_EQ("192.168.1.20:9", ip4.toString()) << "the host text is not kept";

  const YNetAddress ip6(std::string("::1"), 7);
  EXPECT_TRUE(ip6.isIP6());
  EXPECT_EQ("::1:7", ip6.toString());

  // The given port 7 is dropped along with the text that did not resolve.
  const YNetAddress none(std::string(""), 7);
  EXPECT_FALSE(none.isValid());
  EXPECT_EQ(0, none.getPort());
  EXPECT_EQ("", none.getAddressString());
  EXPECT_EQ(0u, none.getSockAddrLength());
}

TEST(YNetAddressTest, EqualityCountsFamilyAddressAndPort) {
  // The host text does not count: one side knows it as localhost, the other does not.
  EXPECT_TRUE(YNetAddress(0x7F000001u, 1).equals(YNetAddress::getLocalHostIP4(1)));
  EXPECT_FALSE(YNetAddress(0x7F000001u, 1).equals(YNetAddress(0x7F000001u, 2)));
  EXPECT_FALSE(YNetAddress(kDocumentationIP6, 1).equals(YNetAddress(kDocumentationIP6, 2)));
  EXPECT_TRUE(YNetAddress(kDocumentationIP6, 1).equals(YNetAddress(kDocumentationIP6, 1)));
  EXPECT_FALSE(YNetAddress::ALL_INTERFACES_IP4.equals(YNetAddress::ALL_INTERFACES_IP6));
  const YNetAddress invalid(std::string(""));
  // An invalid address equals nothing, not even itself, so equals() cannot serve to detect one.
  EXPECT_FALSE(invalid.equals(invalid));
}

TEST(YNetAddressTest, SystemSocketAddressesAreTakenOnlyWhole) {
  const YNetAddress source(0x01020304u, 99);
  const YNetAddress copy = YNetAddress::fromSocketAddress(source.getSockAddr(), 16);
  EXPECT_TRUE(copy.equals(source));
  EXPECT_FALSE(YNetAddress::fromSocketAddress(source.getSockAddr(), 15).isValid());
  EXPECT_FALSE(YNetAddress::fromSocketAddress(nullptr, 16).isValid());
  const YNetAddress ip6(kDocumentationIP6, 1);
  // The length must suit the family: 16 bytes are enough for IPv4 but cut an IPv6 address short.
  EXPECT_FALSE(YNetAddress::fromSocketAddress(ip6.getSockAddr(), 16).isValid());
}

TEST(YMutableNetAddressTest, SettersKeepThePortWhereTheySay) {
  YMutableNetAddress address;
  EXPECT_TRUE(address.equals(YNetAddress::ALL_INTERFACES_IP4));
  address.setPort(4000);
  address.setPackedIP4(0x7F000001u);
  EXPECT_EQ("127.0.0.1:4000", address.toString());
  // The port survives even a change of family.
  address.setRawIP6(kDocumentationIP6);
  EXPECT_EQ("2001:db8::42:4000", address.toString());
  address.setHostOrAddress("10.1.2.3");
  EXPECT_EQ("10.1.2.3", address.toString()) << "a resolved text comes with port 0";
  address.setAddress(YNetAddress::getLocalHostIP4(3));
  EXPECT_EQ("localhost:3", address.toString());

  YMutableNetAddress invalid;
  invalid.setHostOrAddress("");
  // Setting a port does not make an invalid address valid, and the port is not kept.
  invalid.setPort(5);
  EXPECT_FALSE(invalid.isValid());
  EXPECT_EQ(0, invalid.getPort());
}

}  // namespace
