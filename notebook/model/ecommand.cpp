/*
 * Holds edit commands and moves them through value streams. A plain command is a code, a kind and
 * the operands that kind names; SetCommand picks the kind by overload, and saveGuts and
 * restoreGuts both switch on it. A freehand run derives from it and keeps a start point plus
 * signed-byte steps. One running point and one index serve both building and reading a run, so a
 * run just built needs StartReading before NextPoint walks it.
 */
#include "notebook/model/ecommand.h"

#include <limits>

#include "notebook/model/classids.h"
#include "notebook/model/guts_impl.h"

namespace {

void putPoint(RWvostream& s, EditPoint pt) { s.put(pt.x).put(pt.y); }
void getPoint(RWvistream& s, EditPoint& pt) { s.get(pt.x).get(pt.y); }

// The sum is made in int and cut to 16 bits, so it wraps at the edges: 32767 moved by 1 is -32768.
// AddPoint's differences wrap the same way, which keeps the two in agreement.
std::int16_t moved(std::int16_t v, int step) { return static_cast<std::int16_t>(v + step); }

// The most steps one command holds: its count travels as a signed 16-bit number.
constexpr std::size_t kMaxSteps = std::numeric_limits<std::int16_t>::max();

}  // namespace

// --- CCEDITCOMMAND ---

void CCEDITCOMMAND::SetCommand(std::uint8_t nCode) {
  // Operands of an earlier command stay in their fields; the kind alone decides which of them
  // saveGuts writes.
  m_kind = kNone;
  m_code = nCode;
}

void CCEDITCOMMAND::SetCommand(std::uint8_t nCode, std::uint16_t wWord) {
  m_kind = kWord;
  m_code = nCode;
  m_word1 = wWord;
}

void CCEDITCOMMAND::SetCommand(std::uint8_t nCode, std::uint16_t wWord1, std::uint16_t wWord2) {
  m_kind = kWords;
  m_code = nCode;
  m_word1 = wWord1;
  m_word2 = wWord2;
}

void CCEDITCOMMAND::SetCommand(std::uint8_t nCode, const std::uint32_t* pPoint) {
  m_kind = kPoint;
  m_code = nCode;
  m_point1 = EditPoint::FromDword(*pPoint);
}

void CCEDITCOMMAND::SetCommand(std::uint8_t nCode, const std::uint32_t* pPoint1,
                               const std::uint32_t* pPoint2) {
  m_kind = kPoints;
  m_code = nCode;
  m_point1 = EditPoint::FromDword(*pPoint1);
  m_point2 = EditPoint::FromDword(*pPoint2);
}

int CCEDITCOMMAND::GetWord(std::uint16_t* pWord) const {
  *pWord = m_word1;
  return 1;
}

int CCEDITCOMMAND::GetWords(std::uint16_t* pWord1, std::uint16_t* pWord2) const {
  *pWord1 = m_word1;
  *pWord2 = m_word2;
  return 1;
}

int CCEDITCOMMAND::GetWordAndPoint(std::uint16_t* pWord, EditPoint* pPoint) const {
  *pWord = m_word1;
  *pPoint = m_point1;
  return 1;
}

int CCEDITCOMMAND::GetLong(std::uint32_t* pLong) const {
  *pLong = m_long;
  return 1;
}

int CCEDITCOMMAND::GetPoint(EditPoint* pPoint) const {
  *pPoint = m_point1;
  return 1;
}

int CCEDITCOMMAND::GetPoints(EditPoint* pPoint1, EditPoint* pPoint2) const {
  *pPoint1 = m_point1;
  *pPoint2 = m_point2;
  return 1;
}

RW_DEFINE_COLLECTABLE(CCEDITCOMMAND)

void CCEDITCOMMAND::saveGuts(RWvostream& s) const {
  s.put(m_version);
  RWCollectable::saveGuts(s);
  s.put(m_code).put(m_kind);
  // Each case must match its twin in restoreGuts in fields and order, or everything read after it
  // is shifted.
  switch (m_kind) {
    case kWord: s.put(m_word1); break;
    case kWords: s.put(m_word1).put(m_word2); break;
    case kWordAndPoint:
      s.put(m_word1);
      putPoint(s, m_point1);
      break;
    case kLong: s.put(m_long); break;
    case kPoint: putPoint(s, m_point1); break;
    case kPoints:
      putPoint(s, m_point1);
      putPoint(s, m_point2);
      break;
    default: break;
  }
  GutsCheckStream(s);
}

