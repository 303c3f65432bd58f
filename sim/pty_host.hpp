#pragma once
// Serves a TargetModel on a pseudo-terminal, as the amplifier's USB serial
// port would appear: the program under test opens SlavePath() (or the stable
// link) like any serial port.
//
//   auto model = std::make_shared<sim::TargetModel>(config, faults);
//   auto host = sim::PtyHost::Start(model, {.linkPath = "/tmp/amp"});
//   if (!host) ...;                      // the text says why
//   (*host)->SlavePath();                // "/dev/pts/7"
//   ... run the program against it ...
//   (*host)->Stop();
//   model->Transcript();
//
// A background thread waits in poll() with a bounded timeout and answers with
// the model's replies, timed by a LinkPacer. The host keeps a slave descriptor
// of its own open, so the program may close and reopen the port (as bootloader
// entry does) without the pseudo-terminal hanging up; the terminal starts raw,
// so a client that sets nothing still sees bytes unchanged and no echo. When
// the target restarts, replies not yet read are dropped. Unplug() (or the
// model's unplug fault) closes the master: the program sees a hang-up or EIO,
// and the slave path and the link disappear; the host keeps its number
// taken until it stops. With replugAtRestart, the
// target's restart does the same and a new pseudo-terminal takes its place.

#include <atomic>
#include <condition_variable>
#include <functional>
#include "sim/expected.hpp"
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/link_pacer.hpp"
#include "sim/target_model.hpp"

namespace sim {

struct PtyHostOptions {
  LinkTiming timing;
  std::string linkPath;  // optional stable symlink to the slave; an existing symlink is replaced
};

// The device's comings and goings, for a harness that shows the
// pseudo-terminal as a USB device. Both callbacks run on the serving thread.
struct PtyHostReplug {
  // The restart into the bootloader closes the pseudo-terminal and opens a
  // new one, as a USB device re-enumerates; replugged gets its slave path.
  bool atRestart = false;
  std::function<void(const std::string& slavePath)> replugged;
  std::function<void()> unplugged;  // the device went away for good
};

class PtyHost {
 public:
  static expected<std::unique_ptr<PtyHost>, std::string> Start(std::shared_ptr<TargetModel> model,
                                                                    PtyHostOptions options = {},
                                                                    PtyHostReplug replug = {});
  ~PtyHost();
  PtyHost(const PtyHost&) = delete;
  PtyHost& operator=(const PtyHost&) = delete;

  // Copies: a replug gives the device a new path on the serving thread.
  std::string SlavePath() const {
    std::lock_guard lock(mutex_);
    return slavePath_;
  }
  // The link when there is one, else the slave path.
  std::string PortPath() const { return options_.linkPath.empty() ? SlavePath() : options_.linkPath; }

  TargetModel& Model() const { return *model_; }
  std::vector<TranscriptEntry> Transcript() const { return model_->Transcript(); }

  // The device goes away now. Idempotent.
  void Unplug();
  bool IsUnplugged() const { return unplugged_.load(); }

  // Stops serving and closes the pseudo-terminal. Idempotent.
  void Stop();

 private:
  PtyHost(std::shared_ptr<TargetModel> model, PtyHostOptions options, PtyHostReplug replug);
  expected<void, std::string> Open();
  expected<void, std::string> OpenDevice();
  expected<void, std::string> Link();
  void Serve();
  // The device goes away: the master closes, which hangs the terminal up.
  void CloseDevice();
  // Lets the terminals that went away free their numbers.
  void ReleaseNumbers();
  void RemoveLink();
  void Request(char what);

  std::shared_ptr<TargetModel> model_;
  PtyHostOptions options_;
  PtyHostReplug replug_;
  std::string slavePath_;  // written under mutex_ once serving; the serving thread reads it as it likes
  int master_ = -1;
  int slave_ = -1;      // held so the master never sees the last close
  // The held slave descriptors of terminals that went away (an unplug, a
  // replug). They keep each number taken until the host stops: the kernel
  // gives a free number to the next terminal any process opens, so a
  // program that opened the old path again would reach another process's
  // terminal instead of finding no device there.
  std::vector<int> goneSlaves_;
  int wake_[2] = {-1, -1};
  bool linked_ = false;
  std::thread thread_;
  std::atomic<bool> unplugged_{false};
  mutable std::mutex mutex_;
  std::condition_variable unpluggedChanged_;
};

}  // namespace sim
