// CWifiResetPage: one button that resets the instrument's WiFi module. The
// main dialog holds one but does not register it, so it is never shown.
#pragma once

#include "tool/framework/afxwin.h"

class CWifiResetPage : public CDialog {
 public:
  CWifiResetPage();

  CButton m_btnReset;

  // Enter and Escape never end this page.
  void OnOK() override {}
  void OnCancel() override {}

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnCommand(UINT id) override;

  void OnResetWifi();
};
