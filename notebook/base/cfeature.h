// The set of feature numbers that a participant's program supports.
#pragma once

#include <cstdint>

#include "platform/kit/rwcoll.h"
#include "platform/kit/rwcollect.h"

// The id is the program's class id of the feature set (the model's class
// table holds it as kCCAPPFEATURE).
class CCAPPFEATURE : public RWCollectable {
  RW_DECLARE_COLLECTABLE(CCAPPFEATURE, 0x4053)
  // Value stream only; the set is never written to a meeting file.
  RW_DECLARE_STREAM_GUTS(RWCollectable)

  // The class factory's set: creator byte 0 and no list until one is read.
  CCAPPFEATURE();
  // A set with the creator byte and an empty list (the object manager's
  // sets use 1).
  explicit CCAPPFEATURE(std::uint8_t creator);
  // The six header bytes and the source's features in its order, without
  // duplicates.
  CCAPPFEATURE(const CCAPPFEATURE& other);
  CCAPPFEATURE& operator=(const CCAPPFEATURE&) = delete;
  ~CCAPPFEATURE() override;  // the list and its elements

  // Appends n unless the set holds it already.
  void AddFeature(std::int16_t n);
  // Adds 1, 4, 5 and 3 in that order; features present stay where they are.
  void SetDefaults();
  bool HasFeature(std::int16_t n) const;
  // Removes every feature that pOther does not hold (nullptr: an empty set).
  void Intersect(const CCAPPFEATURE* pOther);

  std::uint8_t GetVersion() const { return m_version; }
  std::uint8_t GetCreator() const { return m_creator; }
  // Collectable 16-bit integers in the order added; nullptr when the set has
  // no list (a set without a list counts as empty).
  const RWDlistCollectables* GetFeatureList() const { return m_pFeatures; }

  // The list, owning it and its elements.
  void children(RWChildren& out) const override;

 private:
  void destroyFeatures();

  std::uint8_t m_version = 1;
  std::uint8_t m_creator = 0;
  std::uint8_t m_reserved[4] = {0, 0, 0, 0};  // carried and copied, never interpreted
  RWDlistCollectables* m_pFeatures = nullptr;  // owned, with its elements
};
