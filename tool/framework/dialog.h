// CDialog: a dialog window made from a dialog template, run modally
// (DoModal) or created modeless (Create), with data exchange between its
// controls and the object's fields.
#pragma once

#include "tool/framework/window.h"

class CDataExchange {
 public:
  CDataExchange(CWnd* dialog, BOOL save_and_validate)
      : m_bSaveAndValidate(save_and_validate), m_pDlgWnd(dialog) {}

  BOOL m_bSaveAndValidate;  // true: controls into fields; false: fields into controls
  CWnd* m_pDlgWnd;
};

// Binds `control` to the dialog's control `id` the first time it runs.
void DDX_Control(CDataExchange* dx, int id, CWnd& control);
// Copies the text of control `id` into `value`, or `value` into the control
// (only when the texts differ, so an unchanged control is left alone).
void DDX_Text(CDataExchange* dx, int id, CString& value);

class CDialog : public CWnd {
 public:
  explicit CDialog(UINT template_id, CWnd* parent = nullptr);
  ~CDialog() override;

  // Runs the dialog until EndDialog; returns its result, -1 when the
  // template is missing or the dialog already has a window.
  virtual INT_PTR DoModal();
  // Creates the dialog modeless as a window of `parent` (a child of it for
  // a child template).
  BOOL Create(UINT template_id, CWnd* parent = nullptr);
  // Ends a modal dialog with `result`; hides a modeless one.
  void EndDialog(int result);
  BOOL UpdateData(BOOL save_and_validate = TRUE);

  virtual BOOL OnInitDialog();  // fields into controls
  virtual void OnOK();          // controls into fields, end with IDOK
  virtual void OnCancel();      // end with IDCANCEL

 protected:
  virtual void DoDataExchange(CDataExchange* dx);
  void OnClose() override;             // the close box cancels
  BOOL OnCommand(UINT id) override;    // IDOK and IDCANCEL

 private:
  HWND BuildWindow(UINT template_id, HWND parent);

  UINT template_id_;
  CWnd* parent_;
  bool modal_ = false;
  bool ended_ = false;
  int result_ = 0;
};
