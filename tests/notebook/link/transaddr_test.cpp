// Transport address records, the transport names and the presence tests.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "notebook/link/netaddr.h"
#include "notebook/link/transaddr.h"
#include "notebook/res/strings.h"
#include "platform/chanmux/modemblock.h"
#include "platform/kernel/dosfile.h"
#include "platform/kernel/dosquery.h"
#include "platform/kernel/module.h"
#include "platform/kernel/task.h"
#include "tests/common/tempdir.h"

namespace {

// Copies the address's raw block into a CModemBlock and reads the speed there, so a check sees the
// stored field and not the formatted text.
DWORD Baud(const CTransportAddress& a) {
  CModemBlock b;
  std::memcpy(b.bytes, a.m_block.data(), CModemBlock::kSize);
  return b.Dword(CModemBlock::kBaud);
}

// Folds both outcomes into one string, so a single comparison covers text and failure: a result
// other than CM_OK comes back as "code 11", for example. The size given is both the buffer's
// length and the limit passed on.
std::string Formatted(const CTransportAddress& a, int size = 200) {
  std::vector<char> buf(static_cast<std::size_t>(size), 0);
  const int r = a.FormatWithName(buf.data(), size);
  return r == CM_OK ? std::string(buf.data()) : "code " + std::to_string(r);
}

// Each case runs as a task of its own program, with the string table and
// the WINSOCK folder, so that the defaults and the libraries start afresh.
class AddressTest : public ::testing::Test {
 protected:
  // The library path is set before the task starts, because the body may load the socket library.
  // A failed ASSERT inside the body returns from the body's lambda alone, so DeleteWinsockLibrary
  // still runs.
  template <class F>
  void Run(F body, const char* libPath = MD_WINSOCK_DIR) {
    mdtest::EnvVar path("MD_LIBPATH", libPath);
    kernel::RunAsTask([&] {
      HINSTANCE h = kernel::RegisterProgram("ADDRTEST");
      MdRegisterStringTable(h);
      body();
      DeleteWinsockLibrary();
    });
  }
};

TEST_F(AddressTest, ModemTexts) {
  Run([] {
    CTransportAddress d(CM_MODEM);
    CModemBlock b;
    // 2400 differs from each speed parsed below, so reading it back shows that the value came from
    // the saved defaults.
    b.SetDword(CModemBlock::kBaud, 2400);
    std::memcpy(d.m_block.data(), b.bytes, CModemBlock::kSize);
    d.SaveDefaults();

    CTransportAddress a(CM_MODEM);
    ASSERT_EQ(a.Parse(CM_MODEM, "Xyz|9600;555", ""), CM_OK);
    EXPECT_EQ(a.Name(), "Xyz");
    EXPECT_EQ(Baud(a), 9600u);
    EXPECT_EQ(a.Text(CModemBlock::kPhone, 80), "555");
    EXPECT_EQ(Formatted(a), "Xyz|9600;555");
    EXPECT_TRUE(a.HasAddress());

    // Without a bar the one text serves as both name and number. The object held 9600 from the
    // parse before, so 2400 shows that a parse starts from the defaults again.
    ASSERT_EQ(a.Parse(CM_MODEM, "555", ""), CM_OK);
    EXPECT_EQ(a.Name(), "555");
    EXPECT_EQ(a.Text(CModemBlock::kPhone, 80), "555");
    EXPECT_EQ(Baud(a), 2400u);  // the defaults'

    // Parse accepts a speed of 99; the lower limit is applied when the address is formatted.
    ASSERT_EQ(a.Parse(CM_MODEM, "Slow|99;1", ""), CM_OK);
    char buf[64];
    EXPECT_EQ(a.Format(buf, sizeof buf), CM_MALFORMED);  // below 100 baud
    ASSERT_EQ(a.Parse(CM_MODEM, "Xyz|9600;555", ""), CM_OK);
    EXPECT_EQ(a.Format(buf, 8), CM_TOO_LONG);            // "9600;555" needs 9
    // The text with its name has 12 characters, so a 12-byte buffer has no room for the
    // terminator.
    EXPECT_EQ(Formatted(a, 12), "code 11");
    EXPECT_EQ(a.Parse(CM_MODEM, "Nobody|9600;", ""), CM_OK);  // the name stands in for the number
    EXPECT_EQ(a.Parse(CM_MODEM, "|9600;", ""), CM_EMPTY);
    EXPECT_FALSE(a.HasAddress());

    // A direct cable needs no number.
    CModemBlock direct;
    // The init text marks the cable as direct. It reaches the address through the saved defaults,
    // which is why the same "|9600;" that was empty above now parses.
    direct.SetText(CModemBlock::kInit, "NULL\r");
    std::memcpy(d.m_block.data(), direct.bytes, CModemBlock::kSize);
    d.SaveDefaults();
    EXPECT_EQ(a.Parse(CM_MODEM, "|9600;", ""), CM_OK);
    EXPECT_TRUE(a.IsDirect());
    EXPECT_TRUE(a.HasAddress());
  });
}

TEST_F(AddressTest, TextsThatDoNotFitTheirFieldsAreRefused) {
  Run([] {
    CTransportAddress a(CM_MODEM);
    const std::string longName(162, 'n');
    EXPECT_EQ(a.Parse(CM_MODEM, longName.c_str(), "9600;1"), CM_TOO_LONG);
    EXPECT_EQ(a.Parse(CM_MODEM, "Long", ("9600;" + std::string(80, '5')).c_str()), CM_TOO_LONG);
    // 79 digits fit and 80 do not: the phone field's 80 bytes include the terminator.
    EXPECT_EQ(a.Parse(CM_MODEM, "Fits", ("9600;" + std::string(79, '5')).c_str()), CM_OK);
    EXPECT_EQ(a.Parse(CM_NETWARE, (std::string(48, 's') + ":me").c_str(), ""), CM_TOO_LONG);
    EXPECT_EQ(a.Parse(CM_NETWARE, ("srv:" + std::string(48, 'l')).c_str(), ""), CM_TOO_LONG);
    EXPECT_EQ(a.Parse(CM_TCPIP, "Host", std::string(80, 'h').c_str()), CM_TOO_LONG);
    // NetWare digits beyond the field's bytes.
    EXPECT_EQ(a.Parse(CM_NETWARE, "srv:me", "123456789:1"), CM_MALFORMED);
    // Thirteen hex digits after the colon are too many, where the NetWare case below gets twelve
    // through. In the same way nine before the colon fail and eight pass.
    EXPECT_EQ(a.Parse(CM_NETWARE, "srv:me", "1:1234567890ABC"), CM_MALFORMED);
    EXPECT_EQ(a.Parse(CM_PARALLEL, "x", "y"), CM_NO_ADDRESSES);
    EXPECT_EQ(a.Parse(9, "x", "y"), CM_NO_TYPE);
  });
}

TEST_F(AddressTest, NetBiosAndNetWareTexts) {
  Run([] {
    CTransportAddress a(CM_NETBIOS);
    ASSERT_EQ(a.Parse(CM_NETBIOS, "ALPHA", ""), CM_OK);
    EXPECT_EQ(a.Text(CTransportAddress::kNetBiosName, 18), "ALPHA            ");
    EXPECT_TRUE(a.HasAddress());
    EXPECT_EQ(a.Parse(CM_NETBIOS, "", ""), CM_EMPTY);
    // A long NetBIOS name is cut, not refused: of these 19 letters 15 stay, and blanks fill the
    // field up to 17 characters.
    ASSERT_EQ(a.Parse(CM_NETBIOS, "ABCDEFGHIJKLMNOPQRS", ""), CM_OK);
    EXPECT_EQ(a.Text(CTransportAddress::kNetBiosName, 18), "ABCDEFGHIJKLMNO  ");

    CTransportAddress n(CM_NETWARE);
    ASSERT_EQ(n.Parse(CM_NETWARE, "SERVER1:jdoe", "00000012:0000001B2C3D"), CM_OK);
    EXPECT_EQ(n.Text(CTransportAddress::kNwServer, 48), "SERVER1");
    EXPECT_EQ(n.Text(CTransportAddress::kNwLogin, 48), "jdoe");
    EXPECT_EQ(Formatted(n), "SERVER1:jdoe|12:1B2C3D");
    EXPECT_TRUE(n.HasAddress());
    // "12:1B2C3D" would fit in 21 bytes, yet it is refused. The widest form needs 8 + 1 + 12
    // characters and a terminator, 22 bytes, so the digits actually present do not decide the room
    // required.
    char buf[21];
    EXPECT_EQ(n.Format(buf, sizeof buf), CM_TOO_LONG);
    // An all-zero address parses and formats as an empty text without an error, but it does not
    // count as an address, and formatting it with its name fails.
    ASSERT_EQ(n.Parse(CM_NETWARE, "S:", "0:0"), CM_OK);
    char big[64];
    ASSERT_EQ(n.Format(big, sizeof big), CM_OK);
    EXPECT_STREQ(big, "");
    EXPECT_FALSE(n.HasAddress());
    EXPECT_EQ(Formatted(n), "code 5");
    // Digits stop at the first other character.
    ASSERT_EQ(n.Parse(CM_NETWARE, "S:", "abx:1c-"), CM_OK);
    ASSERT_EQ(n.Format(big, sizeof big), CM_OK);
    EXPECT_STREQ(big, "AB:1C");
  });
}

TEST_F(AddressTest, TcpipTexts) {
  Run([] {
    CTransportAddress a(CM_TCPIP);
    ASSERT_EQ(a.Parse(CM_TCPIP, "Bob|127.0.0.5", ""), CM_OK);
    EXPECT_EQ(a.Text(CTransportAddress::kTcpDotted, 16), "127.0.0.5");
    EXPECT_EQ(Formatted(a), "Bob|127.0.0.5");
    EXPECT_TRUE(a.HasAddress());
    // Parse keeps the host as typed and also fills in the dotted form it resolves to.
    ASSERT_EQ(a.Parse(CM_TCPIP, "Local", "localhost"), CM_OK);
    EXPECT_EQ(a.Text(CTransportAddress::kTcpHost, 80), "localhost");
    EXPECT_EQ(a.Text(CTransportAddress::kTcpDotted, 16), "127.0.0.1");
    // Unlike a modem's, a TCP/IP name does not stand in for a missing address.
    EXPECT_EQ(a.Parse(CM_TCPIP, "Nobody", ""), CM_EMPTY);
    // Parsing succeeds even for a host that cannot be called; HasAddress is what tells the
    // difference.
    ASSERT_EQ(a.Parse(CM_TCPIP, "Two", "a b"), CM_OK);
    EXPECT_FALSE(a.HasAddress());
    // This machine's own address is no address to call.
    const std::string own = netaddr::OwnAddress();
    if (!own.empty()) {
      ASSERT_EQ(a.Parse(CM_TCPIP, "Me", own.c_str()), CM_OK);
      EXPECT_FALSE(a.HasAddress());
    }
    CTransportAddress local(CM_TCPIP);
    ASSERT_EQ(local.GetLocalAddress(), CM_OK);
    EXPECT_FALSE(local.Text(CTransportAddress::kTcpHost, 80).empty());
  });
}

TEST_F(AddressTest, TransportNamesAndOrder) {
  Run([] {
    EXPECT_STREQ(CmTransportName(CM_TCPIP), "TCP/IP");
    EXPECT_STREQ(CmTransportName(CM_ISDN), "Mundeo Video");
    EXPECT_STREQ(CmTransportName(7), "<Unknown>");
    EXPECT_EQ(CmTransportFromName("tcp/ip"), CM_TCPIP);
    EXPECT_EQ(CmTransportFromName("MODEM"), CM_MODEM);
    // An unknown name gives 255 but an empty or null one gives -1, so a caller has to tell the two
    // apart.
    EXPECT_EQ(CmTransportFromName("Carrier pigeon"), 255);
    EXPECT_EQ(CmTransportFromName(""), -1);
    EXPECT_EQ(CmTransportFromName(nullptr), -1);
    EXPECT_EQ(CmFirstTransport(), 0);
    EXPECT_EQ(CmEndTransport(), 5);
    // Stepping on from 4 reaches the end value 5, and a step from there gives -1, so a walk must
    // stop at CmEndTransport.
    EXPECT_EQ(CmNextTransport(4), 5);
    EXPECT_EQ(CmNextTransport(5), -1);
  });
}

TEST_F(AddressTest, WhichTransportsThisMachineHas) {
  mdtest::TempDir win("addrwin");
  mdtest::EnvVar windir("MDWINDIR", win.path().c_str());
  Run([] {
    // The position is the transport's number and the value is the answer expected for it.
    const std::vector<int> want{0, 1, 1, 2, 0, 2, 3};
    for (WORD t = 0; t < want.size(); ++t) EXPECT_EQ(CmCheckTransport(t), want[t]) << "type " << t;
  });
  // A library that reports version 1.0, or none at all: no TCP/IP.
  Run([] { EXPECT_EQ(CmCheckTransport(CM_TCPIP), 1); }, MD_WINSOCK10_DIR);
  Run([&] { EXPECT_EQ(CmCheckTransport(CM_TCPIP), 1); }, win.path().c_str());
}

TEST_F(AddressTest, LoadingTheSocketLibrariesKeepsTheTasksErrorMode) {
  mdtest::TempDir win("addrwin");
  for (const char* libs : {MD_WINSOCK_DIR, win.path().c_str()}) {
    Run([] {
      (void)SetErrorMode(SEM_FAILCRITICALERRORS);
      (void)TcpipProbe();
      // SetErrorMode returns the mode it replaces, so this call reads what the probe left behind.
      // The loop covers a folder with the library and one without.
      EXPECT_EQ(SetErrorMode(0), SEM_FAILCRITICALERRORS);
    }, libs);
  }
}

// Scripted answers of the DOS queries.
struct FakeDos : kernel::DosQueries {
  DWORD vector = 0x12340000 | 0x0100;
  // No adapter number in a control block equals -1, so by default none answers.
  int answeringAdapter = -1;
  BYTE statusCode = 0;
  WORD nameCount = 0;
  std::vector<std::pair<std::string, BYTE>> names;  // name, flags
  int calls = 0;
  bool ipx = false, shell = false;

