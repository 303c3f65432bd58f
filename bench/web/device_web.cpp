// The simulated amplifier as a WebAssembly module for the web benchmark: the
// page's core talks to it through an in-page serial port, and it answers
// every command at once.

#include <emscripten.h>

#include <memory>
#include <string>

#include "sim/device_config.hpp"
#include "sim/products.hpp"
#include "sim/target_model.hpp"

namespace {

std::unique_ptr<sim::TargetModel> model;
std::string reply;

}  // namespace

extern "C" {

// A fresh device of the product, in its application firmware: 1, or 0 for an unknown product.
EMSCRIPTEN_KEEPALIVE int device_start(const char* product) {
  const auto found = sim::FindProduct(product);
  if (!found) return 0;
  const auto config = sim::ConfigFor(*found, sim::IdentifyPath::Register);
  if (!config) return 0;
  model = std::make_unique<sim::TargetModel>(*config);
  return 1;
}

// Takes bytes from the host; returns the reply bytes, their count in *size.
EMSCRIPTEN_KEEPALIVE const char* device_feed(const char* bytes, int size, int* replySize) {
  reply = model->Receive(std::string_view(bytes, static_cast<std::size_t>(size)));
  *replySize = static_cast<int>(reply.size());
  return reply.data();
}

// 1 once a finish command with the right guard came.
EMSCRIPTEN_KEEPALIVE int device_finished() { return model->State().finished ? 1 : 0; }

}  // extern "C"
