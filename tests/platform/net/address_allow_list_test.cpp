/*
 * Tests the address allow list. Parse takes IPv4 and IPv6 addresses and CIDR networks separated by
 * commas, semicolons, tabs or spaces. Allows admits only hosts inside a listed network, and an
 * IPv4-mapped IPv6 host is matched as IPv4. An empty list admits everyone, while a list with a bad
 * entry is rejected whole, names that entry and leaves the previous list in force.
 */
#include "platform/net/address_allow_list.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::CAddressAllowList;

TEST(AddressAllowListTest, AdmitsExactlyTheListedNetworksOfEitherFamily) {
  CAddressAllowList list;
  ASSERT_TRUE(list.Parse("10.1.0.0/16, 192.168.7.9;fd00::/8\t2001:db8::1  172.16.0.0/12"));
  struct Case {
    const char* host;
    bool allowed;
  };
  const Case cases[] = {
      {"10.1.0.0", true},         {"10.1.255.255", true},   {"10.2.0.1", false},
      {"192.168.7.9", true},      {"192.168.7.10", false},  {"172.31.255.1", true},
      {"172.32.0.1", false},      {"fd12:3456::1", true},   {"fe80::1", false},
      {"2001:db8::1", true},      {"2001:db8::2", false},   {"::ffff:10.1.2.3", true},
      {"::ffff:10.2.2.3", false}, {"", false},              {"localhost", false},
  };
  for (const Case& c : cases) EXPECT_EQ(list.Allows(c.host), c.allowed) << c.host;
}

TEST(AddressAllowListTest, AnEmptyListAdmitsEveryoneAndABadEntryChangesNothing) {
  CAddressAllowList list;
  ASSERT_TRUE(list.Parse(" , "));
  EXPECT_TRUE(list.Empty());
  EXPECT_TRUE(list.Allows("203.0.113.5"));

  ASSERT_TRUE(list.Parse("127.0.0.2"));
  for (const char* bad : {"10.0.0.0/33", "10.0.0.0/", "10.0.0.0/8x", "::/129", "10.0.0.256", "lines.example.org",
                          "10.0.0.0/-1"}) {
    std::string named;
    // Each bad entry follows a valid /8, yet the whole Parse fails.
    EXPECT_FALSE(list.Parse(std::string("10.0.0.0/8 ") + bad, &named)) << bad;
    EXPECT_EQ(named, bad);
    // The previous list still holds: a typing error never opens the door.
    EXPECT_FALSE(list.Allows("10.1.1.1")) << bad;
    EXPECT_TRUE(list.Allows("127.0.0.2")) << bad;
  }
  ASSERT_TRUE(list.Parse("0.0.0.0/0"));
  EXPECT_TRUE(list.Allows("198.51.100.1"));
  EXPECT_FALSE(list.Allows("2001:db8::1"));  // a whole family, not the other
}

}  // namespace
