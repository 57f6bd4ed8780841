// The id that names a meeting, page, annotation or blob identically on every
// participant's PC: a time half made unique within the task and a random half.
#pragma once

#include <cstddef>
#include <cstdint>

#include "notebook/model/classids.h"
#include "platform/kit/rwcoll.h"
#include "platform/kit/rwcollect.h"

class CCOBJECTID : public RWCollectable {
  RW_DECLARE_COLLECTABLE(CCOBJECTID, kCCOBJECTID)
  // Both media: version, time half, random half. Files of the older layout
  // (OmFileVersion() == kOmFileVersionOld) have no version byte.
  RW_DECLARE_GUTS()
  // The null id (both halves 0), as the class factory makes it.
  CCOBJECTID();
  // A fresh id; with a dictionary, drawn again while the dictionary holds an
  // equal id as a key.
  explicit CCOBJECTID(const RWHashDictionary* pIds);
  CCOBJECTID(std::uint32_t dwTime, std::uint32_t dwRandom);
  CCOBJECTID(const CCOBJECTID& other);
  CCOBJECTID& operator=(const CCOBJECTID& other);

  // The current time in seconds (the kit's clock), strictly increasing
  // within the task: the last value handed out plus one when the clock has
  // not moved past it.
  static std::uint32_t GetUniqueTime();
  // Seeds the task's generator of random halves. The seed is mixed with the
  // system's entropy source, so PCs seeded in the same second still differ.
  static void SeedRandom(std::uint16_t seed);
  // The next value of the task's generator, 0 to 32767; a random half is
  // Random() * 65536 + Random().
  static std::uint16_t Random();

  std::uint32_t GetTime() const { return m_time; }
  std::uint32_t GetRandom() const { return m_random; }
  std::uint8_t GetVersion() const { return m_version; }

  // The text form "%.8lx_%.8lx" (random half first) into pBuf; a buffer of
  // fewer than 18 characters receives an empty string. Returns pBuf.
  char* GetText(char* pBuf, std::size_t cbBuf) const;

  RWspace binaryStoreSize() const override;  // 8
  // Random halves first, then time halves, unsigned; -1 when this id's half
  // is the greater (a descending order), 0 when both are equal.
  int compareTo(const RWCollectable* other) const override;
  unsigned hash() const override;  // the low 16 bits of the time half
  bool isEqual(const RWCollectable* other) const override;

 private:
  std::uint32_t m_time = 0;
  std::uint32_t m_random = 0;
  std::uint8_t m_version = 1;
};

// An owner filed in pDict under its own id object pId: takes the entry out
// of the dictionary, if it is in one, and deletes the id. Both come back
// null.
void DropOwnedId(RWHashDictionary*& pDict, CCOBJECTID*& pId);
