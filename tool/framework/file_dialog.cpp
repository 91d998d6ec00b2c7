/*
 * Runs a Qt file dialog from settings given in the platform's style. The constructor only stores
 * them; DoModal builds a fresh QFileDialog each time, so m_ofn can be changed up to that call, and
 * lpstrTitle must stay valid until then. The chosen path is kept for GetPathName and is not
 * touched when the user cancels.
 */
#include "tool/framework/file_dialog.h"

#include <QFileDialog>

CFileDialog::CFileDialog(BOOL open_file_dialog, const char* default_extension,
                         const char* file_name, DWORD flags, const char* filter, CWnd* parent)
    : open_(open_file_dialog),
      default_extension_(default_extension),
      file_name_(file_name),
      filter_(filter),
      parent_(parent) {
  m_ofn.Flags = flags;
}

// "Text|*.txt;*.log|All|*.*||" gives "Text (*.txt *.log)" and "All (*.*)"; the empty part after
// the last pair ends the loop.
QStringList FileDialogNameFilters(const char* filter) {
  QStringList parts = CString(filter).ToQString().split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString& name = parts[i];
    if (name.isEmpty()) break;
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    // A name that already ends with its patterns in brackets is kept as it is.
    QString bracketed = QLatin1Char('(') + patterns + QLatin1Char(')');
    filters << (name.endsWith(bracketed) ? name : name + QLatin1Char(' ') + bracketed);
  }
  return filters;
}

INT_PTR CFileDialog::DoModal() {
  QWidget* owner = parent_ != nullptr ? parent_->m_hWnd : nullptr;
  QString title = m_ofn.lpstrTitle != nullptr ? CString(m_ofn.lpstrTitle).ToQString() : QString();
  QFileDialog dialog(owner, title);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(open_ ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  dialog.setFileMode(open_ ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  // Qt asks before overwriting unless told not to, so the option is the inverse of
  // OFN_OVERWRITEPROMPT.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, (m_ofn.Flags & OFN_OVERWRITEPROMPT) == 0);
  QString extension = default_extension_.ToQString();
  // Both ".txt" and "txt" are accepted as the default extension.
  if (extension.startsWith(QLatin1Char('.'))) extension.remove(0, 1);
  dialog.setDefaultSuffix(extension);
  QStringList filters = FileDialogNameFilters(filter_);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  if (!file_name_.IsEmpty()) dialog.selectFile(file_name_.ToQString());
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return IDCANCEL;
  path_ = CString::FromQString(dialog.selectedFiles().constFirst());
  return IDOK;
}
