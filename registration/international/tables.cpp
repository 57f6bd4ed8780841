/*
 * Turns the string table into a per-task set of countries, routes and cities, and answers lookups
 * from it. A lookup goes from country to route to city, and builds the ordinary set first if the
 * task has none. DefaultDialCodes follows that path to join the caller's access code with the
 * codes of the server's side. The pointers handed out lead into the task's state: BuildTables
 * changes what they show, and after DropTables they must not be used.
 */
#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/kernel/module.h"
#include "platform/kernel/resstr.h"
#include "platform/kernel/task.h"
#include "registration/international/res/enrintl_res.h"
#include "registration/international/tables_impl.h"

namespace enrintl {
namespace {

// An empty optional means not built yet, which CurrentTables tests.
struct IntlState {
  std::optional<Tables> tables;
};

// Route of each country 1 to 55 (0: none), and whether its call is free.
constexpr BYTE kCountryRoute[kCountryCount] = {
    1, 1, 0, 2, 1, 1, 1, 1, 2, 0,  // 1-10
    1, 1, 0, 0, 2, 2, 1, 1, 2, 2,  // 11-20
    2, 2, 1, 0, 0, 0, 2, 2, 2, 1,  // 21-30
    5, 0, 2, 0, 0, 1, 2, 0, 2, 2,  // 31-40
    2, 2, 0, 2, 1, 1, 2, 2, 0, 0,  // 41-50
    1, 1, 2, 2, 1,                 // 51-55
};
// id must be 1 to 55, as it indexes the array unchecked. Country 53 is free although it is on
// route 2; country 4, also on route 2, is not.
constexpr bool TollFree(WORD id) { return kCountryRoute[id - 1] == 1 || id == 53; }

struct RouteSpec {
  WORD serverCountry;
  WORD city;
};
// Indexed by route number - 1. City numbers need not equal route numbers: route 3 leads to city 4.
constexpr RouteSpec kRoutes[5] = {{55, 1}, {53, 2}, {20, 4}, {21, 3}, {31, 5}};
// Area code string of cities 1 to 5.
constexpr UINT kCityAreaCode[5] = {324, 320, 323, 322, 321};

HINSTANCE Instance() { return GetModuleHandle("ENRINTL"); }

// A string of ours into field; a missing string is empty.
template <std::size_t N>
void LoadField(UINT id, char (&field)[N]) {
  // The whole field is cleared because ENUMCOUNTRIES copies complete records to the caller,
  // including the bytes after the terminator.
  std::memset(field, 0, N);
  if (LoadString(Instance(), id, field, static_cast<int>(N)) <= 0) field[0] = '\0';
}

// A code: one blank stands for none.
template <std::size_t N>
void LoadCode(UINT id, char (&field)[N]) {
  LoadField(id, field);
  if (std::strcmp(field, " ") == 0) field[0] = '\0';
}

// Country 1 takes its name from string 1 and its codes from 351, 501 and 751.
Tables Build(bool isdn) {
  Tables t;
  for (WORD id = 1; id <= kCountryCount; ++id) {
    CountryEntry& c = t.countries[id - 1];
    c.record.id = id;
    LoadField(id, c.record.name);
    LoadCode(IDS_ACCESS_BASE + id, c.record.accessCode);
    LoadCode(IDS_COUNTRY_CODE_BASE + id, c.record.countryCode);
    LoadCode(IDS_LONG_DISTANCE_BASE + id, c.record.longDistanceCode);
    c.route = kCountryRoute[id - 1];
    c.tollFree = TollFree(id);
  }
  // Route 1 reads string 301, or 306 for ISDN; the ranges 301 to 305 and 306 to 310 do not
  // overlap.
  const UINT numbers = isdn ? IDS_ISDN_LOCAL_NUMBER_BASE : IDS_LOCAL_NUMBER_BASE;
  for (WORD r = 1; r <= 5; ++r) {
    Route& route = t.routes[r - 1];
    route.number = r;
    route.serverCountry = kRoutes[r - 1].serverCountry;
    route.city = kRoutes[r - 1].city;
    LoadField(numbers + r, route.localNumber);
  }
  for (WORD n = 1; n <= 5; ++n) {
    City& city = t.cities[n - 1];
    city.number = n;
    LoadField(IDS_CITY_NAME_BASE + n, city.name);
    // Area codes go through kCityAreaCode because their ids do not follow city order: city 1 uses
    // string 324, city 2 string 320.
    LoadCode(kCityAreaCode[n - 1], city.areaCode);
  }
  return t;
}

// Copies a code into a dial-code field, cut to its 4 characters.
template <std::size_t N, std::size_t M>
void CopyCode(char (&to)[N], const char (&from)[M]) {
  // With N = 5 and M = 8, at most 4 characters are read, so "123456" becomes "1234". The cleared
  // field supplies the terminator.
  std::memset(to, 0, N);
  std::memcpy(to, from, strnlen(from, std::min(N, M) - 1));
}

}  // namespace

void DropTables() { kernel::DropTaskState<IntlState>(); }

void BuildTables(bool isdn) { kernel::TaskState<IntlState>().tables = Build(isdn); }

Tables& CurrentTables() {
  auto& state = kernel::TaskState<IntlState>();
  if (!state.tables) state.tables = Build(false);
  return *state.tables;
}

// The range is checked first, so a bad id does not cause a build.
const CountryEntry* FindCountry(WORD id) {
  if (id < 1 || id > kCountryCount) return nullptr;
  return &CurrentTables().countries[id - 1];
}

// Route 0, a country without a server, ends here as nullptr, so callers need no test of their own
// for it.
const Route* RouteOf(WORD country) {
  const CountryEntry* c = FindCountry(country);
  if (!c || c->route < 1 || c->route > 5) return nullptr;
  return &CurrentTables().routes[c->route - 1];
}

const City* CityOf(const Route& route) {
  if (route.city < 1 || route.city > 5) return nullptr;
  return &CurrentTables().cities[route.city - 1];
}

// Country 1 is on route 1, whose server is in country 55 and city 1. Its access code thus comes
// from string 351, the country code from 555, the long-distance code from 805 and the area code
// from 324. Without a route only the country is set.
DialCodeRecord DefaultDialCodes(WORD country) {
  DialCodeRecord codes{};
  codes.country = country;
  const Route* route = RouteOf(country);
  if (!route) return codes;
  const CountryEntry* caller = FindCountry(country);
  const CountryEntry* server = FindCountry(route->serverCountry);
  CopyCode(codes.accessCode, caller->record.accessCode);
  if (server) {
    CopyCode(codes.countryCode, server->record.countryCode);
    CopyCode(codes.longDistanceCode, server->record.longDistanceCode);
  }
  if (const City* city = CityOf(*route)) CopyCode(codes.areaCode, city->areaCode);
  return codes;
}

}  // namespace enrintl
