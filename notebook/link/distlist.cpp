/*
 * Keeps sets of participants as shared, reference-counted lists that callers name by handle. The
 * entry points check a handle with the task's manager, which edits a list in place when it has one
 * holder and edits a copy when it has more. Either way the result is compared with the existing
 * lists, and an equal one takes over the reference, so the handle returned may differ from the one
 * passed in. handles_ and lists_ must hold the same ids: one gives the search order, the other
 * owns the objects.
 */
#include "notebook/link/distlist.h"

#include <algorithm>
#include <vector>

#include "platform/chanmux/chanmux.h"
#include "platform/kernel/task.h"

// ------------------------------------------------------------ DistributionList

DistributionList::DistributionList(const DistributionList& other)
    : count_(other.count_), members_(other.members_), sorted_(other.sorted_) {}

DistributionList& DistributionList::operator=(const DistributionList& other) {
  // Going on would reset this list's own reference count and direct destination.
  if (this == &other) return *this;
  members_ = other.members_;
  count_ = other.count_;
  sorted_ = other.sorted_;
  references_ = 1;
  // Not copied: two lists naming one transport list would each kill it when destroyed.
  direct_ = CNF_NO_DESTINATION;
  return *this;
}

DistributionList::~DistributionList() { kill_transport_list(); }

// direct_ may also hold a plain participant, which must not be killed, hence the second test.
// direct_ keeps its old value, so a caller that goes on using the list must overwrite it.
void DistributionList::kill_transport_list() {
  if (direct_ != CNF_NO_DESTINATION && SMP_ISDISTRIBUTIONLIST(direct_) != 0) {
    SMP_KILLDISTRIBUTIONLIST(direct_);
  }
}

// The counts are compared first, which spares most unequal lists the sort. Members are unique, so
// once both sides are in order a pairwise walk decides equality.
bool DistributionList::operator==(const DistributionList& other) const {
  if (count_ != other.count_) return false;
  sort();
  other.sort();
  LongArrayIter a(members_);
  LongArrayIter b(other.members_);
  LONGARRAY_VALUE x = 0;
  LONGARRAY_VALUE y = 0;
  BOOL moreA = a.get_first(x);
  BOOL moreB = b.get_first(y);
  while (moreA && moreB) {
    if (x != y) return false;
    moreA = a.get_next(x);
    moreB = b.get_next(y);
  }
  return moreA == moreB;
}

BOOL DistributionList::add_participant(DWORD participant) {
  if (is_participant(participant)) return FALSE;
  kill_transport_list();
  // Only the first member becomes the direct destination: adding 7 to an empty list sets 7, adding
  // 9 then unsets it.
  direct_ = count_ == 0 ? participant : CNF_NO_DESTINATION;
  members_.add_item(participant);
  ++count_;
  if (count_ >= 2) sorted_ = 0;
  return TRUE;
}

BOOL DistributionList::remove_participant(DWORD participant) {
  if (!is_participant(participant)) return FALSE;
  kill_transport_list();
  // Unset even when one member remains: {7, 9} without 9 is {7} with no direct destination, so
  // sends walk its members.
  direct_ = CNF_NO_DESTINATION;
  members_.remove_item(participant);
  --count_;
  return TRUE;
}

// The position is kept in members_, so a list has one walk at a time. At the end member keeps its
// last value.
BOOL DistributionList::search(DWORD& member, BOOL first) {
  LONGARRAY_VALUE v = 0;
  const BOOL found = first ? members_.get_first(v) : members_.get_next(v);
  if (found) member = static_cast<DWORD>(v);
  return found;
}

BOOL DistributionList::is_participant(DWORD participant) const {
  return members_.is_in_container(participant);
}

void DistributionList::sort() const {
  if (sorted_) return;
  if (count_ <= 1) {
    sorted_ = 1;
    return;
  }
  std::vector<DWORD> values;
  LongArrayIter it(members_);
  LONGARRAY_VALUE v = 0;
  for (BOOL more = it.get_first(v); more; more = it.get_next(v)) {
    // Compared as DWORD, so 0x80000000 comes after 1.
    values.push_back(static_cast<DWORD>(v));
  }
  if (!std::is_sorted(values.begin(), values.end())) {
    std::sort(values.begin(), values.end());
    members_ = LongArray();
    for (DWORD value : values) members_.add_item(value);
  }
  sorted_ = 1;
}

// ------------------------------------------------------------ DistributionListMgr

DistributionListMgr::~DistributionListMgr() { remove_all(); }

DistributionList* DistributionListMgr::validate_list(DWORD list) {
  if (!handles_.is_in_container(list)) return nullptr;
  auto it = lists_.find(list);
  return it != lists_.end() ? it->second.get() : nullptr;
}

DWORD DistributionListMgr::add_list(std::unique_ptr<DistributionList> list) {
  // Ids run upwards and are never handed out twice; the reserved
  // destinations lie at the very top and are never reached.
  if (next_id_ >= 0xFFFFFFF0) return CNF_NO_LIST;
  // An id is used up even if its list is soon merged into another and destroyed.
  const DWORD id = next_id_++;
  lists_.emplace(id, std::move(list));
  handles_.add_item(id);
  return id;
}

