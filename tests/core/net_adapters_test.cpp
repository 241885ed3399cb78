// Adapter list, neighbour table and hardware-address look-ups, in the A - R - B namespace chain.
#include "core/net_adapters.h"

#include "core/platform_net.h"
#include "tests/core/net_chain.h"
#include "tests/support/emulation.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <net/if.h>

#include <fstream>

namespace {

// qemu-user answers rtnetlink neighbour requests (RTM_GETNEIGH) with EOPNOTSUPP: it translates only the link,
// address and route messages.
constexpr const char* kNoNeighbourMessages = "the emulator does not pass rtnetlink neighbour messages";

// A text that does not parse is reported as a failure, but the test goes on with the address as it
// stands, because a fatal assertion cannot be used in a function that returns a value.
TIPAddr Addr(const char* Text) {
  TIPAddr a;
  EXPECT_TRUE(TryParseIPAddr(Text, a)) << Text;
  return a;
}

// B must not hold more bytes than TMacAddr::Bytes, as the index is not checked.
TMacAddr Mac(std::initializer_list<uint8_t> B) {
  TMacAddr m;
  int i = 0;
  for (uint8_t b : B) m.Bytes[i++] = b;
  return m;
}

// The hardware address of an interface of the calling thread's namespace.
TMacAddr MacOf(const std::string& Name) {
  // The list is filled on construction, so this must run on a thread already inside the wanted
  // namespace, as under RunInside.
  TPlatformIfList list;
  for (const auto& it : list.Items)
    if (it->Name == Name) return it->Mac;
  std::string names;
  for (const auto& it : list.Items) names += it->Name + " ";
  // Records a failure with the names that were found and returns an empty address, so the caller
  // goes on and its own comparison may fail too.
  ADD_FAILURE() << Name << " is not listed: " << names;
  return {};
}

// Going through IPAddrToStr checks the byte order of the mask along with its bits. A prefix of 19
// fills two bytes and the top three bits of the third, which is 224. The ends 0 and 32 matter
// because shifting a 32-bit value by 32 is undefined in C++, and 40 shows that longer prefixes are
// cut to 32.
TEST(TIfItem, PrefixMasks) {
  EXPECT_EQ(IPAddrToStr(MakeIPv4Addr(PrefixToMask(24))), "255.255.255.0");
  EXPECT_EQ(IPAddrToStr(MakeIPv4Addr(PrefixToMask(0))), "0.0.0.0");
  EXPECT_EQ(IPAddrToStr(MakeIPv4Addr(PrefixToMask(1))), "128.0.0.0");
  EXPECT_EQ(IPAddrToStr(MakeIPv4Addr(PrefixToMask(19))), "255.255.224.0");
  EXPECT_EQ(IPAddrToStr(MakeIPv4Addr(PrefixToMask(32))), "255.255.255.255");
  EXPECT_EQ(IPAddrToStr(MakeIPv4Addr(PrefixToMask(40))), "255.255.255.255");
}

// Sets up namespace A with the ip tool first, then reads it back from a thread inside it. The list
// must be built within RunInside, or it would describe another namespace.
TEST(TPlatformIfList, ListsUpAdaptersWithAddressesMasksAndGateways) {
  TNetChain chain;
  PULSARIN_REQUIRE_CHAIN(chain);
  // A second address with another prefix, and an adapter that is down.
  ASSERT_TRUE(chain.A.Ip({"addr", "add", "10.202.0.1/19", "dev", "a0"}));
  // Linux creates both ends of a veth pair down, and nothing brings them up, so the list below
  // must still have one item.
  ASSERT_TRUE(chain.A.Ip({"link", "add", "down0", "type", "veth", "peer", "name", "down1"}));
  // The alias becomes DisplayName and the result of ToString, while Name stays "a0".
  ASSERT_TRUE(chain.A.Ip({"link", "set", "a0", "alias", "uplink to R"}));
  chain.A.RunInside([&] {
    TPlatformIfList list;
    ASSERT_EQ(list.Items.size(), 1u) << "loopback and the adapters that are down are not listed";
    const TIfItem& a0 = *list.Items.front();
    EXPECT_EQ(a0.Name, "a0");
    EXPECT_EQ(a0.DisplayName, "uplink to R");
    EXPECT_EQ(a0.ToString(), "uplink to R");
    EXPECT_EQ(a0.IfIndex, if_nametoindex("a0"));
    EXPECT_EQ(TIfItem::NameToIndex("a0"), a0.IfIndex);
    EXPECT_EQ(TIfItem::IndexToName(a0.IfIndex), "a0");
    // An unknown name gives 0, which is not a valid interface index on Linux, and an unknown index
    // gives an empty name.
    EXPECT_EQ(TIfItem::NameToIndex("no-such-if"), 0u);
    EXPECT_EQ(TIfItem::IndexToName(0x7FFFFFF0), "");
    EXPECT_FALSE(a0.Mac.IsZero());
    EXPECT_FALSE(a0.IsWireless);
    EXPECT_TRUE(a0.HasStats);
    ASSERT_EQ(a0.V4Addrs.size(), 2u);
    ASSERT_EQ(a0.V4Masks.size(), 2u);
    // V4Masks runs parallel to V4Addrs, so entry i of one belongs to entry i of the other. The
    // loop does not rely on which address comes first. The /19 one must have 255.255.224.0.
    for (size_t i = 0; i < a0.V4Addrs.size(); ++i) {
      const std::string a = IPAddrToStr(MakeIPv4Addr(a0.V4Addrs[i]));
      const std::string m = IPAddrToStr(MakeIPv4Addr(a0.V4Masks[i]));
      if (a == "10.201.1.1")
        EXPECT_EQ(m, "255.255.255.0");
      else
        EXPECT_EQ(a + " " + m, "10.202.0.1 255.255.224.0");
    }
    std::vector<std::string> v6;
    for (const TIn6_addr& x : a0.V6Addrs) v6.push_back(IPAddrToStr(MakeIPv6Addr(x)));
    // Looks for the two addresses instead of comparing the whole list, so further IPv6 addresses
    // on the adapter do no harm.
    EXPECT_NE(std::find(v6.begin(), v6.end(), "FD01:1::1"), v6.end());
    EXPECT_NE(std::find(v6.begin(), v6.end(), "FE80::1"), v6.end());
    std::vector<std::string> gw;
    for (const TIPAddr& g : a0.Gateways) gw.push_back(IPAddrToStr(g));
    EXPECT_EQ(gw, (std::vector<std::string>{"10.201.1.254", "FD01:1::FE"}));

    TIn6_addr src;
    EXPECT_TRUE(FindLinkLocalSource(a0.IfIndex, src));
    EXPECT_TRUE(IsLinkLocalAddr(MakeIPv6Addr(src)));
    // src still holds the address found by the call above, so the next check shows that a failed
    // search resets it.
    EXPECT_FALSE(FindLinkLocalSource(if_nametoindex("lo"), src)) << "loopback is not an adapter";
    EXPECT_TRUE(IsUnspecifiedAddr(MakeIPv6Addr(src)));
  });
}

TEST(TPlatformIfList, NameServersFromTheResolverConfiguration) {
  TNetChain chain;
  PULSARIN_REQUIRE_CHAIN(chain);
  TTempDir dir;
  // Of these lines three servers remain. The fec0 address, the unspecified address, the repeat and
  // the misspelt keyword "nameservers" are passed over, and a trailing comment is cut off.
  WriteFileText(dir.File("resolv.conf"),
                "# test\nsearch example\nnameserver 10.201.1.53\nnameserver fe80::53\n"
                "nameserver fec0:0:0:ffff::1\nnameserver 0.0.0.0\nnameserver 10.201.1.53\n"
                "nameserver   fd01:1::53 # comment\nnameservers 1.1.1.1\n");
  chain.A.RunInside([&] {
    TPlatformIfList list;
    // The path must be set before LoadNameServers, which reads the file it names.
    list.ResolvConfPath = dir.File("resolv.conf");
    list.LoadNameServers();
    ASSERT_EQ(list.Items.size(), 1u);
    std::vector<std::string> dns;
    for (const TIPAddr& a : list.Items.front()->DnsServers) dns.push_back(IPAddrToStr(a));
    // A link-local server is usable only with a zone, so it gets the index of the adapter: with
    // index 2 it reads "FE80::53%2".
    const std::string scoped = "FE80::53%" + std::to_string(list.Items.front()->IfIndex);
    EXPECT_EQ(dns, (std::vector<std::string>{"10.201.1.53", scoped, "FD01:1::53"}));
  });
}

// Load is overridden to do nothing, so the map holds only what Add puts in and the rules of
// FindMac can be tried without the kernel.
TEST(TPhysMap, FindMacRules) {
  class TFixedMap : public TPhysMap {
   public:
    TFixedMap() : TPhysMap(atIPv4) {}

   protected:
    void Load() override {}
  } map;
  map.Add(Addr("10.0.0.1"), Mac({2, 0, 0, 0, 0, 1}), 3, 0);
  map.Add(Addr("10.0.0.2"), Mac({2, 0, 0, 0, 0, 2}), 3, 100);
  map.Add(Addr("10.0.0.2"), Mac({2, 0, 0, 0, 0, 9}), 4, 100);   // the same address on another interface
  map.Add(Addr("10.0.0.3"), Mac({1, 0, 0x5E, 0, 0, 1}), 3, 0);  // multicast hardware address
  map.Add(Addr("10.0.0.4"), TMacAddr{}, 3, 0);                  // no hardware address: not added
  map.Add(Addr("0.0.0.0"), Mac({2, 0, 0, 0, 0, 5}), 3, 0);      // unspecified: not added
  map.Add(Addr("10.0.0.5"), Mac({2, 0, 0, 0, 0, 5}), 3, 7);
  map.Add(Addr("10.0.0.5"), Mac({2, 0, 0, 0, 0, 5}), 3, 8);  // a repeat changes nothing
  // Eight calls less the two refused ones. The multicast entry and the repeat are both stored, so
  // it is FindMac that passes over the first and takes the earlier entry of the second, with age 7
  // and not 8.
  EXPECT_EQ(map.Items.size(), 6u);

  struct TCase {
    const char* Addr;
    uint32_t IfIndex;
    bool Found;
    uint8_t LastByte;
    int32_t Age;
  } cases[] = {
      {"10.0.0.1", 0, true, 1, 0},   {"10.0.0.1", 4, false, 0, -1},
      {"10.0.0.2", 0, false, 0, -1},  // ambiguous without a filter
      {"10.0.0.2", 3, true, 2, 100}, {"10.0.0.2", 4, true, 9, 100},
      {"10.0.0.3", 0, false, 0, -1}, {"10.0.0.4", 0, false, 0, -1},
      {"10.0.0.5", 0, true, 5, 7},   {"10.0.0.9", 0, false, 0, -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Addr) + " if " + std::to_string(c.IfIndex));
    // Both outputs start with values no row expects, so a failed look-up must be seen to write a
    // zero address and the age -1.
    TMacAddr m = Mac({9, 9, 9, 9, 9, 9});
    int32_t age = 55;
    EXPECT_EQ(FindMac(map, Addr(c.Addr), c.IfIndex, m, age), c.Found);
    EXPECT_EQ(m.Bytes[5], c.LastByte);
    EXPECT_EQ(age, c.Age);
  }
  // A zoned IPv6 address filters by its zone; another explicit interface fails at once.
  class TFixedMap6 : public TPhysMap {
   public:
    TFixedMap6() : TPhysMap(atIPv6) {}

