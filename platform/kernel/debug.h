// Debugger services of the kernel: debug text and whether a debugger is
// attached. There is no system debugger here: debug text goes to standard
// error, where a developer (or a test capturing it) reads it.
#pragma once

#include "platform/kernel/windef.h"

// Writes the text to standard error as it stands (no line break added). A
// NULL text writes nothing.
void OutputDebugString(LPCSTR lpOutputString);

namespace kernel {
// True while a debugger (a tracer of this process) is attached.
bool DebuggerAttached();
}  // namespace kernel
