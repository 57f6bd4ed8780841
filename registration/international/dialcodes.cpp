// [ZelkoBBSServer] of ZCOMM.INI: the user's dial codes per server city.
#include <array>
#include <cstring>

#include "platform/kernel/profile.h"
#include "registration/international/tables_impl.h"

namespace enrintl {
namespace {

constexpr char kZcommIni[] = "ZCOMM.INI";
constexpr int kValueSize = 128;

std::array<char*, 4> Fields(DialCodeRecord& c) {
  return {c.accessCode, c.countryCode, c.longDistanceCode, c.areaCode};
}

void SetField(char* field, std::string_view text) {
  std::memset(field, 0, kDialCodeSize);
  if (text == "?") return;
  const std::size_t n = std::min(text.size(), kDialCodeSize - 1);
  std::memcpy(field, text.data(), n);
}

}  // namespace

void ParseDialCodes(std::string_view value, DialCodeRecord& codes) {
  auto fields = Fields(codes);
  for (char* f : fields) std::memset(f, 0, kDialCodeSize);
  // The value is text: it ends at a zero.
  value = value.substr(0, value.find('\0'));
  std::size_t next = 0;
  while (!value.empty() && next < fields.size()) {
    const std::size_t comma = value.find(',');
    const std::string_view field = value.substr(0, comma);
    value = comma == std::string_view::npos ? std::string_view{} : value.substr(comma + 1);
    // Empty fields are skipped: "?" is how an empty code keeps its place.
    if (field.empty()) continue;
    SetField(fields[next++], field);
  }
}

std::string FormatDialCodes(const DialCodeRecord& codes) {
  std::string out;
  const char* fields[] = {codes.accessCode, codes.countryCode, codes.longDistanceCode, codes.areaCode};
  for (const char* f : fields) {
    if (!out.empty() || f != fields[0]) out += ',';
    const std::size_t n = strnlen(f, kDialCodeSize - 1);
    out += n == 0 ? std::string_view("?") : std::string_view(f, n);
  }
  return out;
}

DialCodeRecord StoredDialCodes(WORD country) {
  const Route* route = RouteOf(country);
  const City* city = route ? CityOf(*route) : nullptr;
  if (!city) return DefaultDialCodes(country);
  char value[kValueSize] = {};
  GetPrivateProfileString(kServerSection, city->name, "", value, kValueSize, kZcommIni);
  if (value[0] == '\0') {
    const DialCodeRecord codes = DefaultDialCodes(country);
    // A failed write only means the defaults are taken again next time.
    (void)WritePrivateProfileString(kServerSection, city->name, FormatDialCodes(codes).c_str(), kZcommIni);
    return codes;
  }
  DialCodeRecord codes{};
  codes.country = country;
  ParseDialCodes(value, codes);
  return codes;
}

}  // namespace enrintl
