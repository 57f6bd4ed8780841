// REG.TMP, the registration record: an 11-byte header, then per product a
// 108-byte product record and 897 bytes of the user's data, and after the
// first product the survey answers. Little-endian; texts NUL-terminated and
// zero-filled inside their fields.
#include <sys/types.h>

#include <cstring>
#include <algorithm>
#include <new>
#include <optional>

#include "platform/kernel/lebytes.h"
#include "platform/kernel/savefile.h"
#include "platform/kernel/winpath.h"
#include "platform/pc/pc.h"
#include "registration/wizard/enroll.h"

namespace enroll {
namespace {

constexpr mode_t kOwnerOnly = 0600;

struct FieldSpec {
  BYTE id;
  BYTE type;        // 1 text, 2 phone number, 3 address, postal code, e-mail, company
  WORD maxLength;   // with the terminator
  bool isdnOnly;
};

constexpr FieldSpec kFields[USER_FIELD_COUNT] = {
    {1, 1, 65, false},  {3, 3, 65, false}, {4, 3, 65, false},  {5, 1, 33, false},  {6, 1, 33, false},
    {7, 1, 33, false},  {8, 3, 17, false}, {17, 3, 65, true},  {13, 2, 33, true},  {11, 2, 33, false},
    {12, 2, 33, false}, {14, 3, 33, false}, {15, 1, 33, false},
};

void PutWord(std::string& out, std::size_t at, WORD value) {
  kernel::PutLe16(reinterpret_cast<std::uint8_t*>(out.data() + at), value);
}

std::string UserData(const UserFields& fields, bool isdn) {
  std::string data(kRegUserDataSize, '\0');
  for (std::size_t i = 0; i < USER_FIELD_COUNT; ++i) {
    const FieldSpec& spec = kFields[i];
    // Outside ISDN mode the two ISDN blocks stay zero, whatever the form held.
    if (spec.isdnOnly && !isdn) continue;
    const std::size_t at = i * kRegFieldBlockSize;
    data[at] = static_cast<char>(spec.id);
    data[at + 1] = static_cast<char>(spec.type);
    PutWord(data, at + 2, spec.maxLength);
    const std::size_t n = std::min<std::size_t>(fields[i].size(), spec.maxLength - 1);
    data.replace(at + 4, n, fields[i], 0, n);
  }
  return data;
}

std::string Header(std::size_t count, WORD answerFlags, const RegDate& date, bool isdn) {
  std::string h(kRegHeaderSize, '\0');
  std::memcpy(h.data(), isdn ? "&EN0B" : "&EN0A", 5);
  h[5] = static_cast<char>(count);
  BYTE flags = (answerFlags & ANSWER_INFO_YES) ? 0x01 : 0x00;
  if (isdn && (answerFlags & ANSWER_ISDN_DIRECTORY_YES)) flags |= 0x02;
  h[6] = static_cast<char>(flags);
  PutWord(h, 7, date.year);
  h[9] = static_cast<char>(date.day);
  h[10] = static_cast<char>(date.month);
  return h;
}

}  // namespace

SHORT BuildRegFile(std::span<const EnrollProductEntry> products, const UserFields& fields, WORD answerFlags,
                   const RegDate& date, bool isdn, std::span<const SurveyAnswerRecord> answers,
                   std::string& bytes) {
  bytes.clear();
  // The count is one byte, and the answers' length one word.
  if (products.size() > 0xFF || answers.size() * kRegSurveyAnswerSize > 0xFFFF) return REG_WRITE_FAILED;
  try {
    std::string out = Header(products.size(), answerFlags, date, isdn);
    const std::string user = UserData(fields, isdn);
    for (std::size_t i = 0; i < products.size(); ++i) {
      const BYTE* info = pc::FarPointer(products[i].info, sizeof(EnrollProductInfo));
      if (!info) return REG_WRITE_FAILED;
      std::string record(kRegProductRecordSize, '\0');
      std::memcpy(record.data(), info, sizeof(EnrollProductInfo));
      PutWord(record, 104, static_cast<WORD>(kRegUserDataSize));
      const bool withAnswers = i == 0 && !answers.empty();
      PutWord(record, 106, withAnswers ? static_cast<WORD>(answers.size() * kRegSurveyAnswerSize) : 0);
      out += record;
      out += user;
      if (!withAnswers) continue;
      for (const SurveyAnswerRecord& a : answers) out.append(reinterpret_cast<const char*>(a.data), sizeof a.data);
    }
    bytes = std::move(out);
  } catch (const std::bad_alloc&) {
    bytes.clear();
    return REG_NO_MEMORY;
  }
  return REG_WRITTEN;
}

SHORT WriteRegFile(const std::string& path, std::span<const EnrollProductEntry> products,
                   const UserFields& fields, WORD answerFlags, const RegDate& date, bool isdn,
                   std::span<const SurveyAnswerRecord> answers) {
  std::string bytes;
  const SHORT built = BuildRegFile(products, fields, answerFlags, date, isdn, answers, bytes);
  if (built != REG_WRITTEN) return built;
  const std::optional<std::string> file = kernel::ResolvePath(path);
  if (!file) return REG_WRITE_FAILED;
  // The user's name, address and numbers are for the service alone: the
  // file is the owner's only, whatever an old copy allowed.
  kernel::TemporaryFile temp(*file, kOwnerOnly);
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  return temp.ok() && temp.Write({data, bytes.size()}) && temp.Commit() ? REG_WRITTEN : REG_WRITE_FAILED;
}

}  // namespace enroll
