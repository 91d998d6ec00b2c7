#include "tool/wifi_reset_page.h"

#include "KVHardDll.h"
#include "tool/resource.h"

namespace {

constexpr uint32_t DEVICE_INDEX = 0;

}  // namespace

CWifiResetPage::CWifiResetPage() : CDialog(IDD_WIFI_RESET_PAGE) {}

void CWifiResetPage::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_BTN_RESET_WIFI, m_btnReset);
}

BOOL CWifiResetPage::OnCommand(UINT id) {
  static const CommandEntry<CWifiResetPage> COMMANDS[] = {
      {IDC_BTN_RESET_WIFI, &CWifiResetPage::OnResetWifi},
  };
  return DispatchCommand(this, id, COMMANDS) || CDialog::OnCommand(id);
}

// The reset takes about 90 seconds; the call returns at once and the page's
// text tells the user to wait.
void CWifiResetPage::OnResetWifi() {
  if ((dsoKVDeviceConnect(DEVICE_INDEX) & 0xFFFF) == 0) {
    AfxMessageBox("No device was found!");
    return;
  }
  dsoResetWIFI(DEVICE_INDEX);
}