void DistributionListMgr::destroy(DWORD list) {
  handles_.remove_item(list);
  lists_.erase(list);
}

// Handles are walked oldest first, so the oldest equal list wins. Passing CNF_NO_LIST as except
// leaves none out, because no handle has that value.
DWORD DistributionListMgr::find_equal(const DistributionList& wanted, DWORD except) {
  LongArrayIter it(handles_);
  LONGARRAY_VALUE v = 0;
  for (BOOL more = it.get_first(v); more; more = it.get_next(v)) {
    const auto other = static_cast<DWORD>(v);
    if (other != except && *lists_.at(other) == wanted) return other;
  }
  return CNF_NO_LIST;
}

DWORD DistributionListMgr::is_redundant_list(DWORD list) {
  DistributionList* self = validate_list(list);
  return self != nullptr ? find_equal(*self, list) : CNF_NO_LIST;
}

DWORD DistributionListMgr::modify_participant_list(DWORD list, DWORD participant, BOOL add) {
  DistributionList* self = validate_list(list);
  if (self == nullptr) return CNF_EVERY_MEMBER;
  // Nothing to change: the same handle comes back and no reference moves.
  if (self->is_participant(participant) == (add ? TRUE : FALSE)) return list;
  // Other holders must go on seeing the old members, so the change is made to a copy. With {7}
  // held twice, adding 9 gives one holder {7, 9} and leaves {7} with one reference.
  if (self->references_ > 1) {
    auto copy = std::make_unique<DistributionList>(*self);
    if (add) {
      copy->add_participant(participant);
    } else {
      copy->remove_participant(participant);
    }
    if (const DWORD other = find_equal(*copy, CNF_NO_LIST); other != CNF_NO_LIST) {
      // The caller's one reference moves across. More than one was held, so this cannot reach
      // zero.
      --self->references_;
      ++lists_.at(other)->references_;
      return other;
    }
    const DWORD id = add_list(std::move(copy));
    // When the ids are used up the copy is gone and the caller still holds its old list, so that
    // reference stays.
    if (id != CNF_NO_LIST) --self->references_;
    return id;
  }
  if (add) {
    self->add_participant(participant);
  } else {
    self->remove_participant(participant);
  }
  const DWORD other = is_redundant_list(list);
  if (other == CNF_NO_LIST) return list;
  // The single reference drops to zero here and the list is destroyed; self must not be used
  // afterwards.
  remove_list(list);
  ++lists_.at(other)->references_;
  return other;
}

// Starts from an empty list so that adding the participant sets the direct destination. If {7}
// already exists as 0x00010000, a second create for 7 makes 0x00010001, merges it away and returns
// 0x00010000.
DWORD DistributionListMgr::create_list(DWORD participant) {
  const DWORD id = add_list(std::make_unique<DistributionList>());
  if (id == CNF_NO_LIST) return CNF_NO_LIST;
  return modify_participant_list(id, participant, TRUE);
}

BOOL DistributionListMgr::remove_list(DWORD list) {
  DistributionList* self = validate_list(list);
  if (self == nullptr) return FALSE;
  if (--self->references_ == 0) destroy(list);
  return TRUE;
}

// next_id_ is left alone, so an old handle cannot come to name a list made later.
void DistributionListMgr::remove_all() {
  lists_.clear();
  handles_ = LongArray();
}

DistributionListMgr& TheDistributionListMgr() { return kernel::TaskState<DistributionListMgr>(); }

// ------------------------------------------------------------ entry points

DWORD CnfAddDistributionParticipant(DWORD list, DWORD participant) {
  DistributionListMgr& mgr = TheDistributionListMgr();
  if (list == CNF_NO_LIST) return mgr.create_list(participant);
  // Checked here because modify_participant_list answers an invalid handle with CNF_EVERY_MEMBER,
  // not CNF_NO_LIST.
  if (mgr.validate_list(list) == nullptr) return CNF_NO_LIST;
  return mgr.modify_participant_list(list, participant, TRUE);
}

DWORD CnfRemoveDistributionParticipant(DWORD list, DWORD participant) {
  DistributionListMgr& mgr = TheDistributionListMgr();
  if (mgr.validate_list(list) == nullptr) return CNF_NO_LIST;
  // Gives up one reference only; other holders of the same handle keep the list.
  if (participant == CNF_EVERY_MEMBER) {
    mgr.remove_list(list);
    return CNF_NO_LIST;
  }
  return mgr.modify_participant_list(list, participant, FALSE);
}

BOOL CnfIsDistributionParticipant(DWORD list, DWORD participant) {
  DistributionList* l = TheDistributionListMgr().validate_list(list);
  return l != nullptr ? l->is_participant(participant) : FALSE;
}

WORD CnfDistributionParticipantCount(DWORD list) {
  DistributionList* l = TheDistributionListMgr().validate_list(list);
  return l != nullptr ? l->member_count() : 0;
}

BOOL CnfDistributionSearch(DWORD list, DWORD* member, WORD first) {
  DistributionList* l = TheDistributionListMgr().validate_list(list);
  if (l == nullptr || member == nullptr) return FALSE;
  // Holders of the same handle share the walk's position, so one starting over restarts it for the
  // others.
  return l->search(*member, first != 0);
}
