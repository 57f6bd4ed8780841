// The SMP_ entries: the double answers while a test has installed one,
// the real transport otherwise (held here or by the desktop's holder).
#include "platform/chanmux/chanmux.h"

#include "platform/chanmux/chanmux_impl.h"
#include "platform/kernel/task.h"

// The namespace is put in front of the call's text, so dbl, attached and real must each have the
// entry with matching arguments. The choice is made anew at every call, and returning a void
// expression lets the void entries use it too. It expands to two statements, so it must be the
// whole body of an entry and not hang on an unbraced if.
#define MD_DISPATCH(call)                                    \
  if (chanmux::dbl::Installed()) return chanmux::dbl::call;  \
  return chanmux::attached::Active() ? chanmux::attached::call : chanmux::real::call

BYTE SMP_OPENCIRCUIT(WORD wTransport, CIRCUIT_CALLBACK_PROC lpfnCallback) {
  MD_DISPATCH(OpenCircuit(wTransport, lpfnCallback));
}
WORD SMP_CALL(BYTE bCircuit, const BYTE* lpAddress) { MD_DISPATCH(Call(bCircuit, lpAddress)); }
WORD SMP_LISTEN(BYTE bCircuit, const BYTE* lpAddress, LPCSTR lpszPassword) {
  MD_DISPATCH(Listen(bCircuit, lpAddress, lpszPassword));
}
void SMP_CLOSECIRCUIT(BYTE bCircuit) { MD_DISPATCH(CloseCircuit(bCircuit)); }
WORD SMP_REGISTERNAME(LPCSTR lpszName) { MD_DISPATCH(RegisterName(lpszName)); }
WORD SMP_GETPARTICIPANTCOUNT() { MD_DISPATCH(GetParticipantCount()); }
WORD SMP_OPENCHANNEL(BYTE bChannel, RECEIVE_CALLBACK_PROC lpfnCallback) {
  MD_DISPATCH(OpenChannel(bChannel, lpfnCallback));
}
void SMP_CLOSECHANNEL(BYTE bChannel) { MD_DISPATCH(CloseChannel(bChannel)); }
void SMP_SENDDATA(BYTE bChannel, DWORD dwDest, LPBYTE lpPacket, WORD cbPacket, WORD wOne,
                  WORD wPriority) {
  MD_DISPATCH(SendData(bChannel, dwDest, lpPacket, cbPacket, wOne, wPriority));
}
WORD SMP_REGISTERCONFCALLBACK(CONF_CALLBACK_PROC lpfnCallback) {
  MD_DISPATCH(RegisterConfCallback(lpfnCallback));
}
WORD SMP_UNREGISTERCONFCALLBACK(WORD wHandle) { MD_DISPATCH(UnregisterConfCallback(wHandle)); }
void SMP_HEARTBEAT() { MD_DISPATCH(Heartbeat()); }
WORD SMP_CLEARTOSEND(WORD wPriority) { MD_DISPATCH(ClearToSend(wPriority)); }
// The buffer must go back through SMP_FREESMPBUFFER or SMP_SENDDATA while the same implementation
// answers: attached and real each keep their own held buffers.
LPBYTE SMP_GETSMPBUFFER() { MD_DISPATCH(GetSmpBuffer()); }
void SMP_FREESMPBUFFER(LPBYTE lpBuffer) { MD_DISPATCH(FreeSmpBuffer(lpBuffer)); }
WORD SMP_ISDISTRIBUTIONLIST(DWORD dwValue) { MD_DISPATCH(IsDistributionList(dwValue)); }
void SMP_KILLDISTRIBUTIONLIST(DWORD dwList) { MD_DISPATCH(KillDistributionList(dwList)); }

#undef MD_DISPATCH

namespace chanmux {

// The answer comes from the state kernel::TaskState holds, not from the engine or the client, so
// no transport lock is taken.
HTASK CallbackTask() { return kernel::TaskState<CallbackContext>().task; }

}  // namespace chanmux
