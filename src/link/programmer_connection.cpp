#include "link/programmer_connection.hpp"
namespace programmer {
// PLACEHOLDER: replaced by the link.
std::string_view TargetModeName(TargetMode) { return ""; }
Result<void> ProgrammerConnection::Connect(const std::string&) { return Fail("not built yet"); }
Result<void> ProgrammerConnection::Disconnect() { return {}; }
Result<void> ProgrammerConnection::WriteSerial(std::string_view) const { return Fail("not built yet"); }
Result<std::string> ProgrammerConnection::ReadSerialTo(char) const { return Fail("not built yet"); }
Result<TargetMode> ProgrammerConnection::GetTargetMode() const { return Fail("not built yet"); }
Result<void> ProgrammerConnection::AutoConnect(const PortLister&) { return Fail("Autoconnect Failed"); }
}  // namespace programmer
