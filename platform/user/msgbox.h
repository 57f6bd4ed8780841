// Message boxes. There is no display yet: a box is answered by the task's
// script when a test set one, otherwise by its default button (and written
// to stderr). Every box shown is recorded for the task.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/windef.h"

// Buttons (low four bits of the style).
inline constexpr UINT MB_OK = 0x0000;
inline constexpr UINT MB_OKCANCEL = 0x0001;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x0002;
inline constexpr UINT MB_YESNOCANCEL = 0x0003;
inline constexpr UINT MB_YESNO = 0x0004;
inline constexpr UINT MB_RETRYCANCEL = 0x0005;
inline constexpr UINT MB_TYPEMASK = 0x000F;

// Icons.
inline constexpr UINT MB_ICONHAND = 0x0010;
inline constexpr UINT MB_ICONSTOP = MB_ICONHAND;
inline constexpr UINT MB_ICONQUESTION = 0x0020;
inline constexpr UINT MB_ICONEXCLAMATION = 0x0030;
inline constexpr UINT MB_ICONASTERISK = 0x0040;
inline constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr UINT MB_ICONMASK = 0x00F0;

// Default button (the first when the style names one the box lacks).
inline constexpr UINT MB_DEFBUTTON1 = 0x0000;
inline constexpr UINT MB_DEFBUTTON2 = 0x0100;
inline constexpr UINT MB_DEFBUTTON3 = 0x0200;
inline constexpr UINT MB_DEFMASK = 0x0F00;

// Modality.
inline constexpr UINT MB_APPLMODAL = 0x0000;
inline constexpr UINT MB_SYSTEMMODAL = 0x1000;
inline constexpr UINT MB_TASKMODAL = 0x2000;
inline constexpr UINT MB_MODEMASK = 0x3000;

// Answers.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Shows a box and returns the id of the button that closed it. A NULL text
// shows an empty text, a NULL caption the caption "Error".
int MessageBox(HWND hWndParent, LPCSTR lpText, LPCSTR lpCaption, UINT uType);

namespace user {

// Answers the task's boxes in place of a user; an empty script restores the
// headless default (the box's default button).
using MessageBoxScript =
    std::function<int(std::string_view text, std::string_view caption, UINT type)>;
void SetMessageBoxScript(MessageBoxScript script);

struct MessageBoxRecord {
  HWND owner = nullptr;
  std::string text;
  std::string caption;
  UINT type = 0;
  int answer = 0;
};

// The boxes the task has shown, oldest first.
const std::vector<MessageBoxRecord>& MessageBoxLog();
void ClearMessageBoxLog();

// The answer of the box's default button.
int DefaultMessageBoxAnswer(UINT uType);

}  // namespace user
