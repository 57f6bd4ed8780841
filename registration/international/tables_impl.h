// The tables behind ENRINTL's entries: per-task state, built from the
// string table by either initialiser (or on first use, with the ordinary
// routes).
#pragma once

#include <array>
#include <optional>

#include "registration/international/enrintl.h"

namespace enrintl {

struct Route {
  WORD number;  // 1 to 5
  WORD serverCountry;
  WORD city;    // 1 to 5
  char localNumber[kLocalNumberSize];
};

struct City {
  WORD number;
  char name[kNameSize];
  char areaCode[kCodeSize];
};

struct CountryEntry {
  CountryRecord record;
  WORD route;  // 0: no server for the country
  bool tollFree;
};

struct Tables {
  std::array<CountryEntry, kCountryCount> countries{};
  std::array<Route, 5> routes{};
  std::array<City, 5> cities{};
};

// The task's tables, rebuilt by BuildTables; built with the ordinary routes
// when nothing built them yet.
Tables& CurrentTables();
void BuildTables(bool isdn);
// Drops the task's tables (before the library is unloaded).
void DropTables();

// nullptr for an id outside 1 to 55.
const CountryEntry* FindCountry(WORD id);
// The country's route and its city, or nullptr when it has none.
const Route* RouteOf(WORD country);
const City* CityOf(const Route& route);

// The default codes for country (which has a route).
DialCodeRecord DefaultDialCodes(WORD country);
// The codes from ZCOMM.INI for the route's city; the defaults, written there,
// when the key is missing.
DialCodeRecord StoredDialCodes(WORD country);

}  // namespace enrintl
