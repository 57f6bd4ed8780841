// Transport address records: parse and format per type, the defaults
// table and the transport names.
#include "notebook/link/transaddr.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "notebook/link/netaddr.h"
#include "platform/chanmux/modemblock.h"
#include "platform/kernel/lebytes.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/resstr.h"
#include "platform/kernel/task.h"

namespace {

constexpr int kTransportCount = 6;
constexpr UINT kUnknownName = 564;
constexpr int kNameBuffer = 22;
constexpr int kPhoneSize = 80;
constexpr int kNwName = 48;

struct AddressState {
  // Built with Blank, because the public constructor calls LoadDefaults, which would ask for this
  // very table while it is still being made. Slot i holds type i.
  std::array<CTransportAddress, kTransportCount> defaults{
      CTransportAddress::Blank(0), CTransportAddress::Blank(1), CTransportAddress::Blank(2),
      CTransportAddress::Blank(3), CTransportAddress::Blank(4), CTransportAddress::Blank(5)};
  std::array<char, kNameBuffer> name{};
};
AddressState& State() { return kernel::TaskState<AddressState>(); }

UINT NameId(WORD type) {
  switch (type) {
    case CM_MODEM: return 557;
    case CM_PARALLEL: return 559;
    case CM_NETBIOS: return 560;
    case CM_NETWARE: return 561;
    case CM_TCPIP: return 562;
    case CM_ISDN: return 563;
    default: return kUnknownName;
  }
}

bool IsModemType(WORD type) { return type == CM_MODEM || type == CM_ISDN; }

// Hex digits right-aligned into bytes, read from the last digit backwards;
// digits start the text and end at the first other character. false when
// there are more digits than the field holds.
bool ReadHex(const std::string& text, BYTE* out, int bytes) {
  std::size_t n = 0;
  while (n < text.size() && std::isxdigit(static_cast<unsigned char>(text[n]))) ++n;
  // Refused before out is touched: four bytes take at most eight digits. No digits at all is
  // accepted and gives zeros.
  if (n > static_cast<std::size_t>(bytes) * 2) return false;
  std::memset(out, 0, static_cast<std::size_t>(bytes));
  for (std::size_t k = 0; k < n; ++k) {
    const char c = text[n - 1 - k];
    const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10;
    // Even k fills a low half, odd k a high half. "1A2" into four bytes puts 2 and A into the last
    // byte and 1 into the one before: 00 00 01 A2.
    out[bytes - 1 - static_cast<int>(k / 2)] |= static_cast<BYTE>(k % 2 == 0 ? v : v << 4);
  }
  return true;
}

// Upper-case hex with leading zeros dropped but one digit kept.
std::string Hex(const BYTE* p, int bytes) {
  std::string s;
  char two[3];
  for (int i = 0; i < bytes; ++i) {
    std::snprintf(two, sizeof two, "%02X", p[i]);
    s += two;
  }
  // 00 00 01 A2 comes out as "1A2", and all zeros as "0".
  const std::size_t first = s.find_first_not_of('0');
  return first == std::string::npos ? "0" : s.substr(first);
}

// Text that does not fit with its terminator is refused whole, never cut, and the buffer stays as
// it was.
int Copy(const std::string& text, LPSTR buffer, int size) {
  if (buffer == nullptr || size <= 0 || static_cast<int>(text.size()) + 1 > size) return CM_TOO_LONG;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return CM_OK;
}

}  // namespace

CTransportAddress CTransportAddress::Blank(WORD wType) {
  CTransportAddress a(Tag{});
  a.m_wType = wType;
  return a;
}

CTransportAddress::CTransportAddress(WORD wType) {
  m_wType = wType;
  LoadDefaults();
}

// Reads up to the first zero byte, but not past the field or the block, so a field filled to its
// last byte is still read within bounds.
std::string CTransportAddress::Text(int offset, int size) const {
  const char* p = reinterpret_cast<const char*>(m_block.data() + offset);
  return std::string(p, strnlen(p, static_cast<std::size_t>(std::min(size, CM_BLOCK_SIZE - offset))));
}

// The text must be shorter than the field to leave room for a zero byte. The whole field is
// cleared first so that no tail of a longer, older text remains; on failure nothing changes.
bool CTransportAddress::SetText(int offset, int size, const std::string& text) {
  if (static_cast<int>(text.size()) >= size || offset + size > CM_BLOCK_SIZE) return false;
  std::memset(m_block.data() + offset, 0, static_cast<std::size_t>(size));
  std::memcpy(m_block.data() + offset, text.data(), text.size());
  return true;
}

std::string CTransportAddress::Name() const {
  return std::string(m_szName.data(), strnlen(m_szName.data(), m_szName.size()));
}

