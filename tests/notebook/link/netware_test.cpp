// The NetWare client libraries and client against stand-ins of NWCALLS and
// NWIPXSPX: which library is loaded, the local address, attaching, users,
// server scans and the address records filled from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "notebook/link/netaddr.h"
#include "notebook/link/netware.h"
#include "notebook/link/transaddr.h"
#include "notebook/res/strings.h"
#include "platform/kernel/dosquery.h"
#include "platform/kernel/module.h"
#include "platform/kernel/task.h"
#include "tests/common/tempdir.h"
#include "tests/platform/netware/nwfake.h"

namespace {

struct IpxDos : kernel::DosQueries {
  bool ipx = true, shell = true;
  WORD Multiplex(WORD ax) override { return ipx && ax == 0x7A00 ? 0x7AFF : ax & 0xFF00; }
  WORD DosCall(WORD ax) override { return shell && ax == 0xF002 ? 0xF001 : ax & 0xFF00; }
};

// A library's scripted state, held loaded for the whole case.
class Fake {
 public:
  explicit Fake(LPCSTR name) : h_(LoadLibrary(name)) {
    auto entry = reinterpret_cast<nwfake::STATE_PROC>(GetProcAddress(h_, "NWFAKESTATE"));
    EXPECT_NE(entry, nullptr) << name;
    state_ = entry != nullptr ? entry() : &spare_;
    state_->Reset();
  }
  ~Fake() { FreeLibrary(h_); }
  nwfake::State* operator->() { return state_; }
  nwfake::State& operator*() { return *state_; }
  bool Called(const std::string& call) const {
    return std::find(state_->calls.begin(), state_->calls.end(), call) != state_->calls.end();
  }

