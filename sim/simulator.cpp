#include "sim/simulator.h"

#include "platform/devlink.h"

namespace kvsim {

ModelConfig ModelConfigOf(const SimOptions& options) {
  ModelConfig config;
  config.signals = options.signals;
  config.seed = options.seed;
  config.full_speed = options.full_speed;
  config.serial = options.serial.empty() ? DefaultSerial(options.index) : options.serial;
  config.blank_info = options.blank_info;
  return config;
}

Simulator::Simulator(SimOptions options)
    : options_(std::move(options)),
      directory_(options_.directory.empty() ? kvplat::devlink::DeviceDirectory() : options_.directory),
      instrument_(std::make_unique<Instrument>(ModelConfigOf(options_))),
      usb_(std::make_unique<UsbFrontend>(*instrument_,
                                         UsbOptions{directory_, options_.index, options_.faults})),
      lan_(std::make_unique<LanFrontend>(
          *instrument_, LanOptions{options_.port, options_.line_rate, options_.faults, options_.seed})) {}

Simulator::~Simulator() { Stop(); }

bool Simulator::Start(std::string* why) {
  if (!options_.flash_file.empty() && !instrument_->model.flash().OpenFile(options_.flash_file, why)) {
    return false;
  }
  if (!usb_->Start(why)) return false;
  if (!lan_->Start(why)) {
    usb_->Stop();
    return false;
  }
  return true;
}

void Simulator::Stop() {
  lan_->Stop();
  usb_->Stop();
}

std::string Simulator::ReadyLine() const {
  return "kvsim: ready usb=" + usb_->link_name() + " dir=" + directory_ +
         " udp=127.0.0.1:" + std::to_string(lan_->port());
}

}  // namespace kvsim