   protected:
    void Load() override {}
  } map6;
  map6.Add(Addr("fe80::1"), Mac({2, 0, 0, 0, 0, 1}), 3, 0);
  map6.Add(Addr("fe80::1"), Mac({2, 0, 0, 0, 0, 2}), 4, 0);
  TMacAddr m;
  int32_t age;
  EXPECT_TRUE(FindMac(map6, Addr("fe80::1%4"), 0, m, age));
  EXPECT_EQ(m.Bytes[5], 2);
  EXPECT_FALSE(FindMac(map6, Addr("fe80::1%4"), 3, m, age));
  // With neither a zone nor an index, the two entries disagree on the hardware address and no
  // answer is given.
  EXPECT_FALSE(FindMac(map6, Addr("fe80::1"), 0, m, age));
  EXPECT_FALSE(FindMac(map6, Addr("10.0.0.1"), 0, m, age)) << "another family";
}

// Entries are put into the kernel table by hand, so the result does not depend on any neighbour
// answering. The skip comes first, before the namespaces are built.
TEST(TPlatformPhysMap, KernelNeighbourTable) {
  SKIP_UNDER_EMULATION(kNoNeighbourMessages);
  TNetChain chain;
  PULSARIN_REQUIRE_CHAIN(chain);
  ASSERT_TRUE(chain.A.Ip(
      {"neigh", "add", "10.201.1.77", "lladdr", "02:00:00:00:00:77", "nud", "permanent", "dev", "a0"}));
  ASSERT_TRUE(chain.A.Ip(
      {"neigh", "add", "10.201.1.78", "lladdr", "01:00:5e:00:00:01", "nud", "permanent", "dev", "a0"}));
  ASSERT_TRUE(chain.A.Ip(
      {"neigh", "add", "fd01:1::77", "lladdr", "02:00:00:00:06:77", "nud", "permanent", "dev", "a0"}));
  ASSERT_TRUE(chain.A.Ip(
      {"neigh", "add", "10.201.1.79", "lladdr", "02:00:00:00:00:79", "nud", "failed", "dev", "a0"}));
  chain.A.RunInside([&] {
    const uint32_t a0 = if_nametoindex("a0");
    TPlatformPhysMap v4(atIPv4);
    // Reads the table of the calling thread's namespace, so it has to run inside A, after the
    // entries were added.
    v4.Refresh();
    TMacAddr m;
    int32_t age = 5;
    ASSERT_TRUE(FindMac(v4, Addr("10.201.1.77"), 0, m, age));
    EXPECT_EQ(m.ToString(), "02-00-00-00-00-77");
    EXPECT_EQ(age, 0) << "a permanent entry";
    EXPECT_TRUE(FindMac(v4, Addr("10.201.1.77"), a0, m, age));
    // The entry exists but on a0, so an index that is not a0 must hide it.
    EXPECT_FALSE(FindMac(v4, Addr("10.201.1.77"), a0 + 100, m, age));
    EXPECT_FALSE(FindMac(v4, Addr("10.201.1.78"), 0, m, age)) << "a multicast hardware address is skipped";
    EXPECT_FALSE(FindMac(v4, Addr("10.201.1.79"), 0, m, age)) << "a failed entry is not kept";
    for (const TPhysMapItem& e : v4.Items) EXPECT_EQ(e.Addr.Family, atIPv4);

    TPlatformPhysMap v6(atIPv6);
    v6.Refresh();
    ASSERT_TRUE(FindMac(v6, Addr("fd01:1::77"), 0, m, age));
    EXPECT_EQ(m.ToString(), "02-00-00-00-06-77");
    EXPECT_FALSE(FindMac(v6, Addr("10.201.1.77"), 0, m, age));
  });
}

