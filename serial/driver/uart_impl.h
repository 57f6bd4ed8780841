// The board types built on 8250-family UARTs: 0 standard ports, 1 the hub
// board (UARTs behind a register-select port), 4 AST's multiport board.
#pragma once

namespace portdrv {

struct DriverState;

// UART register numbers.
inline constexpr unsigned REG_DATA = 0;  // RBR/THR; DLL while DLAB is set
inline constexpr unsigned REG_IER = 1;   // DLM while DLAB is set
inline constexpr unsigned REG_IIR = 2;   // FCR when written
inline constexpr unsigned REG_LCR = 3;
inline constexpr unsigned REG_MCR = 4;
inline constexpr unsigned REG_LSR = 5;
inline constexpr unsigned REG_MSR = 6;
inline constexpr unsigned REG_SCR = 7;

// Fills the three descriptors (names, tables) and their board table
// entries.
void InitUartBoardTypes(DriverState& state);

}  // namespace portdrv
