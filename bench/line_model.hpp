#pragma once
// The least time a script can take over the real link: every byte takes 10
// bits at 115200 baud on its line, commands cross the line to the target one
// after another, a reply crosses back after its command has arrived and
// reaches the host at the next 1 ms USB frame boundary, and the host answers
// instantly. Pauses count as they are. The time ends with the last write.

#include "command_script.hpp"

namespace bench {

struct LineModel {
  double totalSeconds = 0;
  double pauseSeconds = 0;
  double inboundBytes = 0;
  double outboundBytes = 0;
  double exchanges = 0;  // commands with a reply
};

LineModel ModelLineTime(const Script& script);

}  // namespace bench
