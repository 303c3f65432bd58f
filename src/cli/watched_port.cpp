/*
 * Wraps an opener so that the ports it opens are wrapped too, both noting trouble in one shared
 * PortWatch. A failed open adds its message there; a write, read or drain that fails as Lost sets
 * the flag. Callers still get the original results.
 */
#include "cli/watched_port.hpp"

#include <utility>

namespace programmer {

namespace {

class WatchedPort final : public SerialPort {
 public:
  WatchedPort(std::unique_ptr<SerialPort> port, std::shared_ptr<PortWatch> watch)
      : port_(std::move(port)), watch_(std::move(watch)) {}

  Result<void> Write(std::string_view bytes) override { return Seen(port_->Write(bytes)); }
  Result<std::size_t> Read(std::span<char> into, Deadline deadline) override {
    return Seen(port_->Read(into, deadline));
  }
  Result<void> Drain() override { return Seen(port_->Drain()); }
  // Goes past Seen: an error while closing leaves the lost flag as it was.
  Result<void> Close() override { return port_->Close(); }

 private:
  template <class T>
  Result<T> Seen(Result<T> result) {
    // Timeouts and plain errors don't count, and nothing here resets the flag once set.
    if (!result && result.error().kind == ErrorKind::Lost) watch_->lost = true;
    return result;
  }

  std::unique_ptr<SerialPort> port_;
  std::shared_ptr<PortWatch> watch_;
};

}  // namespace

SerialOpener WatchedOpener(SerialOpener opener, std::shared_ptr<PortWatch> watch) {
  return [opener = std::move(opener), watch = std::move(watch)](
             const std::string& name, const LineSettings& settings) -> Result<std::unique_ptr<SerialPort>> {
    Result<std::unique_ptr<SerialPort>> opened = opener(name, settings);
    if (!opened) {
      watch->openFailures.push_back(opened.error().message);
      return opened;
    }
    return std::unique_ptr<SerialPort>(std::make_unique<WatchedPort>(std::move(*opened), watch));
  };
}

}  // namespace programmer
