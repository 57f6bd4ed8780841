// The participant list over the address book and the Connect dialog's
// combo box.
#include "notebook/link/partlist.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>

#include "notebook/link/addrbook.h"
#include "platform/kernel/debug.h"
#include "platform/kernel/profile.h"
#include "platform/user/controls.h"

namespace {
// Keeps the participants in memory and in step with two other places: the address book, tied to an
// entry by record id, and the combo box, whose lines carry the entry's key as item data. Fill sets
// the book and box and loads the entries, so it comes before the other calls; without a box the
// list still works. m_entries owns the entries and m_pCurrent points into it, so removal must
// reset that pointer. Addresses are read from the book on demand and cached per transport type.
constexpr char kUserSection[] = "MDDATA User Info";
constexpr char kUserFile[] = "MDDATA.INI";
}  // namespace

CParticipantList::~CParticipantList() { Clear(); }

// The key counter is not reset here, so a line left from the old list does not match a new entry
// by its key.
void CParticipantList::Clear() {
  m_entries.clear();
  m_pCurrent = nullptr;
}

CParticipantEntry* CParticipantList::EntryOfKey(DWORD dwKey) const {
  for (const auto& e : m_entries) {
    if (e->m_dwKey == dwKey) return e.get();
  }
  return nullptr;
}

// Going through the key rather than a stored pointer means a line whose entry is gone gives null,
// not a dangling pointer.
CParticipantEntry* CParticipantList::EntryOfLine(int nLine) const {
  if (m_pCombo == nullptr || nLine < 0) return nullptr;
  const int data = static_cast<int>(m_pCombo->SendMessage(CB_GETITEMDATA, static_cast<WPARAM>(nLine)));
  return data == CB_ERR ? nullptr : EntryOfKey(static_cast<DWORD>(data));
}

// Lines are searched because their order can differ from that of m_entries: a rename adds the line
// anew while the entry keeps its place.
int CParticipantList::LineOf(const CParticipantEntry* pEntry) const {
  if (m_pCombo == nullptr || pEntry == nullptr) return -1;
  for (int i = 0, n = m_pCombo->GetCount(); i < n; ++i) {
    if (EntryOfLine(i) == pEntry) return i;
  }
  return -1;
}

int CParticipantList::LineOfRecord(DWORD dwRecordId) const {
  if (m_pCombo == nullptr) return -1;
  for (int i = 0, n = m_pCombo->GetCount(); i < n; ++i) {
    if (const CParticipantEntry* e = EntryOfLine(i); e != nullptr && e->m_dwRecordId == dwRecordId) return i;
  }
  return -1;
}

// Needs a combo box. A line that cannot hold its key is deleted again, since no lookup could lead
// from it to its entry.
int CParticipantList::AddLine(CParticipantEntry* pEntry) {
  const int line = m_pCombo->AddString(pEntry->m_name.Display());
  if (line < 0) return -1;
  if (m_pCombo->SetItemData(line, pEntry->m_dwKey) == CB_ERR) {
    m_pCombo->DeleteString(static_cast<UINT>(line));
    return -1;
  }
  return line;
}

// Returns the number of lines added, or -1 without an open book; m_pBook is then null, so later
// calls that need the book fail.
int CParticipantList::Fill(CComboBox* pCombo, CAddressBook* pBook) {
  m_pCombo = pCombo;
  m_pBook = pBook;
  if (m_pBook == nullptr || m_pBook->IsOpen() == FALSE) {
    m_pBook = nullptr;
    return -1;
  }
  m_dwLastCalled = GetPrivateProfileInt(kUserSection, "LastCalled", 0, kUserFile);
  // The list is rebuilt from the book each time.
  Clear();
  // A failed listing is only logged, and the entries that did arrive are still shown.
  if (const int r = m_pBook->ListRecords(this); r != 0) OutputDebugString("partlist: the address book did not list\n");
  int lines = 0;
  CParticipantEntry* last = nullptr;
  if (m_pCombo != nullptr && !m_entries.empty()) {
    m_pCombo->ResetContent();
    for (const auto& e : m_entries) {
      if (AddLine(e.get()) >= 0) ++lines;
      if (last == nullptr && e->m_dwRecordId == m_dwLastCalled) last = e.get();
    }
  }
  // When the last called record is gone, the first line of the box is chosen, which need not be
  // the first entry. Without a box it is the first entry.
  if (last == nullptr) {
    last = m_pCombo != nullptr && !m_entries.empty() ? EntryOfLine(0)
           : m_entries.empty()                      ? nullptr
                                                    : m_entries.front().get();
  }
  Select(last);
  return lines;
}

