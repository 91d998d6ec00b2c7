#include "tool/update_tool_dlg.h"

#include "tool/resource.h"

namespace {

constexpr UINT SYSTEM_COMMAND_MASK = 0xFFF0;

}  // namespace

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUTBOX) {}

CUpdateToolDlg::CUpdateToolDlg(CWnd* parent)
    : CDialog(IDD_UPDATETOOL_DIALOG, parent), m_hIcon(AfxGetApp()->LoadIcon(IDR_MAINFRAME)) {}

void CUpdateToolDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_TAB_PAGES, m_tabPages);
}

BOOL CUpdateToolDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  if (CMenu* system_menu = GetSystemMenu(FALSE)) {
    CString about;
    about.LoadString(IDS_ABOUTBOX);
    if (!about.IsEmpty()) {
      system_menu->AppendMenu(MF_SEPARATOR);
      system_menu->AppendMenu(MF_STRING, IDM_ABOUTBOX, about);
    }
  }
  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);
  m_tabPages.AddPage("Update FPGA", &m_pageUpdate, IDD_UPDATE_PAGE);
  m_tabPages.SelectPage(0);
  m_tabPages.CreatePages();
  m_pageUpdate.m_endForSignal = [this](int signal) { m_endBySignal(signal); };
  m_endSignals = std::make_unique<EndSignals>([this](int signal) { OnEndSignal(signal); });
  return TRUE;
}

// Closing now would cut a flash transfer off; the job has to end first.
void CUpdateToolDlg::OnCancel() {
  if (m_pageUpdate.RefuseCloseDuringJob()) return;
  CDialog::OnCancel();
}

// Outside a transfer the program ends at once; during one, once it is over.
void CUpdateToolDlg::OnEndSignal(int signal) {
  if (!m_pageUpdate.DeferEndSignal(signal)) m_endBySignal(signal);
}

void CUpdateToolDlg::OnDestroy() {
  m_endSignals.reset();
  CDialog::OnDestroy();
}

void CUpdateToolDlg::OnSysCommand(UINT id, LPARAM lparam) {
  if ((id & SYSTEM_COMMAND_MASK) == IDM_ABOUTBOX) {
    CAboutDlg about;
    about.DoModal();
  } else {
    CDialog::OnSysCommand(id, lparam);
  }
}

// Minimised, the window shows its icon centred in the client area.
void CUpdateToolDlg::OnPaint() {
  if (!IsIconic()) {
    CDialog::OnPaint();
    return;
  }
  CPaintDC dc(this);
  SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(static_cast<HDC>(&dc)), 0);
  int icon_width = GetSystemMetrics(SM_CXICON);
  int icon_height = GetSystemMetrics(SM_CYICON);
  CRect client;
  GetClientRect(&client);
  int x = (client.Width() - icon_width + 1) / 2;
  int y = (client.Height() - icon_height + 1) / 2;
  dc.DrawIcon(x, y, m_hIcon);
}

HICON CUpdateToolDlg::OnQueryDragIcon() { return m_hIcon; }
