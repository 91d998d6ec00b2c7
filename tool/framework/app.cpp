/*
 * Keeps track of the application object and runs its life cycle. A CWinApp registers itself in
 * g_app when constructed, so a global one is in place before AfxWinMain starts, and the free
 * functions reach it through that pointer. AfxWinMain creates the QApplication first, then runs
 * InitInstance, the event loop and ExitInstance, whose result is the exit code.
 */
#include "tool/framework/app.h"

#include <QApplication>

#include "platform/win32.h"
#include "tool/framework/icon.h"
#include "tool/framework/resources.h"

namespace {

constexpr kvplat::DWORD MODULE_PATH_SIZE = 4096;

CWinApp* g_app = nullptr;

// The running program's file name without directory and extension.
std::string ModuleBaseName() {
  char path[MODULE_PATH_SIZE];
  kvplat::DWORD length = kvplat::GetModuleFileNameA(nullptr, path, MODULE_PATH_SIZE);
  // A length that reaches the buffer size means the path was cut off, so it is treated like a
  // failure.
  if (length == 0 || length >= MODULE_PATH_SIZE) return "Application";
  std::string name(path, length);
  if (size_t slash = name.find_last_of("/\\"); slash != std::string::npos) name.erase(0, slash + 1);
  // The directory is already gone, so "/opt/a.b/tool.exe" gives "tool"; a leading dot is kept, so
  // ".tool" stays whole.
  if (size_t dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

}  // namespace

CWinApp::CWinApp(const char* app_name)
    : app_name_(app_name != nullptr ? app_name : ModuleBaseName()) {
  g_app = this;
}

CWinApp::~CWinApp() {
  if (g_app == this) g_app = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }
int CWinApp::ExitInstance() { return 0; }

HICON CWinApp::LoadIcon(UINT id) const { return LoadIconResource(id); }

const char* CWinApp::GetAppName() const { return app_name_.c_str(); }

CWinApp* AfxGetApp() { return g_app; }

CWnd* AfxGetMainWnd() { return g_app != nullptr ? g_app->m_pMainWnd : nullptr; }

const char* AfxGetAppName() {
  if (g_app != nullptr) return g_app->GetAppName();
  static const std::string name = ModuleBaseName();
  return name.c_str();
}

void AfxEnableControlContainer() {}

int AfxWinMain(int argc, char** argv) {
  QApplication application(argc, argv);
  if (const VersionResource* version = AfxGetResourceTable().version) {
    QApplication::setApplicationVersion(QString::fromLatin1(version->product_version));
  }
  CWinApp* app = AfxGetApp();
  if (app == nullptr) return 1;
  QApplication::setApplicationName(QString::fromLocal8Bit(app->GetAppName()));
  if (!app->InitInstance()) return app->ExitInstance();
  QApplication::exec();
  return app->ExitInstance();
}