bool CTransportAddress::SetName(const std::string& name) {
  if (name.size() >= m_szName.size()) return false;
  m_szName.fill(0);
  std::memcpy(m_szName.data(), name.data(), name.size());
  return true;
}

void CTransportAddress::Reset(WORD wType) {
  m_wType = wType;
  m_szName.fill(0);
  m_block.fill(0);
}

// Copies the name as well as the block, so a caller that has already set a name must set it again
// afterwards. A type outside the table only gets the valid mark.
void CTransportAddress::LoadDefaults() {
  m_wValid = 1;
  if (m_wType >= kTransportCount) return;
  const CTransportAddress& d = State().defaults[m_wType];
  m_szName = d.m_szName;
  m_block = d.m_block;
}

// The stored copy is what later LoadDefaults and ParseModem calls in this task start from.
void CTransportAddress::SaveDefaults() const {
  if (m_wType >= kTransportCount) return;
  CTransportAddress& d = State().defaults[m_wType];
  d.m_wType = m_wType;
  d.m_szName = m_szName;
  d.m_block = m_block;
}

// A modem counts as direct when its init string is exactly "NULL" and a carriage return; such an
// address needs no phone number.
BOOL CTransportAddress::IsDirect() const {
  return m_wType == CM_MODEM && Text(CModemBlock::kInit, CModemBlock::kText) == "NULL\r" ? TRUE : FALSE;
}

int CTransportAddress::ParseModem(const std::string& name, std::string address) {
  const WORD type = m_wType;
  // Starting from the defaults keeps their other modem settings; only the speed and the phone
  // number are replaced below. The type indexes the table unchecked, so it must be below 6, as it
  // is for the two types Parse sends here.
  m_block = State().defaults[type].m_block;
  // "19200;5550100" sets the speed to 19200 and leaves "5550100" as the number. Without a
  // semicolon the default speed stays.
  if (const auto semi = address.find(';'); semi != std::string::npos) {
    kernel::PutLe32(m_block.data() + CModemBlock::kBaud,
            static_cast<DWORD>(std::strtoul(address.substr(0, semi).c_str(), nullptr, 10)));
    address = address.substr(semi + 1);
  }
  // With no number given, the name itself is dialled: "9600;" with the name "5550100" stores that
  // name as the phone number.
  if (address.empty()) address = name;
  if (!SetText(CModemBlock::kPhone, kPhoneSize, address)) return CM_TOO_LONG;
  if (address.empty()) return IsDirect() ? CM_OK : CM_EMPTY;
  return CM_OK;
}

int CTransportAddress::ParseNetBios(const std::string& text) {
  if (text.empty()) return CM_EMPTY;
  std::string padded = text.substr(0, 15);
  // At most 15 characters are kept and padded with blanks to 17, which with the zero byte fills
  // the 18-byte field.
  padded.resize(17, ' ');
  LoadDefaults();
  SetText(kNetBiosName, 18, padded);
  // LoadDefaults has just replaced the name Parse set, so it is stored again here.
  return SetName(text) ? CM_OK : CM_TOO_LONG;
}

// Each argument is optional, and an empty one leaves its fields in the block as they were. The
// name reads as server:login and the address as network:node in hex; a missing second half is
// stored as empty text or zeros.
int CTransportAddress::ParseNetWare(const std::string& name, const std::string& address) {
  if (!name.empty()) {
    const auto colon = name.find(':');
    const std::string server = name.substr(0, colon);
    const std::string login = colon == std::string::npos ? "" : name.substr(colon + 1);
    if (!SetText(kNwServer, kNwName, server) || !SetText(kNwLogin, kNwName, login)) return CM_TOO_LONG;
  }
  if (!address.empty()) {
    const auto colon = address.find(':');
    const std::string network = address.substr(0, colon);
    const std::string node = colon == std::string::npos ? "" : address.substr(colon + 1);
    BYTE net[4], nd[6];
    // Both halves are decoded into locals first, so a malformed node does not leave a new network
    // number beside an old node.
    if (!ReadHex(network, net, 4) || !ReadHex(node, nd, 6)) return CM_MALFORMED;
    std::memcpy(m_block.data() + kNwNetwork, net, 4);
    std::memcpy(m_block.data() + kNwNode, nd, 6);
  }
  return CM_OK;
}

