// The participant table: position = participant index.
#include <algorithm>

#include "notebook/model/particip.h"
#include "notebook/protocol/omanager.h"

int CObjectManager::ParticipantIndex(const CCPARTICIPANT* p) const {
  if (p == nullptr) return -1;
  auto it = std::find(m_participants.begin(), m_participants.end(), p);
  return it != m_participants.end() ? static_cast<int>(it - m_participants.begin()) : -1;
}

CCPARTICIPANT* CObjectManager::ParticipantAt(int n) const {
  if (n < 0 || n >= ParticipantCount()) return nullptr;
  return m_participants[static_cast<std::size_t>(n)];
}

int CObjectManager::PresentParticipantCount() const {
  if (m_absent == 0) return ParticipantCount();
  return static_cast<int>(
      std::count_if(m_participants.begin(), m_participants.end(), [](const CCPARTICIPANT* p) { return p->IsPresent(); }));
}

CCPARTICIPANT* CObjectManager::PresentParticipantAt(int n) const {
  if (m_absent == 0) return ParticipantAt(n);
  if (n < 0) return nullptr;
  for (CCPARTICIPANT* p : m_participants) {
    if (p->IsPresent() && n-- == 0) return p;
  }
  return nullptr;
}

CCPARTICIPANT* CObjectManager::FirstParticipant() {
  m_cursor = 0;
  return NextParticipant();
}

CCPARTICIPANT* CObjectManager::NextParticipant() {
  while (m_cursor < m_participants.size()) {
    CCPARTICIPANT* p = m_participants[m_cursor++];
    if (m_absent == 0 || p->IsPresent()) return p;
  }
  m_cursor = 0;
  return nullptr;
}

CCPARTICIPANT* CObjectManager::FindParticipantById(DWORD id) const {
  auto it = std::find_if(m_participants.begin(), m_participants.end(),
                         [&](const CCPARTICIPANT* p) { return p->GetId() == id; });
  return it != m_participants.end() ? *it : nullptr;
}

void CObjectManager::AppendParticipant(CCPARTICIPANT* p) {
  if (p == nullptr) return;
  m_participants.push_back(p);
  if (!p->IsPresent()) ++m_absent;
  m_cursor = 0;
}

BOOL CObjectManager::RemoveParticipant(CCPARTICIPANT* p) {
  auto it = std::find(m_participants.begin(), m_participants.end(), p);
  if (it == m_participants.end()) return FALSE;
  m_participants.erase(it);
  if (!p->IsPresent()) --m_absent;
  m_cursor = 0;
  return TRUE;
}

void CObjectManager::InsertParticipantAt(CCPARTICIPANT* p, int n) {
  if (p == nullptr || n < 0) return;
  while (ParticipantCount() < n) AppendParticipant(new CCPARTICIPANT());
  m_participants.insert(m_participants.begin() + n, p);
  if (!p->IsPresent()) ++m_absent;
  m_cursor = 0;
}
