// Our multicast DNS layer on a real link: two network namespaces joined by a veth pair,
// with our peer program (tests/network/tools/mdns_peer.cpp) and python3-zeroconf, an
// implementation nobody here wrote, running inside them. Needs root; skips otherwise.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/network/support/netns_link.h"
#include "tests/support/line_field.h"
#include "tests/support/temp_folder.h"

namespace Quillbay::Testing {
namespace {

using std::chrono::seconds;

constexpr const char* kType = "._quillbay-clip._tcp.local";
// Probing and announcing take about 1.3 s and a resolve well under one; the limits only
// guard against a hang.
constexpr auto kFindLimit = seconds(20);
constexpr auto kGoodbyeLimit = seconds(10);

auto StartsWith(const std::string& prefix) {
  return [prefix](const std::string& line) { return line.rfind(prefix, 0) == 0; };
}

std::vector<std::string> OurPeer(const NetnsLink& link, int side, const std::string& label,
                                 const std::string& port) {
  return {"ip",
          "netns",
          "exec",
          link.Namespace(side),
          QUILLBAY_MDNS_PEER,
          "--label",
          label,
          "--port",
          port,
          "--interface",
          link.Interface(side),
          "--txt",
          "id=" + label,
          "--txt",
          "name=" + label + " desk",
          "--txt",
          "tls=1"};
}

// python3-zeroconf on side 1 of `link`, announcing the instance "zeta" of the host "zetahost"
// on `port`, with the further arguments of zeroconf_peer.py in `extra`.
std::vector<std::string> ZeroconfPeer(const NetnsLink& link, const std::string& port,
                                      const std::vector<std::string>& extra) {
  std::vector<std::string> argv = {"ip",
                                   "netns",
                                   "exec",
                                   link.Namespace(1),
                                   "/usr/bin/python3",
                                   QUILLBAY_ZEROCONF_PEER,
                                   "--address",
                                   link.Ipv4(1),
                                   "--label",
                                   "zeta",
                                   "--port",
                                   port,
                                   "--host",
                                   "zetahost"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return argv;
}

class MdnsNamespaceTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!link.Ready()) GTEST_SKIP() << "no namespace link: " << link.Error();
  }
  NetnsLink link;
};

TEST_F(MdnsNamespaceTest, TwoPeersFindAndResolveEachOtherAndSeeTheOtherLeave) {
  ChildProcess alpha(OurPeer(link, 0, "alpha", "15040"));
  ChildProcess beta(OurPeer(link, 1, "beta", "15041"));

  const std::string alphaSeesBeta =
      alpha.WaitForLine(StartsWith("resolved beta" + std::string(kType)), kFindLimit);
  ASSERT_FALSE(alphaSeesBeta.empty()) << alpha.Transcript();
  const std::string betaSeesAlpha =
      beta.WaitForLine(StartsWith("resolved alpha" + std::string(kType)), kFindLimit);
  ASSERT_FALSE(betaSeesAlpha.empty()) << beta.Transcript();

  EXPECT_EQ(LineField(alphaSeesBeta, "port"), "15041");
  EXPECT_EQ(LineField(alphaSeesBeta, "txt"), "id=beta;name=beta desk;tls=1");
  EXPECT_EQ(LineField(alphaSeesBeta, "ipv4"), link.Ipv4(1));
  EXPECT_EQ(LineField(alphaSeesBeta, "ipv6").rfind("fe80:", 0), 0u) << alphaSeesBeta;
  EXPECT_NE(LineField(alphaSeesBeta, "if"), "0");
  EXPECT_EQ(LineField(betaSeesAlpha, "port"), "15040");
  EXPECT_EQ(LineField(betaSeesAlpha, "txt"), "id=alpha;name=alpha desk;tls=1");
  EXPECT_EQ(LineField(betaSeesAlpha, "ipv4"), link.Ipv4(0));
  // Both namespaces share this computer's name: one of them had to take another host name.
  EXPECT_NE(LineField(alphaSeesBeta, "host"), LineField(betaSeesAlpha, "host"));

  const std::string betaHost = LineField(alphaSeesBeta, "host");
  const std::string addresses =
      alpha.WaitForLine(StartsWith("addresses " + betaHost + " status=0"), kFindLimit);
  EXPECT_NE(addresses.find(" " + link.Ipv4(1)), std::string::npos) << alpha.Transcript();
  EXPECT_NE(addresses.find(" fe80::"), std::string::npos) << alpha.Transcript();

  beta.SendLine("quit");
  EXPECT_EQ(beta.Finish(kGoodbyeLimit), 0);
  EXPECT_FALSE(beta.WaitForLine(StartsWith("withdrawn beta"), seconds(0)).empty())
      << beta.Transcript();
  EXPECT_FALSE(
      alpha.WaitForLine(StartsWith("lost beta" + std::string(kType)), kGoodbyeLimit).empty())
      << alpha.Transcript();
}

