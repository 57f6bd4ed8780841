// ENRINTL's entries and its export table.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "platform/kernel/module.h"
#include "platform/kernel/resstr.h"
#include "platform/kernel/task.h"
#include "registration/international/res/enrintl_res.h"
#include "registration/international/tables_impl.h"

using namespace enrintl;

namespace {

// Callers from these countries dial the United States server as a domestic
// call.
constexpr WORD kDomesticCallers[] = {1, 2, 5, 6, 7, 8, 11, 12, 17, 18, 23, 30, 36, 45, 46, 51, 52};

// Only the caller's id is looked up in the list, not the route, so each id in it must be on route
// 1 in kCountryRoute, as all of them are now. The first test covers a country that holds its own
// server: 53 is on route 2, whose serverCountry is 53.
bool DialsDomestic(WORD country, const Route& route) {
  if (country == route.serverCountry) return true;
  return std::find(std::begin(kDomesticCallers), std::end(kDomesticCallers), country) !=
         std::end(kDomesticCallers);
}

// The array's size comes with its type, so a field without a terminator ends at N instead of
// running into the next one.
template <std::size_t N>
std::string_view Text(const char (&field)[N]) {
  return {field, strnlen(field, N)};
}

// size counts the terminator and must be at least 1, since size - 1 would wrap at 0. With size 8,
// at most 7 characters are copied, and the buffer is terminated even for an empty text.
void CopyOut(LPSTR buffer, std::size_t size, std::string_view text) {
  const std::size_t n = std::min(text.size(), size - 1);
  if (n > 0) std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

}  // namespace

// Replaces the whole set, so a call after INITISDNINTERNATIONALTABLES brings the ordinary local
// numbers back. The two sets differ in nothing else.
SHORT INITINTERNATIONALTABLES() {
  BuildTables(false);
  return 0;
}

SHORT INITISDNINTERNATIONALTABLES() {
  BuildTables(true);
  return 0;
}

// The caller's array needs 55 * 58 = 3190 bytes. FindCountry's result is used unchecked because
// the loop stays within 1 to 55.
SHORT ENUMCOUNTRIES(CountryRecord* records) {
  if (!records) return 0;
  for (WORD id = 1; id <= kCountryCount; ++id) records[id - 1] = FindCountry(id)->record;
  return static_cast<SHORT>(kCountryCount);
}

// May write ZCOMM.INI, because StoredDialCodes stores the defaults when the city's key has no
// value. The dial codes have at most 4 characters and the local number 15, so the longest result
// is 4 + 4 + 4 + 15 = 27 characters, well within the 44 bytes asked of the caller.
SHORT GETCOMPLETENUMBER(WORD country, LPSTR buffer) {
  const Route* route = RouteOf(country);
  if (!route || !buffer) return -1;
  const DialCodeRecord c = StoredDialCodes(country);
  std::string number;
  if (DialsDomestic(country, *route)) {
    number.append(Text(c.longDistanceCode)).append(Text(c.areaCode));
  } else {
    number.append(Text(c.accessCode)).append(Text(c.countryCode)).append(Text(c.areaCode));
  }
  number.append(Text(route->localNumber));
  CopyOut(buffer, kCompleteNumberSize, number);
  return 1;
}

SHORT ISCALLTOLLFREE(WORD country) {
  const CountryEntry* c = FindCountry(country);
  return c && c->tollFree ? 1 : 0;
}

// Compares the whole text, not a prefix: "1" does not match "12". An empty code matches the first
// country that has no country code.
SHORT GETCOUNTRYID(LPCSTR code) {
  if (!code) return -1;
  for (WORD id = 1; id <= kCountryCount; ++id) {
    if (Text(FindCountry(id)->record.countryCode) == code) return static_cast<SHORT>(id);
  }
  return -1;
}

SHORT ISSERVERAVAILABLE(WORD country) { return RouteOf(country) ? 1 : 0; }

// An unknown id still empties the buffer, while GETBBSNUMBER and GETSERVERNAME leave it untouched
// when they fail.
SHORT GETCOUNTRYCODE(WORD country, LPSTR buffer) {
  if (!buffer) return 0;
  const CountryEntry* c = FindCountry(country);
  CopyOut(buffer, kCodeSize, c ? Text(c->record.countryCode) : std::string_view{});
  return c ? 1 : 0;
}

// The length answered is also the length copied: LoadField leaves at most 15 characters in
// localNumber.
SHORT GETBBSNUMBER(WORD country, LPSTR buffer) {
  const Route* route = RouteOf(country);
  if (!route || !buffer) return -1;
  const std::string_view number = Text(route->localNumber);
  CopyOut(buffer, kLocalNumberSize, number);
  return static_cast<SHORT>(number.size());
}

SHORT GETSERVERNAME(WORD country, LPSTR buffer) {
  const Route* route = RouteOf(country);
  const City* city = route ? CityOf(*route) : nullptr;
  if (!city || !buffer) return 0;
  CopyOut(buffer, kNameSize, Text(city->name));
  return 1;
}

// codes is both input and output. DefaultDialCodes puts the same country into its result, so the
// id is still there for the second lookup. ZCOMM.INI is not read here, unlike in
// GETCOMPLETENUMBER.
SHORT GETDIALCODES(DialCodeRecord* codes) {
  if (!codes) return 0;
  *codes = DefaultDialCodes(codes->country);
  return RouteOf(codes->country) ? 1 : 0;
}

namespace {

// The strings must be registered before any table is built, since Build reads them with
// LoadString. The tables themselves wait for an initialiser or the first lookup.
int LibMain(HINSTANCE hInstance, WORD, WORD, LPSTR) {
  kernel::RegisterStringTable(hInstance, StringTable());
  return 1;
}

// The module handle is looked up by name because WEP is not given one.
int WEP(int) {
  DropTables();
  if (HINSTANCE self = GetModuleHandle("ENRINTL")) kernel::UnregisterStringTable(self);
  return 1;
}

const kernel::LibraryExport kEntries[] = {
    {1, "WEP", kernel::ExportProc(&WEP)},
    {2, "INITINTERNATIONALTABLES", kernel::ExportProc(&INITINTERNATIONALTABLES)},
    {3, "INITISDNINTERNATIONALTABLES", kernel::ExportProc(&INITISDNINTERNATIONALTABLES)},
    {4, "ENUMCOUNTRIES", kernel::ExportProc(&ENUMCOUNTRIES)},
    {5, "GETCOMPLETENUMBER", kernel::ExportProc(&GETCOMPLETENUMBER)},
    {6, "ISCALLTOLLFREE", kernel::ExportProc(&ISCALLTOLLFREE)},
    {7, "GETCOUNTRYID", kernel::ExportProc(&GETCOUNTRYID)},
    {8, "ISSERVERAVAILABLE", kernel::ExportProc(&ISSERVERAVAILABLE)},
    {9, "GETCOUNTRYCODE", kernel::ExportProc(&GETCOUNTRYCODE)},
    {10, "GETBBSNUMBER", kernel::ExportProc(&GETBBSNUMBER)},
    {11, "GETSERVERNAME", kernel::ExportProc(&GETSERVERNAME)},
    {12, "GETDIALCODES", kernel::ExportProc(&GETDIALCODES)},
};

// LibMain is reached through this record, WEP through its entry in the table.
const kernel::LibraryExports kExports = {"ENRINTL", kEntries, std::size(kEntries), &LibMain};

}  // namespace

const kernel::LibraryExports* MdGetLibraryExports() { return &kExports; }
