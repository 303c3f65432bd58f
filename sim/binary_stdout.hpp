#pragma once
// Standard output as a byte stream: Windows' text mode would turn every 0x0A
// byte into 0x0D 0x0A.

namespace sim {

// Call before the first byte goes out; flushes what is pending first.
void SetStdoutBinary();

}  // namespace sim
