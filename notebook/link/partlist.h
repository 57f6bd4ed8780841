// The list of people the Connect dialog offers: it mirrors the address
// book's records, fills the dialog's participant combo box (sorted by
// display name), remembers the person last called ("LastCalled") and
// caches each person's transport addresses.
//
// Each combo line carries its entry as item data: item data is 32 bits,
// so a line carries the entry's key, a number the list gives each entry
// and never gives again.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "notebook/link/pername.h"
#include "notebook/link/transaddr.h"
#include "platform/afx/afxdlg.h"
#include "platform/kernel/windef.h"

class CAddressBook;

class CParticipantEntry {
 public:
  CParticipantEntry(const CPersonName& name, DWORD dwRecordId, DWORD dwKey)
      : m_name(name), m_dwRecordId(dwRecordId), m_dwKey(dwKey) {}

  CPersonName m_name;
  DWORD m_dwRecordId = 0;  // the address-book record, 0 for none
  DWORD m_dwKey = 0;       // the item data of its combo line
  std::array<std::unique_ptr<CTransportAddress>, 6> m_addresses;  // by transport type
};

class CParticipantList {
 public:
  CParticipantList() = default;
  ~CParticipantList();
  CParticipantList(const CParticipantList&) = delete;
  CParticipantList& operator=(const CParticipantList&) = delete;

  // The number of combo lines, -1 when the address book is not open.
  int Fill(CComboBox* pCombo, CAddressBook* pBook);
  CParticipantEntry* GetCurrent() const { return m_pCurrent; }
  void Select(CParticipantEntry* pEntry);
  BOOL Add(const CPersonName& name);
  BOOL RemoveCurrent();
  BOOL RenameCurrent(const CPersonName& name);
  void SaveLastCalled() const;
  WORD GetDefaultTransport() const;
  BOOL SetDefaultTransport(WORD wType);
  BOOL GetAddress(WORD wType, CTransportAddress& addr);
  BOOL SaveAddress(WORD wType, CTransportAddress& addr);
  BOOL AddEntry(const CPersonName& name);
  BOOL AddRecord(const CPersonName& name, DWORD dwRecordId);
  void Remove(CParticipantEntry* pEntry);
  BOOL UpdateFromRecord(WORD wHandle, DWORD hRecord);
  BOOL RemoveRecord(WORD wHandle, DWORD hRecord);

  const std::vector<std::unique_ptr<CParticipantEntry>>& Entries() const { return m_entries; }
  DWORD LastCalled() const { return m_dwLastCalled; }

 private:
  CParticipantEntry* EntryOfKey(DWORD dwKey) const;
  CParticipantEntry* EntryOfLine(int nLine) const;
  int LineOf(const CParticipantEntry* pEntry) const;
  int LineOfRecord(DWORD dwRecordId) const;
  // Adds the entry's line and attaches the entry; the line, or -1 when the
  // combo box refused.
  int AddLine(CParticipantEntry* pEntry);
  void Clear();

  CComboBox* m_pCombo = nullptr;
  DWORD m_dwLastCalled = 0;
  CAddressBook* m_pBook = nullptr;
  std::vector<std::unique_ptr<CParticipantEntry>> m_entries;
  CParticipantEntry* m_pCurrent = nullptr;
  DWORD m_dwNextKey = 1;
};
