/*
 * Runs dialogs from templates: BuildWindow makes and binds the window, OnInitDialog fills the
 * controls through DoDataExchange, and OnOK or OnCancel finish through EndDialog. DoModal blocks
 * in the Qt dialog's own loop and destroys the window afterwards, while Create returns at once and
 * leaves the window in place.
 */
#include "tool/framework/dialog.h"

#include "tool/framework/app.h"
#include "tool/framework/dialog_window.h"
#include "tool/framework/resources.h"

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  // The exchange runs again on each UpdateData, so a control bound earlier is left as it is.
  if (control.m_hWnd != nullptr) return;
  control.SubclassWindow(GetDlgItem(dx->m_pDlgWnd->m_hWnd, id));
}

void DDX_Text(CDataExchange* dx, int id, CString& value) {
  HWND item = GetDlgItem(dx->m_pDlgWnd->m_hWnd, id);
  if (item == nullptr) return;
  if (dx->m_bSaveAndValidate) {
    value = GetWindowText(item);
  } else if (GetWindowText(item) != value) {
    SetWindowText(item, value);
  }
}

CDialog::CDialog(UINT template_id, CWnd* parent) : template_id_(template_id), parent_(parent) {}

CDialog::~CDialog() = default;

HWND CDialog::BuildWindow(UINT template_id, HWND parent) {
  const DialogTemplate* dialog = FindDialogTemplate(template_id);
  if (dialog == nullptr || m_hWnd != nullptr) return nullptr;
  HWND window = BuildDialogWindow(*dialog, parent);
  SubclassWindow(window);
  owns_window_ = true;
  ended_ = false;
  return window;
}

INT_PTR CDialog::DoModal() {
  // A dialog without a parent is owned by the main window, as the platform does.
  CWnd* owner = parent_ != nullptr ? parent_ : AfxGetMainWnd();
  // A dialog that is itself the main window gets no parent, since it cannot own itself.
  HWND parent = owner != nullptr && owner != this ? owner->m_hWnd : nullptr;
  HWND window = BuildWindow(template_id_, parent);
  if (window == nullptr) return -1;
  auto* dialog = dynamic_cast<DialogWindow*>(window);
  modal_ = dialog != nullptr;
  if (modal_) {
    OnInitDialog();
    // OnInitDialog may already have called EndDialog; the loop is then skipped and the result
    // given there is returned.
    if (!ended_ && m_hWnd != nullptr) result_ = dialog->exec();
  } else {
    result_ = -1;  // a child template cannot run on its own
  }
  modal_ = false;
  DestroyWindow();
  return result_;
}

BOOL CDialog::Create(UINT template_id, CWnd* parent) {
  template_id_ = template_id;
  parent_ = parent;
  HWND window = BuildWindow(template_id, parent != nullptr ? parent->m_hWnd : nullptr);
  if (window == nullptr) return FALSE;
  modal_ = false;
  OnInitDialog();
  const DialogTemplate* dialog = FindDialogTemplate(template_id);
  // OnInitDialog may have ended the dialog or lost its window, so both are checked before showing
  // it.
  if (m_hWnd != nullptr && !ended_ && (dialog->style & WS_VISIBLE)) m_hWnd->show();
  return TRUE;
}

void CDialog::EndDialog(int result) {
  result_ = result;
  ended_ = true;
  if (m_hWnd == nullptr) return;
  // done() makes exec() return in DoModal. A modeless window is only hidden and stays bound, so
  // BuildWindow refuses to make another for this object.
  if (auto* dialog = dynamic_cast<DialogWindow*>(m_hWnd); modal_ && dialog != nullptr) {
    dialog->done(result);
  } else {
    m_hWnd->hide();
  }
}

BOOL CDialog::UpdateData(BOOL save_and_validate) {
  if (m_hWnd == nullptr) return FALSE;
  CDataExchange dx(this, save_and_validate);
  DoDataExchange(&dx);
  return TRUE;
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::DoDataExchange(CDataExchange*) {}

// Closing takes the same route as the Cancel command, so an OnCancel override covers both.
void CDialog::OnClose() { SendMessage(WM_COMMAND, IDCANCEL, 0); }

BOOL CDialog::OnCommand(UINT id) {
  if (id == IDOK) {
    OnOK();
    return TRUE;
  }
  if (id == IDCANCEL) {
    OnCancel();
    return TRUE;
  }
  return FALSE;
}
