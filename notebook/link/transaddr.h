// CTransportAddress: one network or telephone address, where a colleague
// can be called or where this machine listens, with its display name and
// the 413-byte block handed to the transport. Its text form is the
// display name, a bar and the address text, parsed and formatted per
// transport type. Module functions name the transports, test which of
// them this machine has, and keep one defaults record per type (per task)
// from which every new record starts.
#pragma once

#include <array>
#include <string>

#include "platform/chanmux/chanmux.h"
#include "platform/kernel/windef.h"

// Transport types.
inline constexpr WORD CM_MODEM = 0;
inline constexpr WORD CM_PARALLEL = 1;
inline constexpr WORD CM_NETBIOS = 2;
inline constexpr WORD CM_NETWARE = 3;
inline constexpr WORD CM_TCPIP = 4;
inline constexpr WORD CM_ISDN = 5;

// Result codes of the record's operations.
inline constexpr int CM_OK = 0;
inline constexpr int CM_ABSENT = 1;       // the transport's software is not present
inline constexpr int CM_NO_TYPE = 3;      // no such transport type
inline constexpr int CM_NO_ADDRESSES = 4; // parallel; ISDN for GetLocalAddress
inline constexpr int CM_EMPTY = 5;        // no address (empty text)
inline constexpr int CM_TOO_LONG = 11;    // text too long for the field or buffer
inline constexpr int CM_MALFORMED = 12;   // malformed number or address, or a failed network call

inline constexpr int CM_NAME_SIZE = 162;
inline constexpr int CM_BLOCK_SIZE = SMP_ADDRESS_SIZE;

class CTransportAddress {
 public:
  // Offsets in the block, by type.
  static constexpr int kNetBiosName = 0;    // 17 characters, blank-padded, then a zero
  static constexpr int kNetBiosAdapter = 80;
  static constexpr int kNetBiosLocal = 81;  // 80 bytes
  static constexpr int kNwLogin = 0;        // up to 48 bytes
  static constexpr int kNwServer = 50;      // up to 48 bytes
  static constexpr int kNwNetwork = 100;    // 4 bytes
  static constexpr int kNwNode = 104;       // 6 bytes
  static constexpr int kTcpHost = 4;        // 80 bytes
  static constexpr int kTcpDotted = 84;     // dotted decimal text

  explicit CTransportAddress(WORD wType = CM_MODEM);
  // A record of the type with an empty name and block (the defaults table's start).
  static CTransportAddress Blank(WORD wType);

  void Reset(WORD wType);
  void LoadDefaults();
  void SaveDefaults() const;
  int GetLocalAddress(int* pIndex = nullptr);
  int Parse(WORD wType, LPCSTR lpszText, LPCSTR lpszAddress);
  int Format(LPSTR lpBuffer, int cbBuffer) const;
  int FormatWithName(LPSTR lpBuffer, int cbBuffer) const;
  BOOL IsDirect() const;
  BOOL HasAddress() const;

  WORD m_wType = 0;
  WORD m_wValid = 0;
  std::array<char, CM_NAME_SIZE> m_szName{};
  std::array<BYTE, CM_BLOCK_SIZE> m_block{};

  // Block fields.
  std::string Text(int offset, int size) const;
  // false, field unchanged, when the text does not fit with its terminator.
  bool SetText(int offset, int size, const std::string& text);
  std::string Name() const;
  bool SetName(const std::string& name);

 private:
  struct Tag {};
  explicit CTransportAddress(Tag) {}
  int ParseModem(const std::string& name, std::string address);
  int ParseNetBios(const std::string& text);
  int ParseNetWare(const std::string& name, const std::string& address);
  int ParseTcpip(const std::string& name, const std::string& address);
  int FormatText(std::string& out) const;
};

int CmCheckTransport(WORD wType);
LPCSTR CmTransportName(WORD wType);
int CmTransportFromName(LPCSTR lpszName);
int CmFirstTransport();
int CmEndTransport();
int CmNextTransport(int nType);

// The defaults entry of a type (for the modem setup and the tests).
CTransportAddress& CmTransportDefaults(WORD wType);
