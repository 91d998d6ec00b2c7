#include "tool/update_tool_app.h"

#include "tool/update_tool_dlg.h"

CUpdateToolApp theApp;

// Runs the main dialog and returns false, so the program ends with it.
BOOL CUpdateToolApp::InitInstance() {
  AfxEnableControlContainer();
  Enable3dControlsStatic();
  CUpdateToolDlg dialog;
  m_pMainWnd = &dialog;
  dialog.DoModal();
  m_pMainWnd = nullptr;
  return FALSE;
}
