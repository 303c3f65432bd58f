#pragma once
// An application firmware scripted over the in-memory port: each command in
// the reply table is answered with its reply, every other command gets
// nothing (so the read fails with the port's read fault).

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/format.hpp"
#include "link/programmer_connection.hpp"
#include "support/memory_port.hpp"

namespace programmer::testing {

// The error a failing port read gives in these tests; the link passes it on
// unchanged.
inline const char kReadFault[] = "Input/output error";

struct ScriptedFrontend {
  MemoryPortBench bench;
  std::shared_ptr<MemoryPortState> state = bench.Add("COM7");
  std::map<std::string, std::string> replies;
  ProgrammerConnection conn;

  ScriptedFrontend() {
    state->readFault = Error{kReadFault};
    state->onWrite = [this](MemoryPortState& port, const std::string& command) {
      const auto it = replies.find(command);
      if (it != replies.end()) port.Reply(it->second);
    };
    conn.opener = bench.Opener();
    const auto connected = conn.Connect("COM7");
    EXPECT_TRUE(connected.has_value()) << (connected ? "" : connected.error().message);
  }

  void Register(std::uint32_t address, std::uint32_t value) {
    replies[Format("<RU%02X>", address)] = Format("<U%08X>", value);
  }
  void Dsp(std::uint32_t address, std::uint32_t value) {
    replies[Format("<RD%04X>", address)] = Format("<D%08X>", value);
  }
  // The three size words and the image words from DSP address 64 on.
  void DspMemory(std::uint32_t sizeMem0, std::uint32_t sizeMem1, std::uint32_t sizeProg,
                 const std::vector<std::uint32_t>& words) {
    Dsp(8, sizeMem0);
    Dsp(12, sizeMem1);
    Dsp(16, sizeProg);
    for (std::size_t n = 0; n < words.size(); ++n) Dsp(static_cast<std::uint32_t>(64 + 4 * n), words[n]);
  }

  const std::vector<std::string>& Sent() const { return state->writes; }
};

}  // namespace programmer::testing