TEST_F(MdnsNamespaceTest, ZeroconfAndOurLayerFindResolveAndSeeEachOtherLeave) {
  if (!RunCommand("/usr/bin/python3 -c 'import zeroconf'")) {
    GTEST_SKIP() << "python3-zeroconf is not installed (scripts/install-deps installs it)";
  }
  // Two of our peers share side 0 (and port 5353): one leaves while zeroconf watches, the
  // other watches zeroconf leave.
  ChildProcess alpha(OurPeer(link, 0, "alpha", "15040"));
  ChildProcess gamma(OurPeer(link, 0, "gamma", "15043"));
  ChildProcess zeta(
      ZeroconfPeer(link, "15042", {"--txt", "id=zeta", "--txt", "name=Zeta", "--txt", "dhello=1"}));

  const std::string zetaSeesAlpha =
      zeta.WaitForLine(StartsWith("resolved alpha" + std::string(kType) + "."), kFindLimit);
  ASSERT_FALSE(zetaSeesAlpha.empty()) << zeta.Transcript();
  EXPECT_EQ(LineField(zetaSeesAlpha, "port"), "15040");
  EXPECT_EQ(LineField(zetaSeesAlpha, "txt"), "id=alpha;name=alpha desk;tls=1");
  // Addresses of both families, though zeroconf asks over IPv4 only.
  EXPECT_EQ(LineField(zetaSeesAlpha, "addresses").rfind(link.Ipv4(0) + ",fe80::", 0), 0u)
      << zetaSeesAlpha;

  const std::string gammaSeesZeta =
      gamma.WaitForLine(StartsWith("resolved zeta" + std::string(kType)), kFindLimit);
  ASSERT_FALSE(gammaSeesZeta.empty()) << gamma.Transcript();
  EXPECT_EQ(LineField(gammaSeesZeta, "host"), "zetahost.local");
  EXPECT_EQ(LineField(gammaSeesZeta, "port"), "15042");
  EXPECT_EQ(LineField(gammaSeesZeta, "txt"), "id=zeta;name=Zeta;dhello=1");
  EXPECT_EQ(LineField(gammaSeesZeta, "ipv4"), link.Ipv4(1));
  EXPECT_FALSE(
      gamma.WaitForLine(StartsWith("addresses zetahost.local status=0 " + link.Ipv4(1)), kFindLimit)
          .empty())
      << gamma.Transcript();

  alpha.SendLine("quit");
  EXPECT_EQ(alpha.Finish(kGoodbyeLimit), 0);
  EXPECT_FALSE(
      zeta.WaitForLine(StartsWith("lost alpha" + std::string(kType) + "."), kGoodbyeLimit).empty())
      << zeta.Transcript();

  zeta.SendLine("quit");
  EXPECT_EQ(zeta.Finish(kGoodbyeLimit), 0);
  EXPECT_FALSE(
      gamma.WaitForLine(StartsWith("lost zeta" + std::string(kType)), kGoodbyeLimit).empty())
      << gamma.Transcript();
}

