#include "link/target_mode.hpp"

#include <string>

#include "core/log.hpp"

namespace programmer {

Result<TargetMode> GetTargetMode(const ProgrammerConnection& conn) {
  LogDebug("GetTargetMode");
  // The write's own failure is logged by WriteSerial; the read decides.
  (void)conn.WriteSerial("#");
  auto reply = conn.ReadSerialTo('>');
  if (!reply) {
    LogError(reply.error());
    return Fail(reply.error());
  }
  if (*reply == "<!02>") return TargetMode::Frontend;
  if (*reply == "<!FF>") return TargetMode::Bootloader;
  return TargetMode::Offline;
}

}  // namespace programmer