// A null entry, or one without a line, gives line -1, which clears the selection in the box.
void CParticipantList::Select(CParticipantEntry* pEntry) {
  m_pCurrent = pEntry;
  if (m_pCombo != nullptr) m_pCombo->SetCurSel(LineOf(pEntry));
}

// The new entry becomes current, which is how AddRecord and Add get hold of it. Its record id is 0
// until they set it.
BOOL CParticipantList::AddEntry(const CPersonName& name) {
  try {
    m_entries.push_back(std::make_unique<CParticipantEntry>(name, 0, m_dwNextKey++));
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
  m_pCurrent = m_entries.back().get();
  return TRUE;
}

BOOL CParticipantList::AddRecord(const CPersonName& name, DWORD dwRecordId) {
  if (AddEntry(name) == FALSE) return FALSE;
  m_pCurrent->m_dwRecordId = dwRecordId;
  return TRUE;
}

// Frees the entry, so pEntry is invalid afterwards, and makes the first entry current even if
// another was current before. Delete the combo line first: LineOf can find it only while the entry
// exists.
void CParticipantList::Remove(CParticipantEntry* pEntry) {
  const auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const auto& e) { return e.get() == pEntry; });
  if (it != m_entries.end()) m_entries.erase(it);
  m_pCurrent = m_entries.empty() ? nullptr : m_entries.front().get();
}

// Works in the order entry, book, line, and a failure undoes the steps already taken, so a refused
// line also takes the new record out of the book.
BOOL CParticipantList::Add(const CPersonName& name) {
  if (AddEntry(name) == FALSE) return FALSE;
  CParticipantEntry* entry = m_pCurrent;
  DWORD id = 0;
  if (m_pBook == nullptr || m_pBook->AddPerson(name, &id) != 0) {
    Remove(entry);
    return FALSE;
  }
  entry->m_dwRecordId = id;
  if (m_pCombo != nullptr) {
    const int line = AddLine(entry);
    if (line < 0) {
      if (m_pBook->RemoveRecordById(id) != 0) OutputDebugString("partlist: a new record stays in the book\n");
      Remove(entry);
      return FALSE;
    }
    Select(entry);
  }
  return TRUE;
}

BOOL CParticipantList::RemoveCurrent() {
  CParticipantEntry* entry = m_pCurrent;
  if (entry == nullptr) return TRUE;
  if (m_pCombo != nullptr) {
    const int line = LineOf(entry);
    if (line >= 0) m_pCombo->DeleteString(static_cast<UINT>(line));
  }
  // A refusal by the book is only logged; the entry leaves the list and box all the same.
  if (m_pBook != nullptr && m_pBook->RemoveRecordById(entry->m_dwRecordId) != 0) {
    OutputDebugString("partlist: the record was not removed from the book\n");
  }
  Remove(entry);
  Select(m_pCurrent);
  return TRUE;
}

// The book goes first, so its refusal leaves list and box unchanged. The line is then deleted and
// added again with the same key, because a combo box cannot change a line's text in place.
BOOL CParticipantList::RenameCurrent(const CPersonName& name) {
  CParticipantEntry* entry = m_pCurrent;
  if (entry == nullptr || m_pBook == nullptr || m_pBook->RenameRecord(name, entry->m_dwRecordId) != 0) return FALSE;
  entry->m_name = name;
  if (m_pCombo != nullptr) {
    const int line = LineOf(entry);
    if (line >= 0) m_pCombo->DeleteString(static_cast<UINT>(line));
    if (AddLine(entry) < 0) OutputDebugString("partlist: the renamed line was refused\n");
    Select(entry);
  }
  return TRUE;
}

