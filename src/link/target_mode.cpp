#include <string>

#include "core/log.hpp"
#include "link/programmer_connection.hpp"

namespace programmer {

Result<TargetMode> ProgrammerConnection::GetTargetMode() const {
  LogDebug("GetTargetMode");
  // The write's own failure is logged by WriteSerial; the read decides.
  (void)WriteSerial("#");
  auto reply = ReadSerialTo('>');
  if (!reply) {
    LogError(reply.error());
    return Fail(reply.error());
  }
  if (*reply == "<!02>") return TargetMode::Frontend;
  if (*reply == "<!FF>") return TargetMode::Bootloader;
  return TargetMode::Offline;
}

}  // namespace programmer
