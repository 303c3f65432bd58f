#include "link/returned_port.hpp"

#include <vector>

#include "link/target_usb_id.hpp"

namespace programmer {

ReturnStep ChooseReturnedPort(std::span<const PortInfo> candidates, ReturnSearch search) {
  std::vector<std::size_t> fitting;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (ShowsTargetUsbIdentity(candidates[i])) fitting.push_back(i);
  }
  if (fitting.size() == 1) return ReturnStep{ReturnStep::Kind::Open, fitting.front()};
  if (search == ReturnSearch::Picked) return ReturnStep{ReturnStep::Kind::NotFound};
  // Two ports that both look like the target: only the user can tell them apart.
  if (fitting.size() > 1) return ReturnStep{ReturnStep::Kind::Ask};
  return ReturnStep{search == ReturnSearch::Waiting ? ReturnStep::Kind::Wait : ReturnStep::Kind::Ask};
}

}  // namespace programmer
