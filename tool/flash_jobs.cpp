// The update page's transfer side: loading image files, the flash dump, the
// two jobs and the threads that run them.
#include <pthread.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "KVHardDll.h"
#include "tool/framework/ui_thread.h"
#include "tool/update_page.h"

namespace {

constexpr uint32_t DEVICE_INDEX = 0;
constexpr kvplat::DWORD JOIN_SLICE_MS = 10;
// A count no thread has seen, so a thread's first wait returns at once.
constexpr uint64_t NOTHING_SEEN = UINT64_MAX;
constexpr const char* JOB_THREAD_NAME = "velkor-jobs";
constexpr const char* GUARD_THREAD_NAME = "velkor-guard";
constexpr UINT ERROR_TEXT_SIZE = 1024;
constexpr kvplat::DWORD MODULE_PATH_SIZE = 4096;

constexpr const char* IMAGE_EXTENSION = ".bin";
constexpr size_t IMAGE_EXTENSION_LENGTH = 4;
constexpr const char* DUMP_FILE_NAME = "fgdata.ufg";
constexpr const char* DUMP_TEMPORARY_SUFFIX = ".tmp";
constexpr char DUMP_MAGIC[] = {'Z', 'L', 'T', '-', 'D', 'S', 'O'};
#if defined(_WIN32)
constexpr char PATH_SEPARATOR = '\\';
#else
constexpr char PATH_SEPARATOR = '/';
#endif

char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The last four bytes of the path (all of it when shorter) against ".bin",
// without regard to case. Only ASCII letters fold, so a byte of a multibyte
// character never matches.
bool HasImageExtension(const CString& path) {
  const std::string& text = path.str();
  if (text.size() < IMAGE_EXTENSION_LENGTH) return false;
  const char* tail = text.c_str() + text.size() - IMAGE_EXTENSION_LENGTH;
  for (size_t i = 0; i < IMAGE_EXTENSION_LENGTH; ++i) {
    if (FoldCase(tail[i]) != IMAGE_EXTENSION[i]) return false;
  }
  return true;
}

CString Describe(const CFileException& error) {
  char text[ERROR_TEXT_SIZE];
  error.GetErrorMessage(text, ERROR_TEXT_SIZE);
  return CString(text);
}

CString FileErrorText(const char* format, const CFileException& error) {
  CString message;
  message.Format(format, Describe(error).str().c_str());
  return message;
}

void ShowFileError(const char* format, const CFileException& error) {
  AfxMessageBox(FileErrorText(format, error));
}

bool IsTransferState(int32_t state) { return state == JOB_UPDATE || state == JOB_READ; }

// Names the calling thread, so it can be told apart in the system's views.
void NameThread(const char* name) {
#if defined(__linux__)
  pthread_setname_np(pthread_self(), name);
#else
  (void)name;
#endif
}

// The directory of the running program file; none when it is unknown.
std::optional<std::string> ProgramDirectory() {
  char path[MODULE_PATH_SIZE];
  kvplat::DWORD length = kvplat::GetModuleFileNameA(nullptr, path, MODULE_PATH_SIZE);
  if (length == 0 || length >= MODULE_PATH_SIZE) return std::nullopt;
  std::string text(path, length);
  size_t cut = text.rfind(PATH_SEPARATOR);
  if (cut == std::string::npos) return std::nullopt;
  return text.substr(0, cut);
}

// Waits for `thread` to end; on the UI thread, calls the thread carries
// there (a job's result message) keep running meanwhile.
void WaitForThread(kvplat::HANDLE thread) {
  while (kvplat::WaitForSingleObject(thread, JOIN_SLICE_MS) == kvplat::WAIT_TIMEOUT) {
    if (IsUiThread()) QCoreApplication::processEvents();
  }
}

// Why the file at `path` cannot be an image, before it is opened: not a
// regular file (a FIFO would block the reading window, a device never ends),
// empty, or larger than the flash. Nothing when it can be, or when it cannot
// be looked at (opening it then says why).
std::optional<CString> ImageFileRefusal(const char* path) {
  struct stat info {};
  if (::stat(path, &info) != 0) return std::nullopt;
  CString reason;
  if (!S_ISREG(info.st_mode)) {
    reason.Format("%s is not a regular file.", path);
  } else if (info.st_size == 0) {
    reason.Format("%s is empty: an image holds 1 to %zu bytes.", path, FLASH_IMAGE_SIZE);
  } else if (static_cast<uint64_t>(info.st_size) > FLASH_IMAGE_SIZE) {
    reason.Format("%s is larger than the flash: an image holds 1 to %zu bytes.", path,
                  FLASH_IMAGE_SIZE);
  } else {
    return std::nullopt;
  }
  return reason;
}

}  // namespace

BOOL CUpdatePage::LoadImageFile(CString path) {
  if (!HasImageExtension(path)) {
    AfxMessageBox("This is not a bin file!");
    return FALSE;
  }
  if (std::optional<CString> refusal = ImageFileRefusal(path)) {
    AfxMessageBox(*refusal);
    return FALSE;
  }
  CFile file;
  CFileException error;
  if (!file.Open(path, CFile::modeRead | CFile::shareExclusive, &error)) {
    ShowFileError("Can not open file: %s", error);
    return FALSE;
  }
  if (!file.Seek(0, CFile::begin, &error)) {
    ShowFileError("%s", error);
    return FALSE;
  }
  if (!EnsureImageBuffer()) return FALSE;
  std::memset(m_pImageBuffer.get(), 0, FLASH_IMAGE_SIZE);
  file.Read(m_pImageBuffer.get(), FLASH_IMAGE_SIZE, &error);
  if (error.m_cause != CFileException::none) {
    ShowFileError("%s", error);
    return FALSE;
  }
  file.Close();
  return TRUE;
}

