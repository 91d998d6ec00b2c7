// The main dialog "Update Tool" (a tab host with the update page) and the
// About box.
#pragma once

#include "tool/framework/afxwin.h"
#include "tool/page_tab_ctrl.h"
#include "tool/update_page.h"
#include "tool/wifi_reset_page.h"

class CUpdateToolDlg : public CDialog {
 public:
  explicit CUpdateToolDlg(CWnd* parent = nullptr);

  CPageTabCtrl m_tabPages;
  CWifiResetPage m_pageWifi;  // constructed, never registered or created
  CUpdatePage m_pageUpdate;
  HICON m_hIcon;

  // Refused, with a message, while a flash job runs.
  void OnCancel() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnSysCommand(UINT id, LPARAM lparam) override;
  void OnPaint() override;
  HICON OnQueryDragIcon() override;
};

class CAboutDlg : public CDialog {
 public:
  CAboutDlg();
};
