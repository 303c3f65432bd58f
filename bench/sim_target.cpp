#include "sim_target.hpp"

#include <algorithm>
#include <thread>

#include "measure.hpp"

namespace bench {

std::expected<SimTarget, std::string> SimTarget::Start(const sim::DeviceConfig& device, sim::LinkTiming timing) {
  SimTarget target;
  target.model_ = std::make_shared<sim::TargetModel>(device);
  auto host = sim::PtyHost::Start(target.model_, {timing, {}});
  if (!host) return std::unexpected(host.error());
  target.host_ = std::move(*host);
  return target;
}

std::string SimTarget::CheckCommands(const Script& script) const {
  const std::vector<std::string> expected = CommandsOf(script);
  // The last commands get no reply, so the run may end before they are taken.
  const auto deadline = Clock::now() + std::chrono::seconds(2);
  while (model_->State().commandCount < expected.size() && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const std::vector<std::string> taken = model_->Commands();
  const auto [mismatch, unused] = std::mismatch(taken.begin(), taken.end(), expected.begin(), expected.end());
  if (mismatch == taken.end() && taken.size() == expected.size()) return {};
  const std::size_t at = static_cast<std::size_t>(mismatch - taken.begin());
  return "command " + std::to_string(at + 1) + " of " + std::to_string(expected.size()) + ": target took \"" +
         (at < taken.size() ? taken[at] : "(nothing)") + "\", expected \"" +
         (at < expected.size() ? expected[at] : "(nothing)") + "\"";
}

std::string SimTarget::CheckProgrammed(const std::vector<std::uint8_t>& image) const {
  const sim::TargetState state = model_->State();
  if (!state.errors.empty()) return "target recorded an error: " + state.errors.front();
  if (!state.finished) return "the finish command did not come";
  const std::vector<std::uint8_t> flash = model_->Flash();
  if (flash.size() < sim::kAppBaseAddress + image.size() ||
      !std::equal(image.begin(), image.end(), flash.begin() + sim::kAppBaseAddress)) {
    return "the flash does not hold the image";
  }
  return {};
}

}  // namespace bench
