// ENROLL, the registration wizard library: the descriptor blocks its
// callers pass to INITIATEENROLL, and the registration record file REG.TMP
// that it writes for the registration service.
//
// The blocks are packed and little-endian with 16-bit words; a far pointer
// in them is a selector in the high word and an offset in the low word
// (pc::HostSelector makes one, pc::FarPointer reads it).
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>

#include "platform/kernel/windef.h"

namespace enroll {

#pragma pack(push, 1)
// The application block, INITIATEENROLL's first argument (30 bytes).
struct EnrollAppBlock {
  WORD reserved0;
  WORD owner;          // 16-bit owner window of the wizard's dialogs
  DWORD mediaPath;     // far pointer to the media library's path, or 0
  DWORD flags;         // ENROLL_*
  DWORD reserved1;
  DWORD commBlock;     // far pointer to the EnrollCommBlock
  DWORD reserved2;
  DWORD surveyProc;    // far pointer to the survey callback, or 0
  WORD mediaModule;    // the media library's module when mediaPath is 0
};

// The product block, INITIATEENROLL's second argument (54 bytes).
struct EnrollProductEntry {
  WORD reserved;
  char key[24];
  char mediaName[24];
  DWORD info;  // far pointer to the EnrollProductInfo
};

// The product's name and version and the caller's text (104 bytes): the
// first 104 bytes of each product record of REG.TMP.
struct EnrollProductInfo {
  char name[64];
  char version[8];
  char text[32];
};

// What the media library needs for the call (64 bytes).
struct EnrollCommBlock {
  char linePrefix[16];  // the outside-line prefix, filled by the wizard
  WORD reserved10;
  WORD portBase;        // the modem port's base I/O address
  WORD portIrq;         // its interrupt line
  WORD speedCode;
  WORD reserved18;
  WORD const1A;         // 3
  WORD reserved1C;
  WORD reserved1E;
  WORD const20;         // 4
  WORD pulseDialling;   // 1 pulse, 0 tone
  WORD const24;         // 1
  WORD const26;         // 1000
  DWORD initText;       // far pointers: the modem's initialisation text,
  DWORD serviceNumber;  // the service's number, the two login texts, the
  DWORD login1;         // short scrambled text and the abort message
  DWORD login2;
  DWORD shortText;
  DWORD abortText;
};

// One answer the survey callback logged (98 bytes); its 90 bytes of data go
// into REG.TMP.
struct SurveyAnswerRecord {
  DWORD question;
  DWORD answers;
  BYTE data[90];
};
#pragma pack(pop)
static_assert(sizeof(EnrollAppBlock) == 30);
static_assert(sizeof(EnrollProductEntry) == 54);
static_assert(sizeof(EnrollProductInfo) == 104);
static_assert(sizeof(EnrollCommBlock) == 64);
static_assert(sizeof(SurveyAnswerRecord) == 98);

// Option flags of the application block.
inline constexpr DWORD ENROLL_SURVEY_BUTTON = 0x0010;
inline constexpr DWORD ENROLL_3D_CONTROLS = 0x0020;
inline constexpr DWORD ENROLL_NO_MODEM = 0x0040;
inline constexpr DWORD ENROLL_NO_MAIL = 0x0080;
inline constexpr DWORD ENROLL_ISDN = 0x0800;

// The wizard's entry: (application block, product entry, mode) -> 1 done,
// 2 ended by message 1034, negative a start-up failure.
using InitiateEnrollProc = SHORT (*)(EnrollAppBlock* app, EnrollProductEntry* product, WORD mode);

// ---- REG.TMP.

// The form's texts, in the order of the file's thirteen field blocks. A text
// longer than its field is cut to fit with its terminator.
enum UserField : std::size_t {
  FIELD_NAME, FIELD_ADDRESS1, FIELD_ADDRESS2, FIELD_CITY, FIELD_STATE, FIELD_COUNTRY,
  FIELD_POSTAL_CODE, FIELD_EMAIL, FIELD_ISDN_NUMBER, FIELD_VOICE_PHONE, FIELD_FAX_PHONE,
  FIELD_COMPANY, FIELD_JOB_TITLE, USER_FIELD_COUNT
};
using UserFields = std::array<std::string, USER_FIELD_COUNT>;

// Answer flags: only the two Yes answers reach the file.
inline constexpr WORD ANSWER_INFO_YES = 0x0001;
inline constexpr WORD ANSWER_INFO_NO = 0x0002;
inline constexpr WORD ANSWER_ISDN_DIRECTORY_YES = 0x0004;
inline constexpr WORD ANSWER_ISDN_DIRECTORY_NO = 0x0008;

struct RegDate {
  WORD year;
  BYTE day;
  BYTE month;  // 1 to 12
};

inline constexpr SHORT REG_WRITTEN = 1;
inline constexpr SHORT REG_NO_MEMORY = -2;
inline constexpr SHORT REG_WRITE_FAILED = -4;

inline constexpr std::size_t kRegHeaderSize = 11;
inline constexpr std::size_t kRegProductRecordSize = 108;
inline constexpr std::size_t kRegUserDataSize = 897;  // 13 blocks of 69 bytes
inline constexpr std::size_t kRegFieldBlockSize = 69;
inline constexpr std::size_t kRegSurveyAnswerSize = 90;

// The bytes of REG.TMP for the products (each entry's info pointer must
// name 104 readable bytes); answers follow product 0. REG_NO_MEMORY or
// REG_WRITE_FAILED (a product's information cannot be read, or more than
// 255 products) leave bytes empty.
SHORT BuildRegFile(std::span<const EnrollProductEntry> products, const UserFields& fields, WORD answerFlags,
                   const RegDate& date, bool isdn, std::span<const SurveyAnswerRecord> answers,
                   std::string& bytes);

// Writes REG.TMP at path (a system path) with those bytes: to a new file
// beside it, renamed into place, so that a failure never leaves a broken
// file to be sent; only its owner may read it. REG_WRITTEN, or
// REG_WRITE_FAILED when it cannot be created or written (any old file
// stays as it was).
SHORT WriteRegFile(const std::string& path, std::span<const EnrollProductEntry> products,
                   const UserFields& fields, WORD answerFlags, const RegDate& date, bool isdn,
                   std::span<const SurveyAnswerRecord> answers);

}  // namespace enroll
