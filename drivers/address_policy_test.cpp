/*
 * Checks the gateway's refusals from single addresses up to the policy a door builds from its
 * environment. Tables of cases drive the range edges, the allowed ranges and the malformed
 * settings, each case run through the public functions with the host's addresses given by the
 * test. Only the last test reads the real environment and interfaces, so its expectations must
 * hold on whatever machine runs it. The helpers turn text into addresses and ranges and report a
 * failure themselves when the text does not parse.
 */
#include "drivers/address_policy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace dex {
namespace {

// A text that does not parse fails the test but does not stop it; the address returned is then
// 0.0.0.0.
IpAddress Ip(const std::string& text) {
  IpAddress a;
  EXPECT_TRUE(ParseIpAddress(text, &a)) << text;
  return a;
}

// For well-formed settings only. The message's at(0) is evaluated only when the expectation fails,
// that is, when there is a problem to show.
std::vector<IpRange> Allow(const std::string& setting) {
  GatewayAllowList list = ParseGatewayAllow(setting);
  EXPECT_TRUE(list.problems.empty()) << setting << ": " << list.problems.at(0);
  return list.ranges;
}

// What each address is refused as with nothing allowed ("" = it may be called): the first and
// last address of every refused range, and the ones just outside it.
const struct {
  const char* address;
  // The part after " is " in the refusal; the test puts the address in front.
  const char* refusal;
} kEdges[] = {
    {"0.0.0.0", "an unspecified address"},
    {"0.255.255.255", "an unspecified address"},
    {"1.0.0.0", ""},
    {"9.255.255.255", ""},
    {"10.0.0.0", "a private address"},
    {"10.255.255.255", "a private address"},
    {"11.0.0.0", ""},
    {"100.63.255.255", ""},
    {"100.64.0.0", "a private address"},
    {"100.127.255.255", "a private address"},
    {"100.128.0.0", ""},
    {"126.255.255.255", ""},
    {"127.0.0.0", "a loopback address"},
    {"127.0.0.1", "a loopback address"},
    {"127.255.255.255", "a loopback address"},
    {"128.0.0.0", ""},
    {"169.253.255.255", ""},
    {"169.254.0.0", "a link-local address"},
    {"169.254.255.255", "a link-local address"},
    {"169.255.0.0", ""},
    {"172.15.255.255", ""},
    {"172.16.0.0", "a private address"},
    {"172.31.255.255", "a private address"},
    {"172.32.0.0", ""},
    {"192.167.255.255", ""},
    {"192.168.0.0", "a private address"},
    {"192.168.255.255", "a private address"},
    {"192.169.0.0", ""},
    {"223.255.255.255", ""},
    {"224.0.0.0", "a multicast address"},
    {"239.255.255.255", "a multicast address"},
    {"240.0.0.0", ""},
    {"255.255.255.254", ""},
    {"255.255.255.255", "the broadcast address"},
    // the documentation ranges, where tests stand their boards
    {"192.0.2.0", ""},
    {"192.0.2.255", ""},
    {"198.51.100.0", ""},
    {"203.0.113.255", ""},
    {"2001:db8::", ""},
    {"2001:db8:ffff:ffff:ffff:ffff:ffff:ffff", ""},
    // IPv6
    {"::", "an unspecified address"},
    {"::1", "a loopback address"},
    {"::2", ""},
    {"fbff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", ""},
    {"fc00::", "a private address"},
    {"fdff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "a private address"},
    {"fe00::", ""},
    {"fe7f:ffff:ffff:ffff:ffff:ffff:ffff:ffff", ""},
    {"fe80::", "a link-local address"},
    {"febf:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "a link-local address"},
    {"fec0::", ""},
    {"feff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", ""},
    {"ff00::", "a multicast address"},
    {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "a multicast address"},
    // IPv4-mapped forms
    {"::ffff:0.0.0.0", "an unspecified address"},
    {"::ffff:10.0.0.1", "a private address"},
    {"::ffff:100.64.0.0", "a private address"},
    {"::ffff:127.0.0.1", "a loopback address"},
    {"::ffff:169.254.0.0", "a link-local address"},
    {"::ffff:172.31.255.255", "a private address"},
    {"::ffff:172.32.0.0", ""},
    {"::ffff:192.168.1.1", "a private address"},
    {"::ffff:224.0.0.1", "a multicast address"},
    {"::ffff:255.255.255.255", "the broadcast address"},
    {"::ffff:192.0.2.1", ""},
    {"::fffe:7f00:1", ""},  // no mapped form: beside it
};

TEST(GatewayRefusal, EveryRangeEdgeWithNothingAllowed) {
  for (const auto& e : kEdges) {
    IpAddress a = Ip(e.address);
    // The address goes through IpAddressText because a refusal shows it in inet_ntop's spelling,
    // which need not be the table's.
    std::string expected = *e.refusal ? IpAddressText(a) + " is " + e.refusal : "";
    EXPECT_EQ(GatewayRefusal(a, {}, {}), expected) << e.address;
  }
  // Two whole sentences written out, so that the wording is also checked without the help of
  // IpAddressText.
  EXPECT_EQ(GatewayRefusal(Ip("127.0.0.1"), {}, {}), "127.0.0.1 is a loopback address");
  EXPECT_EQ(GatewayRefusal(Ip("::ffff:10.0.0.1"), {}, {}), "::ffff:10.0.0.1 is a private address");
}

TEST(GatewayRefusal, AnAllowedRangeCoversItsMappedFormButNotThisHost) {
  const struct {
    const char* allow;
    const char* address;
    // Tells only whether there is a refusal; the expectations after the loop check which rule gave
    // it.
    bool refused;
  } kCases[] = {
      {"127.0.0.0/8", "127.0.0.1", false},
      {"127.0.0.0/8", "::ffff:127.0.0.1", false},
      {"127.0.0.0/8", "::1", true},
      {"127.0.0.0/8", "10.0.0.1", true},
      {"10.0.0.1", "10.0.0.1", false},  // a bare address: that one
      {"10.0.0.1", "10.0.0.2", true},
      {"10.0.0.0/9", "10.0.0.0", false},
      {"10.0.0.0/9", "10.127.255.255", false},
      {"10.0.0.0/9", "10.128.0.0", true},
      {"172.16.0.0/12", "172.31.255.255", false},
      {"fc00::/7", "fd12::1", false},
      {"fc00::/7", "fe80::1", true},
      {"fe80::/10", "fe80::1", false},
      {"::ffff:10.0.0.0/104", "10.9.8.7", false},  // written mapped: both forms
      {"::ffff:10.0.0.0/104", "::ffff:10.9.8.7", false},
      {"::/0", "::ffff:10.0.0.1", true},  // an IPv6 range written so holds no IPv4 address
      {"::/0", "fd00::1", false},
      {"0.0.0.0/0", "192.168.1.1", false},
      {"0.0.0.0/0", "fd00::1", true},
      {"10.0.0.0/8, 192.168.0.0/16", "192.168.7.7", false},
      {"10.0.0.0/8,192.168.0.0/16", "172.16.0.1", true},
      // this host's own addresses (below) stay refused
      {"10.0.0.0/8", "10.1.2.3", true},
      {"10.0.0.0/8", "::ffff:10.1.2.3", true},
      {"10.0.0.0/8", "10.1.2.4", false},
      {"", "192.0.2.1", true},
      {"192.0.2.0/24", "192.0.2.1", true},
      {"", "192.0.2.2", false},
      {"fd00::/8", "fd00::5", true},
  };
  const std::vector<IpAddress> own = {Ip("10.1.2.3"), Ip("192.0.2.1"), Ip("fd00::5")};
  for (const auto& c : kCases) {
    std::string refusal = GatewayRefusal(Ip(c.address), Allow(c.allow), own);
    EXPECT_EQ(!refusal.empty(), c.refused) << c.allow << " / " << c.address << ": " << refusal;
  }
  // With the range allowed the table lets the address go and the own-address check answers.
  EXPECT_EQ(GatewayRefusal(Ip("10.1.2.3"), Allow("10.0.0.0/8"), own),
            "10.1.2.3 is an address of this host");
  // Matched in its IPv4 form, yet reported in the mapped form it was given in.
  EXPECT_EQ(GatewayRefusal(Ip("::ffff:192.0.2.1"), {}, own),
            "::ffff:192.0.2.1 is an address of this host");
  // The same address with nothing allowed: the table comes first, so the reason is the private
  // range.
  EXPECT_EQ(GatewayRefusal(Ip("10.1.2.3"), {}, own), "10.1.2.3 is a private address");
}

TEST(GatewayRefusal, ANameIsRefusedWholeForOneAddress) {
  // Makes socket addresses from numeric texts, for which the lookup is expected to be done as soon
  // as it is started. The port has no bearing on a refusal, since IpAddressOf leaves it out.
  auto addresses = [](std::vector<const char*> texts) {
    std::vector<SocketAddress> list;
    for (const char* t : texts) {
      HostLookup numeric;
      numeric.Start(t, 23);
      EXPECT_TRUE(numeric.Done());
      list.push_back(numeric.addresses().at(0));
    }
    return list;
  };
  EXPECT_EQ(GatewayRefusal(addresses({"203.0.113.5", "2001:db8::5"}), {}, {}), "");
  // Two of the three are refused; the one named is the first in list order, not fe80::1.
  EXPECT_EQ(GatewayRefusal(addresses({"203.0.113.5", "10.0.0.1", "fe80::1"}), {}, {}),
            "10.0.0.1 is a private address");
  EXPECT_EQ(GatewayRefusal(addresses({"2001:db8::5", "::1"}), Allow("10.0.0.0/8"), {}),
            "::1 is a loopback address");
}

TEST(GatewayAllow, AMalformedRangeIsNamedAndIgnored) {
  const struct {
    const char* item;
    // The middle of the message: the loop adds the setting's name and the quoted item before it
    // and "; ignored" after it.
    const char* problem;
  } kBad[] = {
      {"*", "is not an address range (such as 10.0.0.0/8 or fd00::/8)"},
      {"all", "is not an address range (such as 10.0.0.0/8 or fd00::/8)"},
      {"10.0.0/8", "is not an address range (such as 10.0.0.0/8 or fd00::/8)"},
      {"010.0.0.0/8", "is not an address range (such as 10.0.0.0/8 or fd00::/8)"},
      {"/8", "is not an address range (such as 10.0.0.0/8 or fd00::/8)"},
      {"[::1]/128", "is not an address range (such as 10.0.0.0/8 or fd00::/8)"},
      {"board.example", "is not an address range (such as 10.0.0.0/8 or fd00::/8)"},
      {"10.0.0.0/", "has a prefix length that is not 0 to 32"},
      {"10.0.0.0/33", "has a prefix length that is not 0 to 32"},
      {"10.0.0.0/-1", "has a prefix length that is not 0 to 32"},
      {"10.0.0.0/8/8", "has a prefix length that is not 0 to 32"},
      {"10.0.0.0/ 8", "has a prefix length that is not 0 to 32"},
      {"10.0.0.0/0008", "has a prefix length that is not 0 to 32"},
      {"fd00::/129", "has a prefix length that is not 0 to 128"},
      {"10.0.0.1/8", "has bits set past its prefix (the range that holds it is 10.0.0.0/8)"},
      {"0.0.0.1/0", "has bits set past its prefix (the range that holds it is 0.0.0.0/0)"},
      {"fd00::1/8", "has bits set past its prefix (the range that holds it is fd00::/8)"},
  };
  for (const auto& b : kBad) {
    // The bad item stands between a good range and a trailing comma, so each case also covers the
    // trimming of blanks and the skipping of an empty item.
    GatewayAllowList list = ParseGatewayAllow(std::string(" 127.0.0.0/8 , ") + b.item + ",");
    // An assertion, because the next line indexes the list; going on with an empty one would be
    // undefined.
    ASSERT_EQ(list.problems.size(), 1u) << b.item;
    EXPECT_EQ(list.problems[0],
              "DIALDEX_GATEWAY_ALLOW: \"" + std::string(b.item) + "\" " + b.problem + "; ignored");
    ASSERT_EQ(list.ranges.size(), 1u) << b.item;  // the good one is kept, the bad one not
    EXPECT_EQ(GatewayRefusal(Ip("127.0.0.1"), list.ranges, {}), "");
    EXPECT_EQ(GatewayRefusal(Ip("10.0.0.1"), list.ranges, {}), "10.0.0.1 is a private address");
  }
  // Blanks and commas alone are neither ranges nor mistakes.
  GatewayAllowList empty = ParseGatewayAllow(" , ,");
  EXPECT_TRUE(empty.ranges.empty());
  EXPECT_TRUE(empty.problems.empty());
}

TEST(GatewayPolicy, TheSettingAndThisHostAsTheDoorReadsThem) {
  // The second range has bits past its prefix and gives the single problem expected below; the
  // first is good and lifts the loopback rule.
  setenv("DIALDEX_GATEWAY_ALLOW", "127.0.0.0/8,127.0.0.1/8", 1);
  GatewayPolicy policy = GatewayPolicy::FromEnvironment();
  // Cleared before the first assertion, which could leave the test early with the variable still
  // set. The policy keeps the ranges it has already parsed.
  unsetenv("DIALDEX_GATEWAY_ALLOW");
  ASSERT_EQ(policy.problems().size(), 1u);
  HostLookup lookup;
  lookup.Start("127.0.0.1", 2323);
  ASSERT_TRUE(lookup.Done());
  // This host's loopback addresses are the loopback rule's, which the sysop may lift.
  EXPECT_EQ(policy.Refusal(lookup.addresses()), "");
  // What this loop sees depends on the machine, and it may see nothing; it asserts only that no
  // loopback address is listed.
  for (const IpAddress& own : ThisHostsAddresses()) {
    EXPECT_FALSE(own.v6 ? IpAddressText(own) == "::1" : own.bytes[0] == 127) << IpAddressText(own);
  }
  // Built after the variable was cleared, so nothing is allowed and the same lookup is now
  // refused.
  GatewayPolicy none = GatewayPolicy::FromEnvironment();
  EXPECT_EQ(none.Refusal(lookup.addresses()), "127.0.0.1 is a loopback address");
}

}  // namespace
}  // namespace dex
