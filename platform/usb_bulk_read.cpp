#include "platform/usb_bulk_read.h"

#include <algorithm>
#include <vector>

namespace kvplat::usb {
namespace {

// The pieces of one read and the transfers that carry them.
struct Batch {
  uint8_t* buffer = nullptr;
  uint32_t size = 0;
  uint32_t next = 0;  // offset of the next piece not yet submitted
  std::vector<libusb_transfer*> transfers;
  // Changed by the callbacks, which run inside libusb's event handling.
  int in_flight = 0;
  int done = 0;
  int error = 0;  // the first failure
};

int ErrorOf(const libusb_transfer& transfer) {
  switch (transfer.status) {
    case LIBUSB_TRANSFER_COMPLETED:
      return transfer.actual_length == transfer.length ? 0 : LIBUSB_ERROR_IO;  // short
    case LIBUSB_TRANSFER_TIMED_OUT: return LIBUSB_ERROR_TIMEOUT;
    case LIBUSB_TRANSFER_STALL: return LIBUSB_ERROR_PIPE;
    case LIBUSB_TRANSFER_NO_DEVICE: return LIBUSB_ERROR_NO_DEVICE;
    case LIBUSB_TRANSFER_OVERFLOW: return LIBUSB_ERROR_OVERFLOW;
    default: return LIBUSB_ERROR_IO;
  }
}

void Finish(Batch& batch) {
  if (--batch.in_flight == 0) batch.done = 1;
}

// Gives `transfer` the next piece and submits it; false when none is left
// or the submission failed (then the batch has its error).
bool SubmitNext(Batch& batch, libusb_transfer* transfer) {
  if (batch.error != 0 || batch.next >= batch.size) return false;
  uint32_t length = std::min(BULK_PIECE, batch.size - batch.next);
  transfer->buffer = batch.buffer + batch.next;
  transfer->length = static_cast<int>(length);
  if (int result = libusb_submit_transfer(transfer); result != 0) {
    batch.error = result;
    return false;
  }
  batch.next += length;
  return true;
}

void CancelOthers(Batch& batch, libusb_transfer* failed) {
  for (libusb_transfer* transfer : batch.transfers) {
    if (transfer != failed) libusb_cancel_transfer(transfer);  // not in flight: ignored
  }
}

void LIBUSB_CALL OnPiece(libusb_transfer* transfer) {
  auto& batch = *static_cast<Batch*>(transfer->user_data);
  if (transfer->status == LIBUSB_TRANSFER_CANCELLED) {
    Finish(batch);
    return;
  }
  if (int error = ErrorOf(*transfer); error != 0) {
    if (batch.error == 0) batch.error = error;
    CancelOthers(batch, transfer);
    Finish(batch);
    return;
  }
  if (!SubmitNext(batch, transfer)) Finish(batch);
}

}  // namespace

int ReadInFlight(libusb_context* context, libusb_device_handle* handle, uint8_t endpoint,
                 uint8_t* buffer, uint32_t size, unsigned timeout_ms, uint32_t* moved) {
  Batch batch;
  batch.buffer = buffer;
  batch.size = size;
  uint32_t pieces = (size + BULK_PIECE - 1) / BULK_PIECE;
  int count = static_cast<int>(std::min<uint32_t>(pieces, BULK_IN_FLIGHT));
  for (int i = 0; i < count; ++i) {
    libusb_transfer* transfer = libusb_alloc_transfer(0);
    if (transfer == nullptr) break;
    libusb_fill_bulk_transfer(transfer, handle, endpoint, nullptr, 0, OnPiece, &batch, timeout_ms);
    batch.transfers.push_back(transfer);
  }
  if (batch.transfers.empty()) return LIBUSB_ERROR_NO_MEM;
  for (libusb_transfer* transfer : batch.transfers) {
    ++batch.in_flight;
    if (!SubmitNext(batch, transfer)) {
      --batch.in_flight;
      break;
    }
  }
  if (batch.in_flight == 0) batch.done = 1;
  if (batch.error != 0) CancelOthers(batch, nullptr);
  while (batch.done == 0) {
    int result = libusb_handle_events_completed(context, &batch.done);
    if (result != 0 && result != LIBUSB_ERROR_INTERRUPTED) {
      // Events cannot be had: take back what is in flight, then wait for it.
      if (batch.error == 0) batch.error = result;
      CancelOthers(batch, nullptr);
    }
  }
  for (libusb_transfer* transfer : batch.transfers) libusb_free_transfer(transfer);
  if (batch.error != 0) return batch.error;
  *moved = size;
  return 0;
}

}  // namespace kvplat::usb
