#pragma once
// What a run has learned and how far it got, for a caller that explains the
// outcome to a person (the web page): the package's product and version, the
// amplifier's, whether the run refused before writing anything, and whether
// the amplifier may now be waiting in its bootloader. The console lines and
// the log do not depend on it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "product/product_id.hpp"

namespace programmer {

enum class RunStage {
  Started,
  PackageRead,       // the package was read and found valid
  TargetIdentified,  // the amplifier's product and firmware are known
  Writing,           // the bootloader was asked for (or already runs): the amplifier may stay in it
};

// Why a run stopped before it asked for the bootloader.
enum class Refusal {
  None,
  Package,         // the package could not be read, or is not valid for this amplifier's memory
  Product,         // the package is made for another product
  NotAnUpdate,     // the package's version is no update
  BootloaderMode,  // the amplifier answered as its bootloader
  Offline,         // the amplifier did not answer as either firmware
};

struct PackageFacts {
  ProductId product = ProductId::UndefinedProductId;
  std::uint32_t productValue = 0;  // the package's own number, also when no product is known by it
  std::string version;
};

struct TargetFacts {
  ProductId product = ProductId::UndefinedProductId;
  FirmwareVersion firmware;
  bool firmwareKnown = true;  // false: identified by its DSP memory, no version to tell
};

struct RunReport {
  RunStage stage = RunStage::Started;
  Refusal refusal = Refusal::None;
  std::optional<PackageFacts> package;
  std::optional<TargetFacts> target;
};

// Collects the report while a run goes on and tells the listener of each step.
class RunReporter {
 public:
  explicit RunReporter(std::function<void(const RunReport&)> listener = {}) : listener_(std::move(listener)) {}

  void PackageRead(PackageFacts facts) {
    report_.package = std::move(facts);
    Advance(RunStage::PackageRead);
  }
  void TargetIdentified(TargetFacts facts) {
    report_.target = std::move(facts);
    Advance(RunStage::TargetIdentified);
  }
  void Writing() { Advance(RunStage::Writing); }
  // A refusal changes no stage, so it tells nobody: the outcome carries it.
  void Refused(Refusal why) { report_.refusal = why; }

  const RunReport& Report() const { return report_; }

 private:
  void Advance(RunStage stage) {
    report_.stage = stage;
    if (listener_) listener_(report_);
  }

  std::function<void(const RunReport&)> listener_;
  RunReport report_;
};

}  // namespace programmer
