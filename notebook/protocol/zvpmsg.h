// The remote pointer: while one participant drags it over the public page,
// every other participant's public page window shows that participant's
// pointer image (a sprite) at the same place. Three interface messages
// carry it; the receive steps move, show and draw the sender's sprite
// through the pointer host that the main frame installs for its task.
#pragma once

#include <cstdint>

#include "notebook/model/classids.h"
#include "notebook/protocol/message.h"
#include "platform/gdi/wingdi.h"

// One participant's pointer image, as the receive steps use it.
class COmPointerSprite {
 public:
  virtual ~COmPointerSprite() = default;
  // Set or clear the visible flag; the old one.
  virtual BOOL Show() = 0;
  virtual BOOL Hide() = 0;
  virtual void SetActive(BOOL bActive) = 0;
  // The old position becomes the previous one (the new one when there was
  // none, (-1,-1)); client coordinates of the public page window.
  virtual void MoveTo(POINT pt) = 0;
  // From the position to the position plus the image's size.
  virtual RECT GetRect() = 0;
  virtual void SetColor(COLORREF cr) = 0;
  virtual void SetPage(int nPage) = 0;
  virtual int GetPage() = 0;
  // Saves what lies under it (from hdcBackground, else hdc) and draws
  // itself when visible.
  virtual void Draw(HDC hdc, HDC hdcBackground) = 0;
  // Puts the saved background back when visible.
  virtual void Erase(HDC hdc) = 0;
};

// The main frame's side: the sprite table, the template sprite and the
// public page window.
class COmPointerHost {
 public:
  virtual ~COmPointerHost() = default;
  // The sprite at the participant index; with bMake a copy of the template
  // is stored there when the table has none. NULL when there is none.
  virtual COmPointerSprite* SpriteAt(int nIndex, BOOL bMake) = 0;
  // Whether the public page window has any of the state bits set.
  virtual BOOL TestPageWindowFlags(WORD wBits) = 0;
  // A client DC of the public page window with the palette realized, and
  // its release.
  virtual HDC GetClientDC() = 0;
  virtual void ReleaseClientDC(HDC hdc) = 0;
  // The window's backing DC for the request bits, or NULL, and its release.
  virtual HDC GetOffscreenDC(WORD wRequest) = 0;
  virtual void ReleaseOffscreenDC(HDC hdc) = 0;
  // Redraws the sprites over the rectangle (client coordinates).
  virtual int DrawPointers(HDC hdc, const RECT* prc) = 0;
};

// The current task's pointer host; NULL until the main frame installs one
// (the receive steps then do nothing).
COmPointerHost*& OmPointerHost();

// Sprites exist only for participant indexes below this (a peer's index
// cannot make the table grow further).
inline constexpr int kOmPointerSpriteLimit = 256;
inline constexpr WORD kPageWndAllStateBits = 0xFFFF;

// Phases: 0 at the sender, 1 at every receiver.
class CCVPSTARTMESSAGE : public CCHIMESSAGE {
  RW_DECLARE_COLLECTABLE(CCVPSTARTMESSAGE, kCCVPSTARTMESSAGE)
  // Version 1, colour 0, point (0,0), page index -1 (the class factory's).
  CCVPSTARTMESSAGE() = default;
  // Sender index the local index, page index the current public page's,
  // phase 0. The point is in page coordinates.
  CCVPSTARTMESSAGE(void* pFrame, CObjectManager* pOM, const POINT* pPt, COLORREF crColor);
  CCVPSTARTMESSAGE(const CCVPSTARTMESSAGE&) = default;
  CCVPSTARTMESSAGE& operator=(const CCVPSTARTMESSAGE&) = delete;

  // Version byte, the CCHIMESSAGE part, x, y (16-bit), colour (32-bit),
  // page index (16-bit).
  RW_DECLARE_STREAM_GUTS(CCHIMESSAGE)

  void SetLayoutVersion(BYTE b) override { m_version = b; }
  BYTE GetLayoutVersion() const override { return m_version; }
  int Execute() override;
  virtual int OnPhase0();
  virtual int OnPhase1();

  POINT GetPoint() const { return {m_x, m_y}; }
  COLORREF GetColor() const { return m_color; }
  int GetPageIndex() const { return m_page; }

 private:
  BYTE m_version = 1;
  std::int16_t m_x = 0;
  std::int16_t m_y = 0;
  COLORREF m_color = 0;
  std::int16_t m_page = -1;
};

// Not guaranteed: the link drops it when it cannot take it at once.
class CCVPUPDATEMESSAGE : public CCHIMESSAGE {
  RW_DECLARE_COLLECTABLE(CCVPUPDATEMESSAGE, kCCVPUPDATEMESSAGE)
  CCVPUPDATEMESSAGE();
  CCVPUPDATEMESSAGE(void* pFrame, CObjectManager* pOM, const POINT* pPt);
  CCVPUPDATEMESSAGE(const CCVPUPDATEMESSAGE&) = default;
  CCVPUPDATEMESSAGE& operator=(const CCVPUPDATEMESSAGE&) = delete;

  // Version byte, the CCHIMESSAGE part, x, y (16-bit).
  RW_DECLARE_STREAM_GUTS(CCHIMESSAGE)

  void SetLayoutVersion(BYTE b) override { m_version = b; }
  BYTE GetLayoutVersion() const override { return m_version; }
  int Execute() override;
  virtual int OnPhase0();
  virtual int OnPhase1();

  POINT GetPoint() const { return {m_x, m_y}; }

 private:
  BYTE m_version = 1;
  std::int16_t m_x = 0;
  std::int16_t m_y = 0;
};

class CCVPENDMESSAGE : public CCHIMESSAGE {
  RW_DECLARE_COLLECTABLE(CCVPENDMESSAGE, kCCVPENDMESSAGE)
  CCVPENDMESSAGE() = default;
  CCVPENDMESSAGE(void* pFrame, CObjectManager* pOM);
  CCVPENDMESSAGE(const CCVPENDMESSAGE&) = default;
  CCVPENDMESSAGE& operator=(const CCVPENDMESSAGE&) = delete;

  // Version byte, the CCHIMESSAGE part.
  RW_DECLARE_STREAM_GUTS(CCHIMESSAGE)

  void SetLayoutVersion(BYTE b) override { m_version = b; }
  BYTE GetLayoutVersion() const override { return m_version; }
  int Execute() override;
  virtual int OnPhase0();
  virtual int OnPhase1();

 private:
  BYTE m_version = 1;
};
