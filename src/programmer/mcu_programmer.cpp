#include "programmer/mcu_programmer.hpp"
namespace programmer {
// PLACEHOLDER: replaced by the programming run.
Result<void> EnterBootloader(McuProgrammer&) { return Fail("not built yet"); }
Result<void> Program(McuProgrammer, bool) { return Fail("not built yet"); }
}  // namespace programmer
