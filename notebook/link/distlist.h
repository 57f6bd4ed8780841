// Distribution lists: a set of participants named as one destination of
// CnfSend. Lists are values: lists with the same members are one shared
// object, and every change answers the handle of the list that now has
// the wanted members, so a caller keeps the handle of its last call.
//
// A handle is an id that is never reused (not even after CnfReset) and is
// never one of the reserved destinations 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD.
#pragma once

#include <map>
#include <memory>

#include "notebook/link/larray.h"
#include "platform/kernel/windef.h"

inline constexpr DWORD CNF_NO_LIST = 0xFFFFFFFE;        // no list / failed
inline constexpr DWORD CNF_EVERY_MEMBER = 0xFFFFFFFF;   // also: release the whole list
inline constexpr DWORD CNF_NO_DESTINATION = 0xFFFFFFFF; // direct destination unset

class DistributionList {
 public:
  DistributionList() = default;
  // Members, count and sorted flag are copied; the copy has reference
  // count 1 and no direct destination.
  DistributionList(const DistributionList& other);
  DistributionList& operator=(const DistributionList& other);
  // Kills a CHANMUX list found in the direct destination.
  ~DistributionList();

  // Equal member sets (both are sorted for the comparison).
  bool operator==(const DistributionList& other) const;

  // FALSE when already a member.
  BOOL add_participant(DWORD participant);
  // FALSE when not a member.
  BOOL remove_participant(DWORD participant);
  // The first (first TRUE) or next member; FALSE at the end.
  BOOL search(DWORD& member, BOOL first);
  BOOL is_participant(DWORD participant) const;
  // Ascending as unsigned 32-bit values.
  void sort() const;

  WORD reference_count() const { return references_; }
  WORD member_count() const { return count_; }
  // The one member when the list was built up from empty to one member;
  // CNF_NO_DESTINATION otherwise.
  DWORD direct_destination() const { return direct_; }

 private:
  friend class DistributionListMgr;
  void kill_transport_list();

  WORD references_ = 1;
  WORD count_ = 0;
  mutable LongArray members_;
  DWORD direct_ = CNF_NO_DESTINATION;
  mutable WORD sorted_ = 1;
};

class DistributionListMgr {
 public:
  DistributionListMgr() = default;
  DistributionListMgr(const DistributionListMgr&) = delete;
  DistributionListMgr& operator=(const DistributionListMgr&) = delete;
  ~DistributionListMgr();

  // The handle of the list with exactly participant (an existing one when
  // there is one).
  DWORD create_list(DWORD participant);
  // The handle of the list with participant added or removed;
  // CNF_EVERY_MEMBER (0xFFFFFFFF) when list is not valid.
  DWORD modify_participant_list(DWORD list, DWORD participant, BOOL add);
  // One holder fewer; the list goes at 0. FALSE when not valid.
  BOOL remove_list(DWORD list);
  // The list of a valid handle, else nullptr.
  DistributionList* validate_list(DWORD list);
  // The first other list equal to it, CNF_NO_LIST when none.
  DWORD is_redundant_list(DWORD list);
  // Destroys every list; old handles become invalid.
  void remove_all();
  WORD count() const { return static_cast<WORD>(lists_.size()); }

 private:
  // Puts a list into the manager: its new handle, CNF_NO_LIST when the
  // ids are used up.
  DWORD add_list(std::unique_ptr<DistributionList> list);
  void destroy(DWORD list);
  // The first list other than except with the members of wanted,
  // CNF_NO_LIST when none.
  DWORD find_equal(const DistributionList& wanted, DWORD except);

  LongArray handles_;  // the valid handles, oldest first
  std::map<DWORD, std::unique_ptr<DistributionList>> lists_;
  DWORD next_id_ = 0x00010000;
};

// The program's manager.
DistributionListMgr& TheDistributionListMgr();

// list CNF_NO_LIST creates one; CNF_NO_LIST when the list is not valid.
DWORD CnfAddDistributionParticipant(DWORD list, DWORD participant);
// participant 0xFFFFFFFF releases the list; CNF_NO_LIST when the list is
// not valid or was released.
DWORD CnfRemoveDistributionParticipant(DWORD list, DWORD participant);
// FALSE also for a list that is not valid.
BOOL CnfIsDistributionParticipant(DWORD list, DWORD participant);
// 0 for a list that is not valid.
WORD CnfDistributionParticipantCount(DWORD list);
// The first (first 1) or next member; FALSE at the end or for a list that
// is not valid.
BOOL CnfDistributionSearch(DWORD list, DWORD* member, WORD first);