// Writes 0 when nobody is current. Fill reads the value back to choose the first selection.
void CParticipantList::SaveLastCalled() const {
  char text[16];
  std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(m_pCurrent != nullptr ? m_pCurrent->m_dwRecordId : 0));
  if (WritePrivateProfileString(kUserSection, "LastCalled", text, kUserFile) == FALSE) {
    OutputDebugString("partlist: LastCalled could not be written\n");
  }
}

WORD CParticipantList::GetDefaultTransport() const {
  if (m_pCurrent == nullptr || m_pBook == nullptr) return CM_MODEM;
  return m_pBook->GetDefaultTransportById(m_pCurrent->m_dwRecordId);
}

BOOL CParticipantList::SetDefaultTransport(WORD wType) {
  if (m_pCurrent == nullptr) return TRUE;
  return m_pBook != nullptr && m_pBook->SetDefaultConnectionById(wType, m_pCurrent->m_dwRecordId) == 0 ? TRUE : FALSE;
}

// The type indexes the cache, hence the range check. A first request reads the book and keeps a
// copy, later ones are answered from that copy; addr gets its type even on failure.
BOOL CParticipantList::GetAddress(WORD wType, CTransportAddress& addr) {
  addr.m_wType = wType;
  if (m_pCurrent == nullptr || wType >= m_pCurrent->m_addresses.size()) return FALSE;
  auto& cached = m_pCurrent->m_addresses[wType];
  if (cached != nullptr) {
    addr = *cached;
    return TRUE;
  }
  if (m_pBook == nullptr || m_pBook->GetConnectionAddressById(wType, &addr, m_pCurrent->m_dwRecordId) != 0) return FALSE;
  cached = std::make_unique<CTransportAddress>(addr);
  return TRUE;
}

// The cache is updated only after the book accepts the address, so GetAddress does not return one
// the book refused. With no current entry, or a type out of range, nothing is stored and the
// result is TRUE.
BOOL CParticipantList::SaveAddress(WORD wType, CTransportAddress& addr) {
  addr.m_wType = wType;
  if (m_pCurrent == nullptr || wType >= m_pCurrent->m_addresses.size()) return TRUE;
  if (m_pBook == nullptr || m_pBook->SetConnectionAddressById(&addr, m_pCurrent->m_dwRecordId) != 0) return FALSE;
  m_pCurrent->m_addresses[wType] = std::make_unique<CTransportAddress>(addr);
  return TRUE;
}

// Replaces the entry instead of editing it, which also discards its cached addresses, so
// GetAddress reads the book again. The updated participant becomes current.
BOOL CParticipantList::UpdateFromRecord(WORD, DWORD hRecord) {
  if (m_pBook == nullptr || m_pCombo == nullptr) return FALSE;
  DWORD id = 0;
  if (m_pBook->GetRecordId(&id, hRecord) != 0) return FALSE;
  if (const int line = LineOfRecord(id); line >= 0) {
    CParticipantEntry* old = EntryOfLine(line);
    m_pCombo->DeleteString(static_cast<UINT>(line));
    Remove(old);
  }
  CPersonName name;
  if (m_pBook->GetPersonName(&name, hRecord) != 0 || AddRecord(name, id) == FALSE) return FALSE;
  CParticipantEntry* entry = m_pCurrent;
  if (AddLine(entry) < 0) {
    Remove(entry);
    return FALSE;
  }
  Select(entry);
  return TRUE;
}

// Takes the record out of the list and box only, not out of the book. The handle must still yield
// its id when this is called.
BOOL CParticipantList::RemoveRecord(WORD, DWORD hRecord) {
  DWORD id = 0;
  if (m_pBook == nullptr || m_pBook->GetRecordId(&id, hRecord) != 0) return FALSE;
  BOOL removed = FALSE;
  if (const int line = LineOfRecord(id); line >= 0) {
    CParticipantEntry* entry = EntryOfLine(line);
    m_pCombo->DeleteString(static_cast<UINT>(line));
    Remove(entry);
    removed = TRUE;
  }
  // Deleting a line can lose the selection, so the current entry is selected again.
  Select(m_pCurrent);
  return removed;
}