// python3-zeroconf announces a service whose records live 3 s, is killed without a goodbye
// once they have lapsed in our cache, and comes back on another port, as a crashed peer would:
// our layer resolves the instance again and finds the new port at once.
TEST_F(MdnsNamespaceTest, AServiceThatComesBackOnAnotherPortAfterItsRecordsLapsedIsResolvedAnew) {
  if (!RunCommand("/usr/bin/python3 -c 'import zeroconf'")) {
    GTEST_SKIP() << "python3-zeroconf is not installed (scripts/install-deps installs it)";
  }
  const auto zeroconf = [&](const std::string& port) {
    return ZeroconfPeer(link, port, {"--host-ttl", "3", "--txt", "id=zeta"});
  };

  ChildProcess alpha(OurPeer(link, 0, "alpha", "15040"));
  const std::string resolved = "resolved zeta" + std::string(kType);
  auto zeta = std::make_unique<ChildProcess>(zeroconf("15042"));
  const std::string first = alpha.WaitForLine(StartsWith(resolved), kFindLimit);
  ASSERT_FALSE(first.empty()) << alpha.Transcript();
  EXPECT_EQ(LineField(first, "port"), "15042");

  // The SRV and address records lapse; the lifetime is what is waited for, not a result.
  std::this_thread::sleep_for(seconds(5));
  zeta->Kill();
  const std::size_t before = alpha.Lines().size();
  zeta = std::make_unique<ChildProcess>(zeroconf("15043"));
  std::size_t index = 0;
  const std::string again = alpha.WaitForLine(
      [&](const std::string& line) { return index++ >= before && StartsWith(resolved)(line); },
      seconds(10));
  ASSERT_FALSE(again.empty()) << alpha.Transcript() << zeta->Transcript();
  EXPECT_EQ(LineField(again, "port"), "15043");
  zeta->SendLine("quit");
  EXPECT_EQ(zeta->Finish(kGoodbyeLimit), 0);
}

// The line after the first `skip` lines that `match` accepts (WaitForLine looks at every
// line from the first on).
std::string LaterLine(ChildProcess& child, int skip,
                      const std::function<bool(const std::string&)>& match) {
  int seen = 0;
  return child.WaitForLine([&](const std::string& line) { return match(line) && seen++ == skip; },
                           kFindLimit);
}

long MemoryKilobytes(ChildProcess& peer, int asked) {
  peer.SendLine("memory");
  const std::string line = LaterLine(peer, asked, StartsWith("memory rss_kb="));
  return line.empty() ? -1 : std::stol(line.substr(14));
}

