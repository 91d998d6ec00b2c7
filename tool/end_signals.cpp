#include "tool/end_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

EndSignals::EndSignals(Handler handler) : handler_(std::move(handler)) {
  std::string why;
  if (!kvhost::CatchStopSignals(true, &why)) return;
  int fd = kvhost::StopDescriptor();
  fcntl(fd, F_SETFL, O_NONBLOCK);  // Drain reads what is there and returns
  notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { Drain(); });
}

EndSignals::~EndSignals() {
  if (notifier_ == nullptr) return;
  notifier_.reset();
  kvhost::ReleaseStopSignals();
}

void EndSignals::Drain() {
  unsigned char byte = 0;
  while (read(kvhost::StopDescriptor(), &byte, 1) == 1) handler_(byte);
}