int CTransportAddress::ParseTcpip(const std::string& name, const std::string& address) {
  if (address.empty()) return CM_EMPTY;
  if (!SetText(kTcpHost, 80, address)) return CM_TOO_LONG;
  // Clears everything from the dotted field to the end of the block, so that no earlier host's
  // address stays beside the new host.
  SetText(kTcpDotted, CM_BLOCK_SIZE - kTcpDotted, "");
  if (!netaddr::IsDotted(address)) {
    std::string dotted = netaddr::Resolve(address);
    // When the host does not resolve, a name that is itself a dotted address takes its place. If
    // that fails too, the field stays empty, the result is still CM_OK, and FormatText resolves
    // the host again later.
    if (dotted.empty() && netaddr::IsDotted(name)) dotted = name;
    SetText(kTcpDotted, 16, dotted);
  } else if (!SetText(kTcpDotted, 16, address)) {
    return CM_TOO_LONG;
  }
  return CM_OK;
}

int CTransportAddress::Parse(WORD wType, LPCSTR lpszText, LPCSTR lpszAddress) {
  m_wType = wType;
  const std::string text = lpszText != nullptr ? lpszText : "";
  std::string address = lpszAddress != nullptr ? lpszAddress : "";
  std::string name = text;
  // Only a missing address makes the text split, at its first bar: "Office|host" gives the name
  // "Office" and the address "host". With a separate address, a bar stays part of the name.
  if (address.empty()) {
    if (const auto bar = text.find('|'); bar != std::string::npos) {
      name = text.substr(0, bar);
      address = text.substr(bar + 1);
    }
  }
  // The name is stored before the type is looked at, so one that is too long fails for every type.
  if (!SetName(name)) return CM_TOO_LONG;
  switch (wType) {
    case CM_MODEM:
    case CM_ISDN:
      return ParseModem(name, address);
    case CM_PARALLEL:
      return CM_NO_ADDRESSES;
    case CM_NETBIOS:
      // For this type the name is the address; the part after the bar counts only when the name is
      // empty, as in "|DESK".
      return ParseNetBios(name.empty() ? address : name);
    case CM_NETWARE:
      return ParseNetWare(name, address);
    case CM_TCPIP:
      return ParseTcpip(name, address);
    default:
      return CM_NO_TYPE;
  }
}

int CTransportAddress::FormatText(std::string& out) const {
  switch (m_wType) {
    case CM_MODEM:
    case CM_ISDN: {
      const std::string baud = std::to_string(static_cast<long>(static_cast<LONG>(kernel::GetLe32(m_block.data() + CModemBlock::kBaud))));
      // A speed of fewer than three characters is refused, so the 0 that ParseModem stores for
      // text without digits does not format.
      if (baud.size() < 3) return CM_MALFORMED;
      out = baud + ";" + Text(CModemBlock::kPhone, kPhoneSize);
      return CM_OK;
    }
    case CM_PARALLEL:
      return CM_NO_ADDRESSES;
    case CM_NETBIOS:
      out = Text(kNetBiosName, 18);
      return CM_OK;
    case CM_NETWARE: {
      out = Hex(m_block.data() + kNwNetwork, 4) + ":" + Hex(m_block.data() + kNwNode, 6);
      // An unset address would read "0:0"; it becomes empty text, which FormatWithName reports as
      // CM_EMPTY.
      if (out == "0:0") out.clear();
      return CM_OK;
    }
    case CM_TCPIP: {
      const std::string host = Text(kTcpHost, 80);
      std::string dotted = Text(kTcpDotted, 16);
      if (host.empty() && dotted.empty()) return CM_EMPTY;
      // The resolved address goes only into the output; this method is const and does not store
      // it. An unresolved host is given out by name.
      if (dotted.empty()) dotted = netaddr::Resolve(host);
      out = dotted.empty() ? host : dotted;
      return CM_OK;
    }
    default:
      return CM_NO_TYPE;
  }
}

int CTransportAddress::Format(LPSTR lpBuffer, int cbBuffer) const {
  // The longest text is 8 + 1 + 12 = 21 characters, so 22 bytes are asked for even when the actual
  // address is shorter.
  if (m_wType == CM_NETWARE && cbBuffer <= 21) return CM_TOO_LONG;
  std::string text;
  const int r = FormatText(text);
  return r != CM_OK ? r : Copy(text, lpBuffer, cbBuffer);
}

int CTransportAddress::FormatWithName(LPSTR lpBuffer, int cbBuffer) const {
  const std::string name = Name();
  if (static_cast<int>(name.size()) >= cbBuffer) return CM_TOO_LONG;
  char scratch[CM_NAME_SIZE];
  const int r = Format(scratch, sizeof scratch);
  if (r != CM_OK) return r;
  // The same name|address form that Parse splits, so a result can be passed back to it as a single
  // text, provided the name holds no bar.
  const std::string whole = name + "|" + scratch;
  if (static_cast<int>(whole.size()) + 1 > cbBuffer) return CM_TOO_LONG;
  // Tested after the length, so a buffer that is too small is reported first even when there is no
  // address.
  if (scratch[0] == 0) return CM_EMPTY;
  return Copy(whole, lpBuffer, cbBuffer);
}

