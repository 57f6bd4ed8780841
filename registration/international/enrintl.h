// ENRINTL, the registration wizard's international library: the countries
// that can register, their telephone codes, the service's routes (which
// server a country calls, whether the call is free), and the number to
// dial. Loaded by name; its entries are bound by name.
//
// Country ids are 1 to 55; any other id is a country without a route in
// every entry. Texts are Windows-1252, NUL-terminated; buffers belong to the
// caller and must hold the sizes given below.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/kernel/windef.h"

namespace enrintl {

inline constexpr WORD kCountryCount = 55;
inline constexpr std::size_t kNameSize = 32;
inline constexpr std::size_t kCodeSize = 8;
inline constexpr std::size_t kLocalNumberSize = 16;
inline constexpr std::size_t kDialCodeSize = 5;  // at most 4 characters
// Room a caller gives GETCOMPLETENUMBER: three or four codes of at most 7
// characters and the local number.
inline constexpr std::size_t kCompleteNumberSize = 4 * (kCodeSize - 1) + kLocalNumberSize;

#pragma pack(push, 1)
// One record of ENUMCOUNTRIES (58 bytes).
struct CountryRecord {
  WORD id;
  char name[kNameSize];
  char accessCode[kCodeSize];        // international access code
  char countryCode[kCodeSize];
  char longDistanceCode[kCodeSize];
};
// The codes used for a call (22 bytes); "" is no code.
struct DialCodeRecord {
  WORD country;
  char accessCode[kDialCodeSize];
  char countryCode[kDialCodeSize];
  char longDistanceCode[kDialCodeSize];
  char areaCode[kDialCodeSize];
};
#pragma pack(pop)
static_assert(sizeof(CountryRecord) == 58);
static_assert(sizeof(DialCodeRecord) == 22);

// ZCOMM.INI's section of the user's dial codes, one key per server city.
inline constexpr char kServerSection[] = "ZelkoBBSServer";

// The four codes of a [ZelkoBBSServer] value "access,country,long,area":
// empty fields are skipped, "?" is an empty code, a code longer than 4
// characters is cut to 4, fields past the fourth are ignored; the value
// ends at a zero byte.
void ParseDialCodes(std::string_view value, DialCodeRecord& codes);
// The value for the codes, "?" for each empty one.
std::string FormatDialCodes(const DialCodeRecord& codes);

}  // namespace enrintl

// The exports (names as the loader finds them).
SHORT INITINTERNATIONALTABLES();
SHORT INITISDNINTERNATIONALTABLES();
// Fills records[0..54]; answers 55.
SHORT ENUMCOUNTRIES(enrintl::CountryRecord* records);
// The number to dial into buffer (kCompleteNumberSize bytes); 1, or -1 when
// the country has no route.
SHORT GETCOMPLETENUMBER(WORD country, LPSTR buffer);
SHORT ISCALLTOLLFREE(WORD country);
// The first country, in id order, whose country code is code; -1 for none.
SHORT GETCOUNTRYID(LPCSTR code);
SHORT ISSERVERAVAILABLE(WORD country);
// The country code (kCodeSize bytes); "" for an id outside 1 to 55.
SHORT GETCOUNTRYCODE(WORD country, LPSTR buffer);
// The route's local number (kLocalNumberSize bytes); its length, or -1.
SHORT GETBBSNUMBER(WORD country, LPSTR buffer);
// The route's city name (kNameSize bytes); 1, or 0 when there is no route.
SHORT GETSERVERNAME(WORD country, LPSTR buffer);
// The default codes for codes->country: 1, or 0 (all four empty) without a
// route.
SHORT GETDIALCODES(enrintl::DialCodeRecord* codes);
