// Edit commands: one small change to an annotation, applied locally and
// carried to the other participants in edit-annotation messages. They exist
// in memory and in value streams only.
#pragma once

#include <cstdint>
#include <vector>

#include "notebook/model/classids.h"
#include "platform/kit/rwcollect.h"

// A page point as the commands carry it.
struct EditPoint {
  std::int16_t x = 0;
  std::int16_t y = 0;

  // A point packed into 32 bits: x in the low half, y in the high half.
  static EditPoint FromDword(std::uint32_t dw) {
    return {static_cast<std::int16_t>(dw & 0xFFFFu), static_cast<std::int16_t>(dw >> 16)};
  }
  friend bool operator==(EditPoint, EditPoint) = default;
};

class CCEDITCOMMAND : public RWCollectable {
  RW_DECLARE_COLLECTABLE(CCEDITCOMMAND, kCCEDITCOMMAND)
  // Version, code, kind, then the operands of the kind (none for kinds
  // outside 1 to 6).
  RW_DECLARE_STREAM_GUTS(RWCollectable)

  // Which operands a command carries.
  enum Kind : std::uint16_t {
    kNone = 0,
    kWord = 1,
    kWords = 2,
    kWordAndPoint = 3,
    kLong = 4,
    kPoint = 5,
    kPoints = 6,
  };

  CCEDITCOMMAND() = default;
  CCEDITCOMMAND(const CCEDITCOMMAND&) = default;
  CCEDITCOMMAND& operator=(const CCEDITCOMMAND&) = default;

  // Each sets the kind by its operands, the code and the operands. Points
  // are packed as EditPoint::FromDword reads them.
  void SetCommand(std::uint8_t nCode);
  void SetCommand(std::uint8_t nCode, std::uint16_t wWord);
  void SetCommand(std::uint8_t nCode, std::uint16_t wWord1, std::uint16_t wWord2);
  void SetCommand(std::uint8_t nCode, const std::uint32_t* pPoint);
  void SetCommand(std::uint8_t nCode, const std::uint32_t* pPoint1, const std::uint32_t* pPoint2);

  std::uint8_t GetCode() const { return m_code; }
  std::uint16_t GetKind() const { return m_kind; }
  std::uint8_t GetVersion() const { return m_version; }

  // Each reads its fields whatever the kind and returns 1.
  int GetWord(std::uint16_t* pWord) const;
  int GetWords(std::uint16_t* pWord1, std::uint16_t* pWord2) const;
  int GetWordAndPoint(std::uint16_t* pWord, EditPoint* pPoint) const;
  int GetLong(std::uint32_t* pLong) const;
  int GetPoint(EditPoint* pPoint) const;
  int GetPoints(EditPoint* pPoint1, EditPoint* pPoint2) const;

 protected:
  std::uint8_t m_version = 1;
  std::uint16_t m_kind = kNone;
  std::uint8_t m_code = 0;
  std::uint16_t m_word1 = 0;
  std::uint16_t m_word2 = 0;
  std::uint32_t m_long = 0;
  EditPoint m_point1;
  EditPoint m_point2;
};

// A run of freehand points (code 6): a whole start point (point operand 1)
// and each further point as a step of two signed bytes.
class CCADDPOINTSEDITCOMMAND : public CCEDITCOMMAND {
  RW_DECLARE_COLLECTABLE(CCADDPOINTSEDITCOMMAND, kCCADDPOINTSEDITCOMMAND)
  // Version, code, n (the number of steps, -1 without a start point), the
  // start point when n is not -1, then the n steps. A negative n other than
  // -1 on restore raises CFileException generic; after a restore the index
  // is -1, ready for NextPoint.
  RW_DECLARE_STREAM_GUTS(CCEDITCOMMAND)

  static constexpr std::uint8_t kCode = 6;

  CCADDPOINTSEDITCOMMAND();
  CCADDPOINTSEDITCOMMAND(const CCADDPOINTSEDITCOMMAND&) = default;
  CCADDPOINTSEDITCOMMAND& operator=(const CCADDPOINTSEDITCOMMAND&) = default;

  // Starts the run at pt, dropping every step. Returns pt.
  EditPoint SetStartPoint(EditPoint pt);
  // The first point starts the run; a further point is taken when both its
  // steps from the last one lie within -127..127, otherwise refused (FALSE)
  // and nothing changes.
  bool AddPoint(EditPoint pt);
  // Reading: before the first call (index -1) the start point, then one
  // point per step. Past the last step the last point again.
  EditPoint* NextPoint(EditPoint* pOut);
  // Puts reading at the start point as the first NextPoint would, and
  // returns it; further NextPoint calls give the steps' points.
  EditPoint StartReading();

  std::uint16_t GetStepCount() const { return static_cast<std::uint16_t>(m_steps.size()); }
  std::int16_t GetIndex() const { return m_index; }

 private:
  struct Step {
    std::int8_t dx;
    std::int8_t dy;
  };
  void appendStep(Step step);

  std::vector<Step> m_steps;
  EditPoint m_running;        // building: the last point added; reading: the last returned
  std::int16_t m_index = -1;  // building: steps so far; reading: the step to apply next
  bool m_hasStart = false;    // a start point is set (the index no longer tells once read)
};
