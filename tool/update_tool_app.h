// CUpdateToolApp: Velkor's application object, which runs the main dialog.
#pragma once

#include "tool/framework/afxwin.h"

class CUpdateToolApp : public CWinApp {
 public:
  CUpdateToolApp() = default;
  BOOL InitInstance() override;
};

extern CUpdateToolApp theApp;
