#include "tool/update_page.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <new>

#include "KVHardDll.h"
#include "tool/resource.h"

namespace {

constexpr uint32_t DEVICE_INDEX = 0;
// Where the file box starts: the system drive on Windows, the user's home
// folder elsewhere.
std::string InitialFilePath() {
#if defined(_WIN32)
  return "C:\\";
#else
  const char* home = std::getenv("HOME");
  return home != nullptr && *home != '\0' ? std::string(home) + "/" : "/";
#endif
}
// The status dots cycle "...", "", ".", "..", one step per page tick.
constexpr const char* STATUS_DOTS[] = {"...", "", ".", ".."};
constexpr int32_t LAST_DOT_COUNT = 3;

bool DevicePresent() { return (dsoKVDeviceConnect(DEVICE_INDEX) & 0xFFFF) != 0; }

}  // namespace

CUpdatePage::CUpdatePage() : CDialog(IDD_UPDATE_PAGE), m_strFilePath(InitialFilePath().c_str()) {}

CUpdatePage::~CUpdatePage() { StopThreads(); }

void CUpdatePage::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_PROGRESS, m_progress);
  DDX_Control(dx, IDC_BTN_UPDATE, m_btnUpdate);
  DDX_Control(dx, IDC_BTN_READ_FLASH, m_btnReadFlash);
  DDX_Control(dx, IDC_BTN_BROWSE, m_btnBrowse);
  ExchangeFilePath(dx);
  DDX_Text(dx, IDC_STATUS, m_strStatus);
}

void CUpdatePage::ExchangeFilePath(CDataExchange* dx) {
  if (!dx->m_bSaveAndValidate && m_strFilePath == m_strShownPath) return;
  DDX_Text(dx, IDC_EDIT_FILE_PATH, m_strFilePath);
  m_strShownPath = m_strFilePath;
}

BOOL CUpdatePage::OnInitDialog() {
  CDialog::OnInitDialog();
  m_pImageBuffer.reset();
  SetJobState(JOB_IDLE);
  m_strStatus.Empty();
  UpdateData(FALSE);
  m_nDotCount = 0;
  SetTimer(PAGE_TIMER_ID, PAGE_TIMER_PERIOD_MS, nullptr);
  m_progress.LayoutBar();
  if (!StartThreads()) {
    m_btnUpdate.EnableWindow(FALSE);
    m_btnReadFlash.EnableWindow(FALSE);
    AfxMessageBox("The update tool could not start its worker threads.");
  }
  return TRUE;
}

// The threads stop and are joined before the page's controls go away.
void CUpdatePage::OnDestroy() {
  StopThreads();
  KillTimer(PAGE_TIMER_ID);
  CDialog::OnDestroy();
}

BOOL CUpdatePage::OnCommand(UINT id) {
  static const CommandEntry<CUpdatePage> COMMANDS[] = {
      {IDC_BTN_UPDATE, &CUpdatePage::OnUpdate},
      {IDC_BTN_READ_FLASH, &CUpdatePage::OnReadFlash},
      {IDC_BTN_BROWSE, &CUpdatePage::OnBrowse},
  };
  return DispatchCommand(this, id, COMMANDS) || CDialog::OnCommand(id);
}

void CUpdatePage::OnBrowse() {
  UpdateData(TRUE);
  CFileDialog dialog(TRUE, ".bin", nullptr, OFN_OVERWRITEPROMPT, "Bin File(*.bin)|*.bin||",
                     AfxGetMainWnd());
  dialog.m_ofn.lpstrTitle = "Open File";
  if (dialog.DoModal() != IDOK) return;
  m_strFilePath = dialog.GetPathName();
  UpdateData(FALSE);
}

void CUpdatePage::OnUpdate() {
  // The finished job may still hold the image buffer (its message is open).
  if (m_bJobRunning) return;
  UpdateData(TRUE);
  if (!DevicePresent()) {
    SetJobState(JOB_IDLE);
    AfxMessageBox("No device was found!");
    return;
  }
  if (!LoadImageFile(m_strFilePath) || !m_pImageBuffer) return;
  m_bJobRunning = true;
  SetJobState(JOB_UPDATE);
  m_strStatus = "Updating";
  UpdateData(FALSE);
  m_progress.SetTimer(PROGRESS_TIMER_ID, PROGRESS_TIMER_PERIOD_MS, nullptr);
}

void CUpdatePage::OnReadFlash() {
  if (m_bJobRunning || !EnsureImageBuffer()) return;
  std::memset(m_pImageBuffer.get(), 0, FLASH_IMAGE_SIZE);
  m_bJobRunning = true;
  SetJobState(JOB_READ);
  m_strStatus = "Read";
  UpdateData(FALSE);
}

void CUpdatePage::OnTimer(UINT_PTR id) {
  int32_t state = m_nJobState;
  if (state == JOB_UPDATE || state == JOB_READ) {
    m_strDots = STATUS_DOTS[m_nDotCount];
    if (++m_nDotCount > LAST_DOT_COUNT) m_nDotCount = 0;
    m_strStatus = CString(state == JOB_UPDATE ? "Updating" : "Read") + m_strDots;
  } else if (state != JOB_IDLE) {
    m_strStatus = "Connet";
  }
  UpdateData(FALSE);
  CDialog::OnTimer(id);
}

BOOL CUpdatePage::EnsureImageBuffer() {
  if (m_pImageBuffer) return TRUE;
  m_pImageBuffer.reset(new (std::nothrow) uint8_t[FLASH_IMAGE_SIZE]);
  if (m_pImageBuffer) return TRUE;
  AfxReportOutOfMemory();
  return FALSE;
}

BOOL CUpdatePage::RefuseCloseDuringJob() {
  if (!m_bJobRunning) return FALSE;
  AfxMessageBox(CLOSE_REFUSED_TEXT);
  return TRUE;
}

BOOL CUpdatePage::DeferEndSignal(int signal) {
  if (!IsTransferRunning()) return FALSE;
  m_nDeferredSignal = signal;
  if (HWND notice = GetDlgItem(m_hWnd, IDC_LABEL_DURATION)) ::SetWindowText(notice, END_DEFERRED_TEXT);
  return TRUE;
}
