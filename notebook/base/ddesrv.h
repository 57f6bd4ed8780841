// The DDE server library: one service name, tables of topics, of data
// items per topic and of execute commands per topic, the standard
// "System" topic items, the execute-string parser that calls the command
// handlers, and a result item per conversation through the built-in
// command "Result".
//
// Names passed in are held by pointer and must stay valid while they are
// registered. Lists are newest first. The state belongs to the task that
// called DdeSrvInit, in which the DDE callbacks run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dde/ddeml.h"
#include "platform/kernel/windef.h"

struct DDESRVTOPIC;
struct DDESRVITEM;
struct DDESRVCOMMAND;

using DDESRVREQUESTPROC = HDDEDATA (*)(UINT wFmt, HSZ hszTopic, HSZ hszItem);
using DDESRVPOKEPROC = BOOL (*)(UINT wFmt, HSZ hszTopic, HSZ hszItem, HDDEDATA hData);
// Replaces the command parser for its topic.
using DDESRVEXECHOOK = BOOL (*)(HSZ hszTopic, HDDEDATA hData);
// FALSE stops the execute string. lpszResult holds cbResult (256) bytes,
// emptied before the call.
using DDESRVCMDPROC = BOOL (*)(DDESRVTOPIC* pTopic, LPSTR lpszResult, int cbResult, int argc, LPSTR* argv);

struct DDESRVTOPIC {
  DDESRVTOPIC* pNext;
  LPCSTR lpszName;
  HSZ hszName;
  DDESRVITEM* pItems;
  DDESRVEXECHOOK pfnExec;
  DDESRVREQUESTPROC pfnRequest;
  DDESRVPOKEPROC pfnPoke;
  DDESRVCOMMAND* pCommands;
};

struct DDESRVITEM {
  DDESRVITEM* pNext;
  LPCSTR lpszName;
  HSZ hszName;
  DDESRVTOPIC* pTopic;
  const WORD* pFormats;  // zero-terminated
  DDESRVREQUESTPROC pfnRequest;
  DDESRVPOKEPROC pfnPoke;
  HDDEDATA hResult;  // a result item's stored data
  HCONV hConvOwner;  // a result item's conversation (NULL: every one)
  char szName[256];  // a result item's own copy of its name
};

struct DDESRVCOMMAND {
  DDESRVCOMMAND* pNext;
  DDESRVTOPIC* pTopic;
  LPCSTR lpszName;
  DDESRVCMDPROC pfnCommand;
  WORD wMinArgs;
  WORD wMaxArgs;
};

inline constexpr int DDESRV_RESULT_SIZE = 256;
// Handler, arguments and end mark.
inline constexpr int DDESRV_PARSE_ENTRIES = 128;

BOOL DdeSrvInit(HINSTANCE hInstance, LPCSTR lpszService, DWORD* pidInst, PFNCALLBACK pfnFallback);
void DdeSrvTerm();
DDESRVTOPIC* DdeSrvAddTopic(LPCSTR lpszTopic, DDESRVEXECHOOK pfnExec, DDESRVREQUESTPROC pfnRequest,
                            DDESRVPOKEPROC pfnPoke);
DDESRVITEM* DdeSrvAddItem(LPCSTR lpszTopic, LPCSTR lpszItem, const WORD* pFormats, DDESRVREQUESTPROC pfnRequest,
                          DDESRVPOKEPROC pfnPoke);
BOOL DdeSrvRemoveItem(LPCSTR lpszTopic, LPCSTR lpszItem);
DDESRVCOMMAND* DdeSrvAddCommand(LPCSTR lpszTopic, LPCSTR lpszCommand, DDESRVCMDPROC pfnCommand, WORD wMinArgs,
                                WORD wMaxArgs);
LPSTR DdeSrvFormatName(UINT uFormat, LPSTR lpszBuffer, int cbBuffer);

namespace ddesrv {

// One command of an execute string as the parser reads it, for tests and
// the fuzz target: the command's name, its arguments, or the error text.
struct ParsedCommand {
  bool ok = false;
  std::string name;
  std::vector<std::string> args;
  std::string error;
};

// Parses an execute string against the commands of a topic (minimum and
// maximum counts included) without calling any handler.
std::vector<ParsedCommand> ParseExecute(DDESRVTOPIC* pTopic, std::string_view text);

}  // namespace ddesrv
