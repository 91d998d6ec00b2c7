// The main dialog "Update Tool" (a tab host with the update page) and the
// About box.
#pragma once

#include <functional>
#include <memory>

#include "tool/end_signals.h"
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
  // SIGTERM, SIGINT or SIGHUP, on the UI thread: ends the program, after
  // the running flash transfer if there is one.
  void OnEndSignal(int signal);

  // What ends the program for a signal; the system's default action.
  std::function<void(int signal)> m_endBySignal = EndBySignal;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnSysCommand(UINT id, LPARAM lparam) override;
  void OnPaint() override;
  HICON OnQueryDragIcon() override;
  void OnDestroy() override;

 private:
  std::unique_ptr<EndSignals> m_endSignals;
};

class CAboutDlg : public CDialog {
 public:
  CAboutDlg();
};