void CCEDITCOMMAND::restoreGuts(RWvistream& s) {
  s.get(m_version);
  RWCollectable::restoreGuts(s);
  s.get(m_code).get(m_kind);
  // Kinds 3 and 4 have no SetCommand overload but are read here all the same. Operands outside the
  // kind keep their former values.
  switch (m_kind) {
    case kWord: s.get(m_word1); break;
    case kWords: s.get(m_word1).get(m_word2); break;
    case kWordAndPoint:
      s.get(m_word1);
      getPoint(s, m_point1);
      break;
    case kLong: s.get(m_long); break;
    case kPoint: getPoint(s, m_point1); break;
    case kPoints:
      getPoint(s, m_point1);
      getPoint(s, m_point2);
      break;
    default: break;
  }
  GutsCheckStream(s);
}

// --- CCADDPOINTSEDITCOMMAND ---

CCADDPOINTSEDITCOMMAND::CCADDPOINTSEDITCOMMAND() { m_code = kCode; }

EditPoint CCADDPOINTSEDITCOMMAND::SetStartPoint(EditPoint pt) {
  m_point1 = pt;
  m_hasStart = true;
  m_steps.clear();
  m_running = pt;
  m_index = 0;
  return pt;
}

bool CCADDPOINTSEDITCOMMAND::AddPoint(EditPoint pt) {
  if (m_index == -1) {
    SetStartPoint(pt);
    return true;
  }
  // Cutting to 16 bits lets a step cross the edge: from x 32767 to -32768 the difference is
  // -65535, which becomes 1. The range test works on the int, before the cut to a signed byte.
  const int dx = static_cast<std::int16_t>(pt.x - m_running.x);
  const int dy = static_cast<std::int16_t>(pt.y - m_running.y);
  if (dx < -127 || dx > 127 || dy < -127 || dy > 127) return false;
  // One step more would not fit m_index or the count that saveGuts writes.
  if (m_steps.size() >= kMaxSteps) return false;
  appendStep({static_cast<std::int8_t>(dx), static_cast<std::int8_t>(dy)});
  return true;
}

// Shared by AddPoint and restoreGuts, so that in both the running point ends on the last point and
// the index equals the step count.
void CCADDPOINTSEDITCOMMAND::appendStep(Step step) {
  m_steps.push_back(step);
  m_running = {moved(m_running.x, step.dx), moved(m_running.y, step.dy)};
  m_index = static_cast<std::int16_t>(m_steps.size());
}

// With start (100,100) and steps (5,-3) and (2,0), calls from index -1 give (100,100), (105,97),
// (107,97) and then (107,97) again.
EditPoint* CCADDPOINTSEDITCOMMAND::NextPoint(EditPoint* pOut) {
  if (m_index == -1) {
    *pOut = StartReading();
    return pOut;
  }
  if (m_index >= 0 && static_cast<std::size_t>(m_index) < m_steps.size()) {
    const Step step = m_steps[static_cast<std::size_t>(m_index)];
    m_running = {moved(m_running.x, step.dx), moved(m_running.y, step.dy)};
    ++m_index;
  }
  *pOut = m_running;
  return pOut;
}

EditPoint CCADDPOINTSEDITCOMMAND::StartReading() {
  m_index = 0;
  m_running = m_point1;
  return m_point1;
}

RW_DEFINE_COLLECTABLE(CCADDPOINTSEDITCOMMAND)

void CCADDPOINTSEDITCOMMAND::saveGuts(RWvostream& s) const {
  s.put(m_version);
  RWCollectable::saveGuts(s);
  // The kind is not written: the count that follows tells whether a start point comes next.
  s.put(m_code);
  // The count of the steps held, not the index: a command that has been read
  // (index -1 or part way) is written whole.
  if (!m_hasStart) {
    s.put(std::int16_t{-1});
  } else {
    s.put(static_cast<std::int16_t>(m_steps.size()));
    putPoint(s, m_point1);
    for (const Step& step : m_steps) s.put(step.dx).put(step.dy);
  }
  GutsCheckStream(s);
}

void CCADDPOINTSEDITCOMMAND::restoreGuts(RWvistream& s) {
  s.get(m_version);
  RWCollectable::restoreGuts(s);
  s.get(m_code);
  std::int16_t n = -1;
  s.get(n);
  m_steps.clear();
  m_hasStart = false;
  if (n < -1) AfxThrowFileException(CFileException::generic);
  // A count of 0 is a run with only its start point; -1 leaves the run without one.
  if (n >= 0 && !s.fail()) {
    EditPoint start;
    getPoint(s, start);
    SetStartPoint(start);
    // Every signed byte is taken, -128 included, so that no point of a
    // peer's run is dropped; only AddPoint keeps new runs within -127..127.
    for (std::int16_t i = 0; i < n && !s.fail(); ++i) {
      Step step{0, 0};
      s.get(step.dx).get(step.dy);
      if (!s.fail()) appendStep(step);
    }
  }
  // appendStep left the index at the step count; -1 makes the next NextPoint begin at the start
  // point.
  m_index = -1;
  GutsCheckStream(s);
}
