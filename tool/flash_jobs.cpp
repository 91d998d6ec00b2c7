// The update page's transfer side: loading image files, the flash dump, the
// two jobs and the threads that run them.
#include <QCoreApplication>
#include <cstring>
#include <optional>
#include <string>

#include "KVHardDll.h"
#include "tool/framework/ui_thread.h"
#include "tool/update_page.h"

namespace {

constexpr uint32_t DEVICE_INDEX = 0;
constexpr kvplat::DWORD JOB_POLL_MS = 5;
constexpr kvplat::DWORD GUARD_POLL_MS = 15;
constexpr kvplat::DWORD JOIN_SLICE_MS = 10;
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

void ShowFileError(const char* format, const CFileException& error) {
  CString message;
  message.Format(format, Describe(error).str().c_str());
  AfxMessageBox(message);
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

}  // namespace

BOOL CUpdatePage::LoadImageFile(CString path) {
  if (!HasImageExtension(path)) {
    AfxMessageBox("This is not a bin file!");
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
    AfxMessageBox("Cann't save file.");
    return FALSE;
  }
  CString path;
  path.Format("%s%c%s", directory->c_str(), PATH_SEPARATOR, DUMP_FILE_NAME);
  CString temporary = path + DUMP_TEMPORARY_SUFFIX;
  CFile file;
  CFileException error;
  if (!file.Open(temporary, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive, &error)) {
    ShowFileError("Cann't save file: %s", error);
    return FALSE;
  }
  bool saved = file.Write(DUMP_MAGIC, sizeof DUMP_MAGIC, &error) &&
               file.Write(m_pImageBuffer.get(), FLASH_IMAGE_SIZE, &error) &&
               file.Close(&error) && CFile::Rename(temporary, path, &error);
  if (saved) return TRUE;
  file.Close();
  CFile::Remove(temporary);
  ShowFileError("Cann't save file: %s", error);
  return FALSE;
}

void CUpdatePage::RunUpdateJob() {
  uint32_t result = dsoWriteFlash(DEVICE_INDEX, m_pImageBuffer.get());
  m_nJobState = JOB_DONE;
  m_progress.KillTimer(PROGRESS_TIMER_ID);
  AfxMessageBox(result != 0 ? "Update sucessfull! Please restart the device!"
                            : "Error! Please restart the device!");
  m_pImageBuffer.reset();
  m_bJobRunning = false;
}

void CUpdatePage::RunReadJob() {
  uint32_t result = dsoReadFlash(DEVICE_INDEX, m_pImageBuffer.get());
  if (result != 0) {
    SaveFlashDump();
    m_nJobState = JOB_DONE;
    AfxMessageBox("Read sucessfull!");
  } else {
    m_nJobState = JOB_DONE;
    AfxMessageBox("Error! Please check the device!");
  }
  m_bJobRunning = false;
}

kvplat::DWORD CUpdatePage::JobWorkerThread(void* parameter) {
  auto* page = static_cast<CUpdatePage*>(parameter);
  while (!page->m_bStopThreads) {
    int32_t state = page->m_nJobState;
    if (state == JOB_UPDATE) {
      page->RunUpdateJob();
    } else if (state == JOB_READ) {
      page->RunReadJob();
    }
    kvplat::Sleep(JOB_POLL_MS);
  }
  return 0;
}

kvplat::DWORD CUpdatePage::ButtonGuardThread(void* parameter) {
  auto* page = static_cast<CUpdatePage*>(parameter);
  while (!page->m_bStopThreads) {
    int32_t state = page->m_nJobState;
    BOOL enabled = state != JOB_UPDATE && state != JOB_READ;
    page->m_btnUpdate.EnableWindow(enabled);
    page->m_btnReadFlash.EnableWindow(enabled);
    kvplat::Sleep(GUARD_POLL_MS);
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
  m_bStopThreads = true;
  for (kvplat::HANDLE* thread : {&m_hJobThread, &m_hGuardThread}) {
    if (*thread == nullptr) continue;
    WaitForThread(*thread);
    kvplat::CloseHandle(*thread);
    *thread = nullptr;
  }
}