 private:
  HINSTANCE h_;
  nwfake::State spare_;
  nwfake::State* state_ = nullptr;
};

nwfake::Server MakeServer(const std::string& name, BYTE net, WORD own, std::vector<nwfake::Connection> conns) {
  nwfake::Server s;
  s.name = name;
  s.network = {0, 0, 0x12, net};
  s.own = own;
  s.connections = std::move(conns);
  return s;
}

nwfake::Connection User(WORD number, const std::string& login, BYTE node, const std::string& full = {}) {
  nwfake::Connection c;
  c.number = number;
  c.login = login;
  c.id = 0x1000u + number;
  c.node = {0, 0x1b, 0, 0, 0, node};
  c.fullName = full;
  return c;
}

std::string Bytes(const CTransportAddress& a, int offset, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += std::to_string(a.m_block[static_cast<std::size_t>(offset + i)]) + ".";
  return out;
}

class NetWareTest : public ::testing::Test {
 protected:
  template <class F>
  void Run(F body) {
    mdtest::EnvVar path("MD_LIBPATH", MD_NETWARE_DIR);
    kernel::ScopedDosQueries use(dos_);
    kernel::RunAsTask([&] {
      HINSTANCE h = kernel::RegisterProgram("NWTEST");
      MdRegisterStringTable(h);
      Fake calls("NWCALLS.DLL"), ipx("NWIPXSPX.DLL");
      calls->servers = {MakeServer("SALES", 0x34, 5, {User(5, "ANNA", 9, "Anna Berg"), User(6, "OTTO", 7)}),
                        MakeServer("ACCT", 0x56, 1, {User(1, "ME", 1), User(2, "CARL", 2), User(3, "bobby", 3)}),
                        MakeServer("SUPPORT", 0x78, 4, {})};
      calls->defaultServer = 0;
      ipx->ipxAddress = {0, 0, 0x99, 0x01, 0, 0x1b, 0, 0, 0, 0x42};
      body(*calls, *ipx);
    });
  }
  IpxDos dos_;
};

TEST_F(NetWareTest, LocalAddressThroughEitherLibrary) {
  Run([&](nwfake::State& calls, nwfake::State& ipx) {
    // A shell connection: NWCALLS alone, the login and the address from it.
    CTransportAddress a(CM_NETWARE);
    ASSERT_EQ(a.GetLocalAddress(), CM_OK);
    EXPECT_EQ(a.Name(), "SALES:ANNA");
    EXPECT_EQ(a.Text(CTransportAddress::kNwServer, 48), "SALES");
    EXPECT_EQ(a.Text(CTransportAddress::kNwLogin, 48), "ANNA");
    EXPECT_EQ(Bytes(a, CTransportAddress::kNwNetwork, 4), "0.0.18.52.");
    EXPECT_EQ(Bytes(a, CTransportAddress::kNwNode, 6), "0.27.0.0.0.9.");
    EXPECT_TRUE(a.HasAddress());
    EXPECT_TRUE(ipx.calls.empty());

    // The shell without a default connection: not logged in, and no address.
    calls.defaultServer = -1;
    EXPECT_EQ(a.GetLocalAddress(), CM_MALFORMED);

    // IPX without the shell: NWIPXSPX alone, freed with its task ended.
    dos_.shell = false;
    calls.calls.clear();
    ASSERT_EQ(a.GetLocalAddress(), CM_OK);
    EXPECT_EQ(a.Text(CTransportAddress::kNwLogin, 48), "Not Logged In");
    EXPECT_EQ(a.Name(), ":Not Logged In");
    EXPECT_EQ(Bytes(a, CTransportAddress::kNwNetwork, 4), "0.0.153.1.");
    EXPECT_EQ(Bytes(a, CTransportAddress::kNwNode, 6), "0.27.0.0.0.66.");
    EXPECT_TRUE(calls.calls.empty());
    EXPECT_EQ(ipx.calls, (std::vector<std::string>{"IPXInitialize", "IPXGetInternetworkAddress 4660",
                                                   "IPXSPXDeinit 4660"}));

    // IPX that will not start, and no IPX at all.
    ipx.ipxInitResult = 0xF1;
    EXPECT_EQ(a.GetLocalAddress(), CM_MALFORMED);
    dos_.ipx = false;
    EXPECT_EQ(a.GetLocalAddress(), CM_ABSENT);
  });
}

TEST_F(NetWareTest, AttachDetachesOnlyWhatItAttached) {
  Run([&](nwfake::State& calls, nwfake::State&) {
    CNetWareClient nw;
    char server[NW_MAX_SERVER_NAME];
    nw.GetDefaultServer(server);
    EXPECT_STREQ(server, "SALES");
    EXPECT_EQ(nw.GetMaxConnectionIds(), 8);

    WORD conn = 0;
    // The default server, named in another case: its own connection.
    ASSERT_TRUE(nw.Attach("sales", conn));
    EXPECT_EQ(conn, 1);
    nw.Detach(conn);
    // Another server: attached, made primary, and detached again.
    ASSERT_TRUE(nw.Attach("ACCT", conn));
    EXPECT_EQ(calls.primary, conn);
    EXPECT_EQ(nw.GetConnectionNumber(conn), 1);
    EXPECT_EQ(nw.GetServerMaxConnections(conn), 8);
    ASSERT_TRUE(nw.GetServerName(conn, server));
    EXPECT_STREQ(server, "ACCT");
    // Attached already (8800h): used, and left attached.
    WORD again = 0;
    ASSERT_TRUE(nw.Attach("ACCT", again));
    EXPECT_EQ(again, conn);
    nw.Detach(again);
    EXPECT_EQ(calls.handles.count(conn), 1u);
    EXPECT_EQ(calls.primary, 1);
    ASSERT_TRUE(nw.Attach("SUPPORT", again));
    nw.Detach(again);
    EXPECT_EQ(calls.handles.count(again), 0u);
    EXPECT_FALSE(nw.Attach("NOWHERE", again));
    calls.failing = {"NWAttachToFileServer"};
    EXPECT_FALSE(nw.Attach("SUPPORT", again));
  });
}

TEST_F(NetWareTest, UsersLoginsAndServers) {
  Run([&](nwfake::State& calls, nwfake::State&) {
    auto& sales = calls.servers[0].connections;
    sales.push_back(User(7, "PRINTQ", 8));
    sales.back().type = 0x0300;
    sales.push_back(User(8, "GHOST", 8));
    sales.back().id = 0;
    sales.push_back(User(9, "LONG", 8, std::string(128, 'x')));  // fills the segment, unterminated
    CNetWareClient nw;
    char login[NW_MAX_OBJECT_NAME], full[NW_MAX_OBJECT_NAME];
    ASSERT_TRUE(nw.GetConnectionUser(1, 5, login, full));
    EXPECT_STREQ(login, "ANNA");
    EXPECT_STREQ(full, "Anna Berg");
    ASSERT_TRUE(nw.GetConnectionUser(1, 6, login, full));
    EXPECT_STREQ(full, "OTTO");  // no full name: the login
    ASSERT_TRUE(nw.GetConnectionUser(1, 9, login, full));
    EXPECT_EQ(std::string(full), std::string(47, 'x'));
    EXPECT_FALSE(nw.GetConnectionUser(1, 7, login, full));  // not a user
    EXPECT_FALSE(nw.GetConnectionUser(1, 8, login, full));  // no object
    EXPECT_FALSE(nw.GetConnectionUser(1, 30, login, full));

    // The login is looked for by its stem, upper-cased, past this station's own connection.
    WORD number = 0;
    char name[NW_MAX_OBJECT_NAME];
    ASSERT_TRUE(nw.FindLogin("ACCT", "bob", number, name));
    EXPECT_EQ(number, 3);
    EXPECT_STREQ(name, "bobby");
    EXPECT_TRUE(std::find(calls.calls.begin(), calls.calls.end(), "NWScanObject 2 BOB* 256") != calls.calls.end());
    EXPECT_TRUE(calls.handles.empty());  // detached again
    EXPECT_FALSE(nw.FindLogin("ACCT", "me", number, name));  // only its own connection
    EXPECT_FALSE(nw.FindLogin("ACCT", "zed", number, name));

    std::vector<std::string> found;
    DWORD position = NW_SCAN_START;
    while (nw.ScanServers("s", name, position)) found.emplace_back(name);
    EXPECT_EQ(found, (std::vector<std::string>{"SALES", "SUPPORT"}));
  });
}

TEST_F(NetWareTest, RecordsFilledFromServersAndConnections) {
  Run([&](nwfake::State& calls, nwfake::State&) {
    CNetWareClient nw;
    CTransportAddress a(CM_NETWARE);
    ASSERT_TRUE(nw.FillFromServerConnection("ACCT", "CARL", 2, a));
    EXPECT_EQ(a.m_wType, CM_NETWARE);
    EXPECT_EQ(a.Name(), "ACCT:CARL");
    EXPECT_EQ(Bytes(a, CTransportAddress::kNwNetwork, 4), "0.0.18.86.");
    EXPECT_EQ(Bytes(a, CTransportAddress::kNwNode, 6), "0.27.0.0.0.2.");
    EXPECT_TRUE(calls.handles.empty());
    EXPECT_FALSE(nw.FillFromServerConnection("ACCT", "NOBODY", 12, a));

    // The login and the node only; the server and network stay.
    ASSERT_TRUE(nw.FillLoginNode("ACCT", "bobby", 3, a));
    EXPECT_EQ(a.Name(), "ACCT:bobby");
    EXPECT_EQ(Bytes(a, CTransportAddress::kNwNode, 6), "0.27.0.0.0.3.");
    EXPECT_FALSE(nw.FillLoginNode("ACCT", "nobody", 12, a));
    EXPECT_FALSE(a.HasAddress());  // the node was cleared first

    // A server's network: the default's from its own connection, another's
    // through an attach, and one whose own connection carries no user from
    // its NET_ADDRESS property.
    CTransportAddress s(CM_NETWARE);
    ASSERT_TRUE(nw.FillFromServer("SALES", s));
    EXPECT_EQ(Bytes(s, CTransportAddress::kNwNetwork, 4), "0.0.18.52.");
    EXPECT_EQ(s.Name(), "SALES:");
    ASSERT_TRUE(nw.FillFromServer("ACCT", s));
    EXPECT_EQ(Bytes(s, CTransportAddress::kNwNetwork, 4), "0.0.18.86.");
    ASSERT_TRUE(nw.FillFromServer("SUPPORT", s));
    EXPECT_EQ(Bytes(s, CTransportAddress::kNwNetwork, 4), "0.0.18.120.");
    EXPECT_TRUE(std::find(calls.calls.begin(), calls.calls.end(), "NWReadPropertyValue 1 SUPPORT NET_ADDRESS") !=
                calls.calls.end());
    calls.servers[2].netAddressProperty = false;
    EXPECT_FALSE(nw.FillFromServer("SUPPORT", s));
    EXPECT_EQ(Bytes(s, CTransportAddress::kNwNetwork, 4), "0.0.0.0.");
    EXPECT_TRUE(calls.handles.empty());
  });
}

// A library that lacks an entry fails the step that needs it.
TEST_F(NetWareTest, NoLibrariesNoClient) {
  mdtest::TempDir empty("nwempty");
  mdtest::EnvVar path("MD_LIBPATH", empty.path().c_str());
  kernel::ScopedDosQueries use(dos_);
  kernel::RunAsTask([&] {
    HINSTANCE h = kernel::RegisterProgram("NWTEST");
    MdRegisterStringTable(h);
    CNetWareClient nw;
    WORD conn = 0;
    EXPECT_EQ(nw.m_libraries.m_hNwCalls, nullptr);
    EXPECT_FALSE(nw.Attach("SALES", conn));
    EXPECT_EQ(nw.GetMaxConnectionIds(), 0);
    CTransportAddress a(CM_NETWARE);
    EXPECT_EQ(a.GetLocalAddress(), CM_MALFORMED);
  });
}

}  // namespace
