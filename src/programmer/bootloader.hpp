#pragma once
// Switching a running target from its application firmware into its bootloader.

#include "core/result.hpp"
#include "programmer/mcu_programmer_record.hpp"

namespace programmer {

// Leaves prog.Connection talking to the bootloader, or fails. A target in its
// application firmware is asked to restart into the bootloader and its port is
// opened again; the copies of the old connection keep the old, closed port.
Result<void> EnterBootloader(McuProgrammer& prog);

}  // namespace programmer
