#include "command_script.hpp"

#include <cstdarg>
#include <cstdio>

namespace bench {
namespace {

using std::chrono::milliseconds;

constexpr std::uint32_t kAppBase = 0x2000;
constexpr std::uint32_t kSectorSize = 0x2000;
constexpr std::size_t kReadReply = 11;     // "<U........>" or "<D........>"
constexpr std::size_t kErrorFrame = 3;     // "<E>"
constexpr const char* kApplicationMode = "<!02>";
constexpr const char* kBootloaderMode = "<!FF>";

[[gnu::format(printf, 1, 2)]] std::string Text(const char* format, ...) {
  char text[32];
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

std::uint32_t WordAt(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[offset + 2]) << 16 | static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

// Bits 1 to S for an image that touches S sectors from sector 1 on.
std::uint32_t ProtectMask(std::size_t imageLength) {
  const std::size_t sectors = (imageLength + kSectorSize - 1) / kSectorSize;
  return ((1u << (sectors + 1)) - 1) & ~1u;
}

Step Query(std::string command, std::size_t replySize) { return {std::move(command), '>', replySize, {}, {}, false}; }
Step Query(std::string command, std::string reply) {
  const std::size_t size = reply.size();
  return {std::move(command), reply.back(), size, std::move(reply), {}, false};
}
Step Send(std::string command, milliseconds pause = {}) { return {std::move(command), 0, 0, {}, pause, false}; }

}  // namespace

std::vector<std::string> CommandsOf(const Script& script) {
  std::vector<std::string> commands;
  commands.reserve(script.size());
  for (const Step& step : script) commands.push_back(step.command);
  return commands;
}

Script ProgrammingScript(const std::vector<std::uint8_t>& image, bool withSearch, TargetRegisters registers) {
  Script script;
  if (withSearch) script.push_back(Query("#", kApplicationMode));
  script.push_back(Query("#", kApplicationMode));
  script.push_back(Query("<RU1B>", Text("<U%08X>", registers.productId)));
  script.push_back(Query("<RU1A>", Text("<U%08X>", registers.firmwareId)));
  script.push_back(Query("#", kApplicationMode));
  script.push_back({"<WU1,2>", 0, 0, {}, milliseconds(2000), true});
  script.push_back(Query("#", kBootloaderMode));
  script.push_back(Send("X0001FF00#", milliseconds(100)));
  script.push_back(Send("X0001E000#", milliseconds(100)));
  script.push_back(Send("X0001E100#", milliseconds(100)));
  script.push_back(Send("X0001E200#", milliseconds(100 + 200)));

  for (std::size_t row = 0; row < image.size() / 256; ++row) {
    const std::uint32_t rowAddress = kAppBase + static_cast<std::uint32_t>(row * 256);
    script.push_back(Send(Text("X%08X#", rowAddress)));
    for (std::uint32_t block = 0; block < 4; ++block) {
      const std::uint32_t first = rowAddress + block * 64;
      for (std::uint32_t word = 0; word < 16; ++word) {
        const std::uint32_t address = first + word * 4;
        script.push_back(Send(Text("W%08X,%08X#", address, WordAt(image, address - kAppBase))));
      }
      for (std::uint32_t word = 0; word < 16; ++word) {
        const std::uint32_t address = first + word * 4;
        script.push_back(Query(Text("R%08X#", address), Text("%08X\r\n", WordAt(image, address - kAppBase))));
      }
    }
  }
  script.push_back(Send(Text("L%04X#", ProtectMask(image.size()))));
  script.push_back(Send("Q7E3A91C5#"));
  return script;
}

Script DspIdentifyScript(std::uint32_t sizeMem0, std::uint32_t sizeMem1, std::uint32_t sizeProg) {
  Script script;
  script.push_back(Query("<RU1B>", kErrorFrame));
  script.push_back(Query("<RU00>", kReadReply));
  script.push_back(Query("<RD0008>", kReadReply));
  script.push_back(Query("<RD000C>", kReadReply));
  script.push_back(Query("<RD0010>", kReadReply));
  const std::uint32_t total = sizeMem0 + sizeMem1 + sizeProg;
  for (std::uint32_t offset = 0; offset < total; offset += 4) script.push_back(Query(Text("<RD%04X>", 64 + offset), kReadReply));
  return script;
}

double PauseSeconds(const Script& script) {
  milliseconds total{0};
  for (const Step& step : script) total += step.pauseAfter;
  return std::chrono::duration<double>(total).count();
}

}  // namespace bench