// Resolves addresses from A and compares them with the hardware address that the router's own side
// reports. In the table below, code 4 goes with addresses behind the router, and code 1 with a
// zero timeout or a silent address on the link.
TEST(TPlatformPing, ResolvePhysicalOnAndOffLink) {
  SKIP_UNDER_EMULATION(kNoNeighbourMessages);
  TNetChain chain;
  PULSARIN_REQUIRE_CHAIN(chain);
  TMacAddr routerMac;
  // Read beforehand in R's namespace, because r0 is not an adapter of A. Both the IPv4 and the
  // IPv6 address of the router must lead to it.
  chain.R.RunInside([&] { routerMac = MacOf("r0"); });
  chain.A.RunInside([&] {
    TPlatformPing ping;
    TMacAddr m = Mac({9, 9, 9, 9, 9, 9});
    EXPECT_EQ(ping.ResolvePhysical(Addr("10.201.1.254"), 2000, m), 0);
    EXPECT_EQ(m, routerMac);
    EXPECT_EQ(ping.ResolvePhysical(Addr("fd01:1::fe"), 2000, m), 0);
    EXPECT_EQ(m, routerMac);
    EXPECT_TRUE(ping.ResolveMac(Addr("10.201.1.254"), 0, m));
    EXPECT_EQ(m, routerMac);
    // An interface index limits the look-up to that interface.
    EXPECT_TRUE(ping.ResolveMac(Addr("10.201.1.254"), if_nametoindex("a0"), m));
    EXPECT_EQ(m, routerMac);
    EXPECT_FALSE(ping.ResolveMac(Addr("10.201.1.254"), if_nametoindex("a0") + 100, m));
    // m held the router's address from the call before, so this shows that a failure clears it.
    EXPECT_EQ(m, TMacAddr{});

    struct TCase {
      const char* Addr;
      uint32_t Timeout;
      uint8_t Code;
    } cases[] = {
        {"127.0.0.1", 1000, 5},    {"0.0.0.0", 1000, 5},    {"224.0.0.1", 1000, 5},
        {"10.201.1.255", 1000, 5}, {"fe80::fe", 1000, 5},    // link-local without a zone
        {"10.201.1.254", 0, 1},    {"10.201.2.1", 1000, 4},  // behind the router
        {"fd01:2::1", 1000, 4},    {"10.201.1.99", 300, 1},  // on the link, but nobody answers
    };
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.Addr);
      // Filled again for each row, so that the zero afterwards must come from the call itself.
      m = Mac({9, 9, 9, 9, 9, 9});
      EXPECT_EQ(ping.ResolvePhysical(Addr(c.Addr), c.Timeout, m), c.Code);
      EXPECT_TRUE(m.IsZero());
    }
    TIPAddr scoped = Addr("fe80::fe");
    // The same address gave code 5 in the table for want of a zone; with the index of a0 as its
    // scope it resolves.
    scoped.ScopeID = if_nametoindex("a0");
    EXPECT_EQ(ping.ResolvePhysical(scoped, 2000, m), 0);
    EXPECT_EQ(m, routerMac);
  });
}

}  // namespace
