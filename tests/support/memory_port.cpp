#include "support/memory_port.hpp"

#include <algorithm>
#include <cstring>

namespace programmer::testing {

std::string MemoryPortState::Written() const {
  std::string all;
  for (const auto& w : writes) all += w;
  return all;
}

MemoryPort::MemoryPort(std::shared_ptr<MemoryPortState> state) : state_(std::move(state)) {
  ++state_->openPorts;
  state_->closed = false;
}

MemoryPort::~MemoryPort() { (void)Close(); }

Result<void> MemoryPort::Write(std::string_view bytes) {
  if (closed_) return Fail("port is closed");
  std::string text(bytes);
  if (state_->writeFault) {
    if (auto fault = state_->writeFault(text)) return Fail(*fault);
  }
  state_->writes.push_back(text);
  if (state_->onWrite) state_->onWrite(*state_, text);
  return {};
}

Result<std::size_t> MemoryPort::Read(std::span<char> into, Deadline) {
  ++state_->readCount;
  if (closed_) return Fail("port is closed");
  while (!state_->input.empty() && state_->input.front().empty()) state_->input.pop_front();
  if (state_->input.empty()) {
    if (state_->readFault) return Fail(*state_->readFault);
    return Fail("timeout", ErrorKind::Timeout);
  }
  std::string& chunk = state_->input.front();
  const std::size_t n = std::min(chunk.size(), into.size());
  std::memcpy(into.data(), chunk.data(), n);
  chunk.erase(0, n);
  if (chunk.empty()) state_->input.pop_front();
  return n;
}

Result<void> MemoryPort::Drain() {
  if (closed_) return Fail("port is closed");
  state_->drains.push_back(state_->writes.size());
  if (state_->drainFault) return Fail(*state_->drainFault);
  return {};
}

Result<void> MemoryPort::Close() {
  if (closed_) return {};
  closed_ = true;
  ++state_->closeCount;
  state_->closed = --state_->openPorts == 0;
  return {};
}

std::shared_ptr<MemoryPortState> MemoryPortBench::Add(const std::string& name) {
  auto state = std::make_shared<MemoryPortState>();
  ports[name] = state;
  return state;
}

SerialOpener MemoryPortBench::Opener() {
  return [this](const std::string& name, const LineSettings&) -> Result<std::unique_ptr<SerialPort>> {
    if (std::find(busy.begin(), busy.end(), name) != busy.end()) return Fail("Serial port busy");
    const auto it = ports.find(name);
    if (it == ports.end()) return Fail("Serial port not found");
    opened.push_back(name);
    return std::unique_ptr<SerialPort>(std::make_unique<MemoryPort>(it->second));
  };
}

}  // namespace programmer::testing