BOOL CTransportAddress::HasAddress() const {
  switch (m_wType) {
    case CM_MODEM:
      return IsDirect() || !Text(CModemBlock::kPhone, kPhoneSize).empty() ? TRUE : FALSE;
    case CM_NETBIOS: {
      const std::string n = Text(kNetBiosName, 18);
      // ParseNetBios pads with blanks, so a field of blanks only counts as no name.
      return n.find_first_not_of(' ') != std::string::npos ? TRUE : FALSE;
    }
    case CM_NETWARE: {
      const BYTE* node = m_block.data() + kNwNode;
      // Only the node decides; a network number alone is not an address.
      return std::any_of(node, node + 6, [](BYTE b) { return b != 0; }) ? TRUE : FALSE;
    }
    case CM_TCPIP: {
      std::string a = Text(kTcpHost, 80);
      if (a.empty()) a = Text(kTcpDotted, 16);
      if (a.empty() || a.find(' ') != std::string::npos) return FALSE;
      const std::string dotted = Text(kTcpDotted, 16);
      const std::string own = netaddr::OwnAddress();
      const std::string mine = dotted.empty() ? netaddr::Resolve(a) : dotted;
      // The machine's own address counts as no address. When the own address is unknown the
      // comparison is skipped and the entry is accepted.
      return !own.empty() && own == mine ? FALSE : TRUE;
    }
    default:
      return FALSE;
  }
}

// For a modem this means the stored defaults, which replace the current name and block. pIndex
// matters only to the NetBIOS lookup.
int CTransportAddress::GetLocalAddress(int* pIndex) {
  switch (m_wType) {
    case CM_MODEM:
      LoadDefaults();
      return CM_OK;
    case CM_PARALLEL:
    case CM_ISDN:
      return CM_NO_ADDRESSES;
    case CM_NETBIOS:
      return netaddr::NetBiosLocalAddress(*this, pIndex);
    case CM_NETWARE:
      return netaddr::NetWareLocalAddress(*this);
    case CM_TCPIP:
      return netaddr::TcpipLocalAddress(*this);
    default:
      return CM_NO_TYPE;
  }
}

int CmCheckTransport(WORD wType) {
  switch (wType) {
    case CM_MODEM: return 0;
    case CM_PARALLEL: return 1;
    case CM_NETBIOS: return NetBiosProbe();
    case CM_NETWARE: return NwIpxPresent();
    case CM_TCPIP: return TcpipProbe();
    case CM_ISDN: {
      char home[256] = {};
      GetPrivateProfileString("MUNDEO VIDEO", "HOMEDIR", "", home, sizeof home, "ZCOMM.INI");
      // Decided from the settings file alone: 0 when HOMEDIR has a value, 2 when it is missing or
      // empty.
      return home[0] != 0 ? 0 : 2;
    }
    default: return 3;
  }
}

// The result points into one buffer per task, which the next call overwrites, so copy it before
// asking for another name. The buffer holds 21 characters and a terminator.
LPCSTR CmTransportName(WORD wType) {
  auto& buffer = State().name;
  buffer.fill(0);
  LoadString(kernel::GetTaskInstance(), NameId(wType), buffer.data(), static_cast<int>(buffer.size()));
  return buffer.data();
}

// Two different failures: -1 for no name given, 255 for a name that matches no type. Case is
// ignored, and the local buffer leaves the last CmTransportName result intact.
int CmTransportFromName(LPCSTR lpszName) {
  if (lpszName == nullptr || *lpszName == 0) return -1;
  for (WORD t = 0; t < kTransportCount; ++t) {
    char name[kNameBuffer] = {};
    if (LoadString(kernel::GetTaskInstance(), NameId(t), name, sizeof name) > 0 && strcasecmp(name, lpszName) == 0) {
      return t;
    }
  }
  return 255;
}

int CmFirstTransport() { return CM_MODEM; }
// This is the last type itself, not one past it; CmNextTransport answers -1 after it, which ends a
// walk.
int CmEndTransport() { return CM_ISDN; }
int CmNextTransport(int nType) { return nType < CM_ISDN ? nType + 1 : -1; }

// A reference into the live table: writing through it changes what later LoadDefaults calls copy.
// A type outside the table gets slot 0.
CTransportAddress& CmTransportDefaults(WORD wType) { return State().defaults[wType < kTransportCount ? wType : 0]; }
