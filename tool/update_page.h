// CUpdatePage: the "Update FPGA" page. The user picks an image file and
// starts an update; a worker thread runs the flash transfer while a guard
// thread keeps the request buttons disabled, and the progress bar sweeps.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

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

  // Transfer operations (flash_jobs.cpp).
  BOOL LoadImageFile(CString path);
  BOOL SaveFlashDump();
  void RunUpdateJob();
  void RunReadJob();
  static kvplat::DWORD JobWorkerThread(void* page);
  static kvplat::DWORD ButtonGuardThread(void* page);

  // True while a job holds the image buffer; the tool must not close then.
  bool IsJobRunning() const { return m_bJobRunning.load(); }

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
};

// The page's own timer, which refreshes the status line.
constexpr UINT_PTR PAGE_TIMER_ID = 0;
constexpr UINT PAGE_TIMER_PERIOD_MS = 500;
