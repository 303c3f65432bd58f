#pragma once
// An experimental serial port for the benchmarks only: the platform port's
// open and write, but a read that waits in poll() before it reads instead of
// trying a read first. Selected with --poll-first, it shows what the order
// of the two calls costs per exchange.

#include "platform/serial_port.hpp"

namespace bench {

programmer::Result<std::unique_ptr<programmer::SerialPort>> OpenPollFirstPort(const std::string& name,
                                                                              const programmer::LineSettings&);

}  // namespace bench
