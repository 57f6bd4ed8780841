// ENRINTL's string table: country names and codes, the service's servers,
// cities and area codes, and the texts of its dialogs.
#pragma once

#include <span>

#include "platform/kernel/resstr.h"

namespace enrintl {

// Country k (1 to 55): its name at k, its international access code at
// IDS_ACCESS_BASE + k, its country code at IDS_COUNTRY_CODE_BASE + k and its
// long-distance code at IDS_LONG_DISTANCE_BASE + k. A code of one blank means
// none; a missing one counts as empty.
inline constexpr UINT IDS_ACCESS_BASE = 350;
inline constexpr UINT IDS_COUNTRY_CODE_BASE = 500;
inline constexpr UINT IDS_LONG_DISTANCE_BASE = 750;
inline constexpr UINT IDS_USA = 99;
// The servers' local numbers of routes 1 to 5, and those of the ISDN service.
inline constexpr UINT IDS_LOCAL_NUMBER_BASE = 300;
inline constexpr UINT IDS_ISDN_LOCAL_NUMBER_BASE = 305;
// Area codes 320 to 324 (in city order 324, 320, 323, 322, 321) and the
// names of cities 1 to 5.
inline constexpr UINT IDS_AREA_CODE_BASE = 320;
inline constexpr UINT IDS_CITY_NAME_BASE = 649;
// The state of the United States server's city, shown to callers from there.
inline constexpr UINT IDS_SERVER_STATE = 655;
inline constexpr UINT IDS_ENROLL_MODULE = 900;

std::span<const StringResource> StringTable();

}  // namespace enrintl
