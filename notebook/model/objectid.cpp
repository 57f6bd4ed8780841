/*
 * Draws, compares, prints and stores ids made of a time half and a random half. The last time
 * handed out and the random generator sit in one state per task, which all ids drawn there share.
 * A draw takes a strictly increasing time, then two random numbers, and repeats while a given
 * dictionary holds an equal key. Equality and hash rest on the halves alone, not on the version
 * byte.
 */
#include "notebook/model/objectid.h"

#include <cstdio>
#include <random>

#include "notebook/base/omisc.h"
#include "notebook/model/classids.h"
#include "notebook/model/guts_impl.h"
#include "platform/kernel/task.h"
#include "platform/kit/rwkitobj.h"

namespace {

// The last time half handed out and the random source of the task.
struct ObjectIdTaskState {
  std::uint32_t lastTime = 0;
  std::mt19937 generator{std::random_device{}()};
};

ObjectIdTaskState& taskState() { return kernel::TaskState<ObjectIdTaskState>(); }

std::uint32_t freshRandomHalf() {
  const std::uint32_t high = CCOBJECTID::Random();
  // Each draw has 15 bits, so bits 15 and 31 stay zero: draws of 1 and then 2 give 65538.
  return high * 65536u + CCOBJECTID::Random();
}

}  // namespace

CCOBJECTID::CCOBJECTID() = default;

CCOBJECTID::CCOBJECTID(const RWHashDictionary* pIds) {
  do {
    m_time = GetUniqueTime();
    m_random = freshRandomHalf();
  } while (pIds != nullptr && pIds->find(this) != nullptr);
}

CCOBJECTID::CCOBJECTID(std::uint32_t dwTime, std::uint32_t dwRandom)
    : m_time(dwTime), m_random(dwRandom) {}

CCOBJECTID::CCOBJECTID(const CCOBJECTID& other)
    : RWCollectable(other), m_time(other.m_time), m_random(other.m_random) {}

CCOBJECTID& CCOBJECTID::operator=(const CCOBJECTID& other) {
  m_time = other.m_time;
  m_random = other.m_random;
  return *this;
}

std::uint32_t CCOBJECTID::GetUniqueTime() {
  ObjectIdTaskState& st = taskState();
  const std::uint32_t now = RWTime::now().seconds();
  // With 100 as the last value, a clock at 100 or set back to 90 gives 101, and a clock at 105
  // gives 105.
  st.lastTime = now > st.lastTime ? now : st.lastTime + 1;
  return st.lastTime;
}

void CCOBJECTID::SeedRandom(std::uint16_t seed) {
  std::random_device entropy;
  std::seed_seq seq{static_cast<std::uint32_t>(seed), entropy(), entropy(), entropy(), entropy()};
  taskState().generator.seed(seq);
}

std::uint16_t CCOBJECTID::Random() {
  return static_cast<std::uint16_t>(taskState().generator() >> 17);  // 15 bits
}

char* CCOBJECTID::GetText(char* pBuf, std::size_t cbBuf) const {
  if (pBuf == nullptr || cbBuf == 0) return pBuf;
  // Eight digits, the underscore, eight digits and the terminating null take 18 characters.
  if (cbBuf < 18) {
    pBuf[0] = '\0';
    return pBuf;
  }
  std::snprintf(pBuf, cbBuf, "%.8lx_%.8lx", static_cast<unsigned long>(m_random),
                static_cast<unsigned long>(m_time));
  return pBuf;
}

RW_DEFINE_COLLECTABLE(CCOBJECTID)
RW_DEFINE_GUTS(CCOBJECTID)

RWspace CCOBJECTID::binaryStoreSize() const { return 8; }

int CCOBJECTID::compareTo(const RWCollectable* other) const {
  const auto* id = dynamic_cast<const CCOBJECTID*>(other);
  if (id == nullptr) return RWCollectable::compareTo(other);
  if (m_random != id->m_random) return m_random > id->m_random ? -1 : 1;
  if (m_time != id->m_time) return m_time > id->m_time ? -1 : 1;
  return 0;
}

// Equal ids have equal time halves and so hash alike, as a dictionary lookup needs.
unsigned CCOBJECTID::hash() const { return m_time & 0xFFFFu; }

bool CCOBJECTID::isEqual(const RWCollectable* other) const {
  const auto* id = dynamic_cast<const CCOBJECTID*>(other);
  return id != nullptr && id->m_time == m_time && id->m_random == m_random;
}

template <class Medium>
void CCOBJECTID::saveFields(Medium& m) const {
  m.put(m_version).put(m_time).put(m_random);
  GutsSaved(m);
}

template <class Medium>
void CCOBJECTID::restoreFields(Medium& m) {
  // For a file without the byte, m_version keeps the value it had.
  if (GutsNewLayout(m)) m.get(m_version);
  m.get(m_time).get(m_random);
  GutsRestored(m);
}

void DropOwnedId(RWHashDictionary*& pDict, CCOBJECTID*& pId) {
  if (pDict != nullptr && pId != nullptr) {
    RWCollectable* value = nullptr;
    // The entry goes while the id is still alive, because the lookup hashes and compares it. The
    // value that comes back is not deleted here.
    pDict->removeKeyAndValue(pId, value);
  }
  pDict = nullptr;
  delete pId;
  pId = nullptr;
}
