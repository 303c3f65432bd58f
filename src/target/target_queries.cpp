#include "target/target_queries.hpp"

#include <string>

#include "core/format.hpp"
#include "core/log.hpp"
#include "target/read_reply.hpp"

namespace programmer {
namespace {

// One command and its one reply. The write's result is not examined: a failed
// write shows up as a failed or wrong reply, and the link has logged it.
Result<std::uint32_t> ReadWord(const ProgrammerConnection& conn, const std::string& command, char letter,
                               bool logTraffic) {
  if (logTraffic) LogDebugf("TX: %s", command.c_str());
  (void)conn.WriteSerial(command);
  auto reply = conn.ReadSerialTo('>');
  if (!reply) {
    LogError(reply.error());
    return Fail(reply.error());
  }
  if (logTraffic) LogDebug("RX: ", *reply);  // joined, so stray NUL bytes are kept
  return ParseReadReply(*reply, letter);
}

}  // namespace

Result<std::uint32_t> ReadRegister(const ProgrammerConnection& conn, std::uint32_t address) {
  return ReadWord(conn, Format("<RU%02X>", address), 'U', false);
}

Result<std::uint32_t> ReadDspAddress(const ProgrammerConnection& conn, std::uint32_t address) {
  return ReadWord(conn, Format("<RD%04X>", address), 'D', true);
}

}  // namespace programmer
