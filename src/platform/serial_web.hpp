#pragma once
// The browser's serial port (serial_web.cpp). A port's name stays with its
// device; when the device went away (the amplifier restarting into its
// bootloader) and comes back as a new port, the returned-port rule says which
// of the ports that appeared since is it (returned_port_web.cpp).

#include <memory>
#include <string>

#include "platform/returned_port_rule.hpp"
#include "platform/serial_port.hpp"

namespace programmer {

// Opens the named port, as OpenSerialPort does; a port whose device went away
// is first found again under the rule. OpenSerialPort in the browser is this
// with no rule: a device that went away is then not found.
Result<std::unique_ptr<SerialPort>> OpenWebSerialPort(const std::string& name, const LineSettings& settings,
                                                      const ReturnedPortRule& rule);

// When the named port's device went away: waits a bounded time for a port
// that the rule accepts, asks the user to pick one when none or more than one
// fits, and puts the port found under the name; fails with "Serial port not
// found" when the rule accepts none. Does nothing while the device is there.
Result<void> FindReturnedPort(const std::string& name, const ReturnedPortRule& rule);

}  // namespace programmer
