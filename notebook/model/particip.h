// A person taking part in a conference: link id, flags, the page looked at,
// progress in a remote action and the program's feature set.
#pragma once

#include <cstdint>

#include "notebook/base/cfeature.h"
#include "notebook/model/classids.h"
#include "notebook/model/person.h"

class CCPARTICIPANT : public CCPERSON {
  // copy() gives the names of this participant with the values of Init(0).
  RW_DECLARE_COLLECTABLE(CCPARTICIPANT, kCCPARTICIPANT)
  // Value stream only: version, the person, flags, id, page, percent and the
  // feature set as a nested object. Restoring clears kInDistribution.
  RW_DECLARE_STREAM_GUTS(CCPERSON)
  // The feature set, owned with its list.
  void children(RWChildren& out) const override;

  // Flag bits.
  static constexpr std::uint16_t kPresent = 0x01;
  static constexpr std::uint16_t kInDistribution = 0x02;  // never survives a restore
  static constexpr std::uint16_t kArbitrator = 0x04;      // cleared by every constructor
  static constexpr std::uint16_t kArbitrationCandidate = 0x08;
  static constexpr std::uint16_t kArbitrationAcked = 0x10;
  static constexpr std::uint16_t kMerged = 0x20;

  // The conference id of a participant that has none yet.
  static constexpr std::uint32_t kNoId = 0xFFFFFFFE;

  CCPARTICIPANT();
  CCPARTICIPANT(const CCPERSON& person, std::uint16_t wFlags);
  CCPARTICIPANT(const CCPARTICIPANT&) = delete;
  CCPARTICIPANT& operator=(const CCPARTICIPANT&) = delete;
  ~CCPARTICIPANT() override;

  // Flags wFlags without the arbitrator bit, no id, no page, 100 percent and
  // no feature set (a set held before is deleted).
  void Init(std::uint16_t wFlags);

  int SetPresent();
  int ClearPresent();
  int SetInDistribution();
  int ClearInDistribution();
  int SetArbitrator();
  int ClearArbitrator();
  int SetArbitrationCandidate();
  int ClearArbitrationCandidate();
  int SetArbitrationAcked();
  int ClearArbitrationAcked();
  int SetMerged();
  int ClearMerged();
  bool IsPresent() const { return (m_flags & kPresent) != 0; }
  bool IsInDistribution() const { return (m_flags & kInDistribution) != 0; }
  bool IsArbitrator() const { return (m_flags & kArbitrator) != 0; }
  bool IsArbitrationCandidate() const { return (m_flags & kArbitrationCandidate) != 0; }
  bool IsArbitrationAcked() const { return (m_flags & kArbitrationAcked) != 0; }
  bool IsMerged() const { return (m_flags & kMerged) != 0; }
  std::uint16_t GetFlags() const { return m_flags; }

  // Returns the previous id.
  std::uint32_t SetId(std::uint32_t dwId);
  std::uint32_t GetId() const { return m_id; }
  // Index of the page looked at, -1 none. Returns nIndex.
  std::int16_t SetCurrentPage(std::int16_t nIndex);
  std::int16_t GetCurrentPage() const { return m_currentPage; }
  // Progress in the remote action waited for; 100 = done. Returns nPercent.
  std::int16_t SetPercentComplete(std::int16_t nPercent);
  std::int16_t GetPercentComplete() const { return m_percent; }

  // Keeps a new copy of pFeatures (nullptr: no set).
  void SetFeatures(const CCAPPFEATURE* pFeatures);
  // The participant's own set, nullptr when none.
  CCAPPFEATURE* GetFeatures() const { return m_pFeatures; }

  std::uint8_t GetVersion() const { return m_version; }

 private:
  std::uint8_t m_version = 2;
  std::uint16_t m_flags = 0;
  std::uint32_t m_id = kNoId;
  std::int16_t m_currentPage = -1;
  std::int16_t m_percent = 100;
  CCAPPFEATURE* m_pFeatures = nullptr;  // owned
};
