// CUpdatePage: the "Update FPGA" page. The user picks an image file and
// starts an update; a worker thread runs the flash transfer while a guard
// thread keeps the request buttons disabled, and the progress bar sweeps.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/win32.h"
#include "tool/flash_progress_bar.h"
#include "tool/framework/afxwin.h"

// Bytes of the image buffer, of every image taken from a file, of every
// flash transfer and of the data part of the dump file.
constexpr size_t FLASH_IMAGE_SIZE = 524288;

// The handshake between the page and its two threads.
enum JobState : int32_t {
  JOB_DONE = 0,    // the last job has ended
  JOB_UPDATE = 1,  // a flash write is requested or running
  JOB_READ = 2,    // a flash read is requested or running
  JOB_IDLE = 3,    // nothing ran yet, or the last Update found no instrument
};

class CUpdatePage : public CDialog {
 public:
  CUpdatePage();
  ~CUpdatePage() override;

  CFlashProgressBar m_progress;
  CButton m_btnUpdate;
  CButton m_btnReadFlash;
  CButton m_btnBrowse;
  CString m_strFilePath;
  CString m_strStatus;
  std::atomic<int32_t> m_nJobState{JOB_IDLE};
  std::unique_ptr<uint8_t[]> m_pImageBuffer;
  int32_t m_nDotCount = 0;
  CString m_strDots;
  // The path last exchanged with the edit: the page timer rewrites the edit
  // only when the stored path has changed since, so typed text stays.
  CString m_strShownPath;
  // True from a job request until the job is finished with the image
  // buffer (its result message dismissed, an update's buffer released).
  std::atomic<bool> m_bJobRunning{false};
  std::atomic<bool> m_bStopThreads{false};
  kvplat::HANDLE m_hJobThread = nullptr;
  kvplat::HANDLE m_hGuardThread = nullptr;
  // Wakes the two threads when the job state changes or they are to stop;
  // m_nStateChanges counts the stores, so a thread knows what it has seen.
  std::mutex m_stateMutex;
  std::condition_variable m_stateChanged;
  uint64_t m_nStateChanges = 0;
  // An end signal that arrived during a transfer (0: none), and what ends
  // the program for it once the transfer is over (set by the main dialog).
  std::atomic<int> m_nDeferredSignal{0};
  std::function<void(int signal)> m_endForSignal;

  // Transfer operations (flash_jobs.cpp).
  // Reads the image at `path` into the image buffer, zero-filled past a
  // short image. FALSE, with a message box and the buffer as it was, for a
  // name without ".bin", anything but a regular file, an empty file, a file
  // larger than FLASH_IMAGE_SIZE, or one that cannot be opened or read.
  BOOL LoadImageFile(CString path);
  BOOL SaveFlashDump();
  void RunUpdateJob();
  void RunReadJob();
  static kvplat::DWORD JobWorkerThread(void* page);
  static kvplat::DWORD ButtonGuardThread(void* page);

  // Stores a job state and wakes the threads waiting for a change.
  void SetJobState(JobState state);

  // True while a job holds the image buffer; the tool must not close then.
  bool IsJobRunning() const { return m_bJobRunning.load(); }
  // True while a flash write or read is requested or its library call runs.
  bool IsTransferRunning() const;
  // During a job: shows that closing is refused and returns TRUE. The box
  // is closed when the job's result is shown.
  BOOL RefuseCloseDuringJob();
  // An end signal (UI thread): during a transfer it is kept, the page says
  // that the tool ends after the transfer, and m_endForSignal runs once the
  // transfer is over, instead of the job's messages. FALSE when no transfer
  // runs: the caller ends the program now.
  BOOL DeferEndSignal(int signal);

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnDestroy() override;
  BOOL OnCommand(UINT id) override;
  void OnTimer(UINT_PTR id) override;

  void OnUpdate();
  void OnReadFlash();
  void OnBrowse();

 private:
  void ExchangeFilePath(CDataExchange* dx);
  BOOL EnsureImageBuffer();
  BOOL StartThreads();
  void StopThreads();
  // Waits until the state differs from the one counted in *seen, or the
  // threads are to stop (false). On true, *state is the state now.
  bool WaitForStateChange(uint64_t* seen, int32_t* state);
  // A job's message (worker thread): shown on the UI thread after closing a
  // refusal box, or written to the error stream when an end is deferred.
  void ShowJobMessage(const CString& text);
  // After a job (worker thread): ends the program for a deferred signal.
  void EndIfSignalDeferred();
};

// Shown when the tool is asked to close during a job.
constexpr const char* CLOSE_REFUSED_TEXT =
    "A flash transfer is running. Please wait until it has ended.";
// Shown when an end signal arrives during a transfer.
constexpr const char* END_DEFERRED_TEXT =
    "The tool will close when the flash transfer has ended.";

// The page's own timer, which refreshes the status line.
constexpr UINT_PTR PAGE_TIMER_ID = 0;
constexpr UINT PAGE_TIMER_PERIOD_MS = 500;