// A host on the link announces 1,000 new instances a second for 10 s while our peer
// browses the type and resolves what it finds, as discovery does. Our peer still answers a
// bystander's queries within a second, and its memory levels off once the limits bite.
TEST_F(MdnsNamespaceTest, AFloodOfAnnouncementsNeitherSilencesOurAnswersNorGrowsMemory) {
  // The address sanitizer keeps freed memory aside (256 MB by default) to catch late uses;
  // the peer's own use of memory only shows without that.
  std::vector<std::string> command = OurPeer(link, 0, "alpha", "15040");
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  command.insert(command.begin() + 4,
                 {"env", std::string("ASAN_OPTIONS=") + (sanitizer ? sanitizer : "") +
                             ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0"});
  ChildProcess alpha(command);
  ASSERT_FALSE(alpha.WaitForLine(StartsWith("registered alpha"), kFindLimit).empty())
      << alpha.Transcript();
  ChildProcess flood({"ip", "netns", "exec", link.Namespace(1), QUILLBAY_MDNS_FLOOD, "--interface",
                      link.Interface(1), "--announce", "10000", "--per-second", "1000"});
  ASSERT_FALSE(flood.WaitForLine(StartsWith("sent 2000"), kFindLimit).empty())
      << flood.Transcript();
  ChildProcess bystander({"ip", "netns", "exec", link.Namespace(1), QUILLBAY_MDNS_FLOOD,
                          "--interface", link.Interface(1), "--ask", std::string(kType).substr(1),
                          "--expect", "alpha" + std::string(kType), "--times", "3", "--every-ms",
                          "2500", "--wait-ms", "1000"});
  // Four seconds in, every limit has bitten long ago (256 instances fill the type's name in
  // a quarter of a second, 4,096 records the cache in about one) and memory has settled.
  ASSERT_FALSE(flood.WaitForLine(StartsWith("sent 4000"), kFindLimit).empty())
      << flood.Transcript();
  const long settled = MemoryKilobytes(alpha, 0);

  for (int query = 0; query < 3; ++query) {
    SCOPED_TRACE(query);
    // The bystander gives each answer one second, the time a querier waits before it asks
    // again (RFC 6762 5.2).
    const std::string outcome = LaterLine(bystander, query, [](const std::string& line) {
      return line.find("answered") != std::string::npos;
    });
    EXPECT_EQ(outcome.rfind("answered ms=", 0), 0u) << bystander.Transcript();
    EXPECT_EQ(outcome.find(" others=0"), std::string::npos)
        << "the flood went on while the answer was awaited: " << outcome;
  }
  // Only a guard against a hang: on a busy machine the sanitized flood keeps its pace for the
  // 6,000 instances still to come no better than it can.
  ASSERT_FALSE(flood.WaitForLine(StartsWith("done sent=10000"), 3 * kFindLimit).empty())
      << flood.Transcript();
  const long end = MemoryKilobytes(alpha, 1);
  ASSERT_GT(settled, 0);
  // 6,000 more instances. Keeping what one instance costs the cache (its names, SRV, TXT and
  // address records: well over 500 bytes) would come to more than 3 MB. Below that, the
  // sanitized allocator's pages alone moved by up to 1.7 MB on a loaded machine.
  EXPECT_LT(end - settled, 3072) << "kB; " << settled << " kB after 4,000 instances";
  alpha.SendLine("quit");
  EXPECT_EQ(alpha.Finish(kGoodbyeLimit), 0);
}

// The Windows build's layer under Wine against the host build's, across the link. Wine
// creates sockets in its wineserver, so the server is started inside the namespace, with a
// private prefix.
TEST_F(MdnsNamespaceTest, WindowsBuildUnderWineAndHostBuildFindEachOther) {
  const std::filesystem::path windowsBuild = QUILLBAY_WINDOWS_BUILD;
  const std::filesystem::path peer = windowsBuild / "mdns_peer.exe";
  if (!std::filesystem::exists(peer)) GTEST_SKIP() << "the windows build has no " << peer;
  if (!RunCommand("command -v wine")) GTEST_SKIP() << "wine is not installed";
  TempFolder folder;
  const std::string prefix = (folder / "prefix").string();
  const std::string inNamespace =
      "ip netns exec " + link.Namespace(0) + " env WINEPREFIX=" + prefix + " WINEDEBUG=-all ";
  // A prefix made by the windows tests is copied (a fresh one takes several seconds).
  const std::filesystem::path made = windowsBuild / "wineprefix";
  const bool copied = std::filesystem::exists(made / ".quillbay-ready") &&
                      RunCommand("cp -a '" + made.string() + "' '" + prefix + "'");
  if (!copied) {
    ASSERT_TRUE(RunCommand("timeout 120 " + inNamespace + "wineboot -i"));
  }
  struct ServerStop {
    std::string command;
    ~ServerStop() { RunCommand(command); }
  } stopServer{inNamespace + "wineserver -k"};

  ChildProcess host(OurPeer(link, 1, "hosty", "15051"));
  ChildProcess wine({"ip", "netns", "exec", link.Namespace(0), "env", "WINEPREFIX=" + prefix,
                     "WINEDEBUG=-all", "wine", peer.string(), "--label", "wino", "--port", "15050",
                     "--txt", "id=wino", "--txt", "name=Wine Desk"});

  const std::string wineSeesHost =
      wine.WaitForLine(StartsWith("resolved hosty" + std::string(kType)), seconds(90));
  ASSERT_FALSE(wineSeesHost.empty()) << wine.Transcript();
  EXPECT_EQ(LineField(wineSeesHost, "txt"), "id=hosty;name=hosty desk;tls=1");
  EXPECT_EQ(LineField(wineSeesHost, "ipv4"), link.Ipv4(1));
  const std::string hostSeesWine =
      host.WaitForLine(StartsWith("resolved wino" + std::string(kType)), kFindLimit);
  ASSERT_FALSE(hostSeesWine.empty()) << host.Transcript();
  EXPECT_EQ(LineField(hostSeesWine, "port"), "15050");
  EXPECT_EQ(LineField(hostSeesWine, "txt"), "id=wino;name=Wine Desk");
  EXPECT_EQ(LineField(hostSeesWine, "ipv4"), link.Ipv4(0));

  wine.SendLine("quit");
  EXPECT_EQ(wine.Finish(seconds(30)), 0) << wine.Transcript();
  EXPECT_FALSE(
      host.WaitForLine(StartsWith("lost wino" + std::string(kType)), kGoodbyeLimit).empty())
      << host.Transcript();
}

}  // namespace
}  // namespace Quillbay::Testing