// The dump goes to a temporary file beside the old one and replaces it only
// when complete, so a failed save leaves an older dump as it was.
BOOL CUpdatePage::SaveFlashDump() {
  std::optional<std::string> directory = ProgramDirectory();
  if (!m_pImageBuffer || !directory) {
    ShowJobMessage("Cann't save file.");
    return FALSE;
  }
  CString path;
  path.Format("%s%c%s", directory->c_str(), PATH_SEPARATOR, DUMP_FILE_NAME);
  CString temporary = path + DUMP_TEMPORARY_SUFFIX;
  CFile file;
  CFileException error;
  if (!file.Open(temporary, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive, &error)) {
    ShowJobMessage(FileErrorText("Cann't save file: %s", error));
    return FALSE;
  }
  bool saved = file.Write(DUMP_MAGIC, sizeof DUMP_MAGIC, &error) &&
               file.Write(m_pImageBuffer.get(), FLASH_IMAGE_SIZE, &error) &&
               file.Close(&error) && CFile::Rename(temporary, path, &error);
  if (saved) return TRUE;
  file.Close();
  CFile::Remove(temporary);
  ShowJobMessage(FileErrorText("Cann't save file: %s", error));
  return FALSE;
}

void CUpdatePage::RunUpdateJob() {
  uint32_t result = dsoWriteFlash(DEVICE_INDEX, m_pImageBuffer.get());
  SetJobState(JOB_DONE);
  m_progress.KillTimer(PROGRESS_TIMER_ID);
  ShowJobMessage(result != 0 ? "Update sucessfull! Please restart the device!"
                             : "Error! Please restart the device!");
  m_pImageBuffer.reset();
  m_bJobRunning = false;
}

void CUpdatePage::RunReadJob() {
  uint32_t result = dsoReadFlash(DEVICE_INDEX, m_pImageBuffer.get());
  if (result != 0) {
    SaveFlashDump();
    SetJobState(JOB_DONE);
    ShowJobMessage("Read sucessfull!");
  } else {
    SetJobState(JOB_DONE);
    ShowJobMessage("Error! Please check the device!");
  }
  m_bJobRunning = false;
}

void CUpdatePage::SetJobState(JobState state) {
  {
    std::lock_guard lock(m_stateMutex);
    m_nJobState = state;
    ++m_nStateChanges;
  }
  m_stateChanged.notify_all();
}

bool CUpdatePage::IsTransferRunning() const { return IsTransferState(m_nJobState); }

bool CUpdatePage::WaitForStateChange(uint64_t* seen, int32_t* state) {
  std::unique_lock lock(m_stateMutex);
  m_stateChanged.wait(lock, [&] { return m_bStopThreads || m_nStateChanges != *seen; });
  if (m_bStopThreads) return false;
  *seen = m_nStateChanges;
  *state = m_nJobState;
  return true;
}

void CUpdatePage::ShowJobMessage(const CString& text) {
  CallOnUiThread([this, text] {
    if (m_nDeferredSignal != 0) {
      std::fprintf(stderr, "%s: %s\n", AfxGetAppName(), text.str().c_str());
      return;
    }
    AfxEndMessageBoxes(CLOSE_REFUSED_TEXT);
    AfxMessageBox(text);
  });
}

void CUpdatePage::EndIfSignalDeferred() {
  CallOnUiThread([this] {
    int signal = m_nDeferredSignal;
    if (signal != 0 && m_endForSignal) m_endForSignal(signal);
  });
}

// Runs each requested job as soon as the state asks for it; sleeps otherwise.
kvplat::DWORD CUpdatePage::JobWorkerThread(void* parameter) {
  auto* page = static_cast<CUpdatePage*>(parameter);
  NameThread(JOB_THREAD_NAME);
  uint64_t seen = NOTHING_SEEN;
  int32_t state = JOB_IDLE;
  while (page->WaitForStateChange(&seen, &state)) {
    if (state == JOB_UPDATE) {
      page->RunUpdateJob();
    } else if (state == JOB_READ) {
      page->RunReadJob();
    } else {
      continue;
    }
    page->EndIfSignalDeferred();
  }
  return 0;
}

// Matches the request buttons to the state, once per change of it.
kvplat::DWORD CUpdatePage::ButtonGuardThread(void* parameter) {
  auto* page = static_cast<CUpdatePage*>(parameter);
  NameThread(GUARD_THREAD_NAME);
  uint64_t seen = NOTHING_SEEN;
  int32_t state = JOB_IDLE;
  while (page->WaitForStateChange(&seen, &state)) {
    BOOL enabled = !IsTransferState(state);
    page->m_btnUpdate.EnableWindow(enabled);
    page->m_btnReadFlash.EnableWindow(enabled);
  }
  return 0;
}

BOOL CUpdatePage::StartThreads() {
  m_bStopThreads = false;
  m_hJobThread = kvplat::CreateThread(nullptr, 0, JobWorkerThread, this, 0, nullptr);
  m_hGuardThread = kvplat::CreateThread(nullptr, 0, ButtonGuardThread, this, 0, nullptr);
  if (m_hJobThread != nullptr && m_hGuardThread != nullptr) return TRUE;
  StopThreads();
  return FALSE;
}

void CUpdatePage::StopThreads() {
  {
    std::lock_guard lock(m_stateMutex);
    m_bStopThreads = true;
  }
  m_stateChanged.notify_all();
  for (kvplat::HANDLE* thread : {&m_hJobThread, &m_hGuardThread}) {
    if (*thread == nullptr) continue;
    WaitForThread(*thread);
    kvplat::CloseHandle(*thread);
    *thread = nullptr;
  }
}