  DWORD GetInterruptVector(BYTE) override { return vector; }
  // Command 0x7F answers 3 for the chosen adapter and 0x23 for others. Command 0x33 fills the
  // status buffer: the name count at bytes 58 and 59, low byte first, then entries of 18 bytes
  // from byte 60. The buffer is filled whatever statusCode says, so a failing status can still
  // carry names.
  BYTE NetBios(kernel::NCB& ncb) override {
    ++calls;
    if (ncb.ncb_command == 0x7F) return ncb.ncb_lana_num == answeringAdapter ? 3 : 0x23;
    if (ncb.ncb_command != 0x33 || ncb.ncb_buffer == nullptr || ncb.ncb_length < 60) return 1;
    std::memset(ncb.ncb_buffer, 0, ncb.ncb_length);
    ncb.ncb_buffer[58] = LOBYTE(nameCount);
    ncb.ncb_buffer[59] = HIBYTE(nameCount);
    // Writes only entries that fit whole. nameCount is set apart from this list, so a test can
    // report more names than the buffer holds.
    for (std::size_t i = 0; i < names.size() && 60 + (i + 1) * 18 <= ncb.ncb_length; ++i) {
      BYTE* e = ncb.ncb_buffer + 60 + i * 18;
      std::memset(e, ' ', 16);
      std::memcpy(e, names[i].first.data(), std::min<std::size_t>(16, names[i].first.size()));
      e[17] = names[i].second;
    }
    return statusCode;
  }
  WORD Multiplex(WORD ax) override { return ipx && ax == 0x7A00 ? 0x7AFF : ax & 0xFF00; }
  WORD DosCall(WORD ax) override { return shell && ax == 0xF002 ? 0xF001 : ax & 0xFF00; }
};

TEST_F(AddressTest, NetBiosPresenceAndLocalName) {
  FakeDos dos;
  kernel::ScopedDosQueries use(dos);
  Run([&] {
    dos.vector = 0xF000FF53;  // into the BIOS: no control block is issued
    EXPECT_EQ(NetBiosProbe(), 1);
    EXPECT_EQ(dos.calls, 0);
    dos.vector = 0x12340100;
    dos.answeringAdapter = 2;
    EXPECT_EQ(NetBiosProbe(), 0);
    EXPECT_EQ(CmTransportDefaults(CM_NETBIOS).m_block[CTransportAddress::kNetBiosAdapter], 2);

    // Buffer too small (6) still gives a name; the first usable one is taken.
    dos.statusCode = 6;
    dos.nameCount = 3;
    dos.names = {{"GROUP", 0x84 | 1}, {"WORKSTATION1", 0x04}, {"OTHER", 0x04}};
    CTransportAddress a(CM_NETBIOS);
    // The index is a cursor that the call moves past the entry it takes. From 0 it skips GROUP,
    // takes entry 1 and leaves 2; the next call takes OTHER, and the third finds nothing before
    // the count of 3.
    int index = 0;
    ASSERT_EQ(a.GetLocalAddress(&index), CM_OK);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(a.Name(), "WORKSTATION1   ");
    ASSERT_EQ(a.GetLocalAddress(&index), CM_OK);
    EXPECT_EQ(a.Name().substr(0, 5), "OTHER");
    EXPECT_EQ(a.GetLocalAddress(&index), CM_MALFORMED);  // none left
    // A count beyond the buffer's 20 entries is clamped.
    dos.nameCount = 500;
    // Every entry is unusable, so the search runs through all 20, which end at byte 60 + 20 * 18 =
    // 420. Trusting the count of 500 would read past them.
    dos.names.assign(20, {"BUSY", 0x02});
    index = 0;
    EXPECT_EQ(a.GetLocalAddress(&index), CM_MALFORMED);
    dos.statusCode = 0x23;
    EXPECT_EQ(a.GetLocalAddress(&index), CM_MALFORMED);
  });
}

TEST_F(AddressTest, IpxPresence) {
  FakeDos dos;
  kernel::ScopedDosQueries use(dos);
  Run([&] {
    EXPECT_EQ(NwIpxPresent(), 2);
    dos.ipx = true;
    EXPECT_EQ(NwIpxPresent(), 0);
    // IPX alone does not make a shell connection; that is asked through a separate DOS call.
    EXPECT_FALSE(NwHasShellConnection());
    dos.shell = true;
    EXPECT_EQ(CmCheckTransport(CM_NETWARE), 0);
    EXPECT_TRUE(NwHasShellConnection());
  });
}

}  // namespace
