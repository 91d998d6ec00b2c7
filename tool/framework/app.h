// CWinApp: the application object. The program defines exactly one, as a
// global; AfxWinMain runs it.
#pragma once

#include <string>

#include "tool/framework/window.h"

class CWinApp {
 public:
  // `app_name` null: the application's name is the program file's name
  // without its extension.
  explicit CWinApp(const char* app_name = nullptr);
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  // False ends the program without running an event loop.
  virtual BOOL InitInstance();
  virtual int ExitInstance();

  HICON LoadIcon(UINT id) const;
  const char* GetAppName() const;

  CWnd* m_pMainWnd = nullptr;

 protected:
  // The platform's 3-D look; Qt's style always draws it, so there is
  // nothing to switch on.
  BOOL Enable3dControlsStatic() { return TRUE; }

 private:
  std::string app_name_;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
// The application's name, also when no application object exists.
const char* AfxGetAppName();
// Hosting of other components' controls; Qt needs no set-up for it.
void AfxEnableControlContainer();

// The program's main routine: makes the Qt application, runs the
// application object's InitInstance, and its event loop when that returns true.
int AfxWinMain(int argc, char** argv);
