#include "serve/scope.h"

namespace kvserve {

Scope::Scope(kv_instrument* handle) : handle_(handle) {
  info_.size = sizeof info_;
  kv_get_info(handle_, &info_);
  settings_.size = sizeof settings_;
  kv_get_settings(handle_, &settings_);
  loop_ = std::make_unique<kvlive::AcquisitionLoop>(handle_);
}

Scope::~Scope() {
  loop_.reset();
  kv_close(handle_);
}

void Scope::MessageLock::unlock() {
  hold_.reset();
  lock_.unlock();
}

void Scope::Start(MessageLock&, bool repeat) {
  loop_->SetMode(repeat ? kvlive::Mode::RUNNING : kvlive::Mode::SINGLE);
}

void Scope::Cancel(MessageLock&) { loop_->SetMode(kvlive::Mode::STOPPED); }

void Scope::Interrupt(MessageLock& lock) {
  if (!lock.hold_) lock.hold_.emplace(loop_->Acquire());
}

kvlive::Outcome Scope::WaitIdle(MessageLock& lock) {
  lock.unlock();
  kvlive::Outcome outcome = loop_->WaitIdle();
  lock.lock();
  return outcome;
}

kvlive::Outcome Scope::WaitRecord(MessageLock& lock) {
  lock.unlock();
  kvlive::Outcome outcome = loop_->WaitRecord();
  lock.lock();
  return outcome;
}

}  // namespace kvserve
