// The window-framework layer: dialog units, templates and the dialog
// manager's keys, data exchange, calls from worker threads, files, the
// file-dialog filter, message boxes and drawing.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cstring>
#include <thread>

#include "tests/tool/tool_test_support.h"
#include "tool/framework/afxwin.h"
#include "tool/framework/dialog_window.h"
#include "tool/framework/tab_control_widget.h"
#include "tool/framework/window_host.h"
#include "tool/resource.h"

namespace {

// A dialog whose window is made from the About box template.
class TestDialog : public CDialog {
 public:
  TestDialog() : CDialog(IDD_ABOUTBOX) {}
  CString m_text;
  int init_count = 0;

 protected:
  BOOL OnInitDialog() override {
    ++init_count;
    return CDialog::OnInitDialog();
  }
};

// A page made from the update page's template with its path edit bound.
class TextPage : public CDialog {
 public:
  TextPage() : CDialog(IDD_UPDATE_PAGE) {}
  CString m_strPath;

 protected:
  void DoDataExchange(CDataExchange* dx) override { DDX_Text(dx, IDC_EDIT_FILE_PATH, m_strPath); }
};

QRgb Pixel(const CBitmap& bitmap, int x, int y) { return bitmap.image().pixel(x, y); }

constexpr QRgb BLACK = 0xFF000000;
constexpr QRgb WHITE = 0xFFFFFFFF;
constexpr QRgb RED = 0xFFFF0000;

}  // namespace

class FrameworkTest : public QObject {
  Q_OBJECT

 private slots:
  void dialogUnitsUseTheFontBaseUnits_data() {
    QTest::addColumn<int>("units");
    QTest::addColumn<int>("horizontal");
    QTest::addColumn<int>("vertical");
    // Base units 6 x 13: a unit is 6/4 pixels across and 13/8 down, rounded.
    QTest::newRow("zero") << 0 << 0 << 0;
    QTest::newRow("one") << 1 << 2 << 2;
    QTest::newRow("seven rounds half up") << 7 << 11 << 11;
    QTest::newRow("main dialog width") << 389 << 584 << 632;
  }
  void dialogUnitsUseTheFontBaseUnits() {
    QFETCH(int, units);
    QFETCH(int, horizontal);
    QFETCH(int, vertical);
    QRect pixels = DialogUnitsToPixels(BaseUnits{6, 13}, units, units, units, units);
    QCOMPARE(pixels, QRect(horizontal, vertical, horizontal, vertical));
  }

  void templateMakesControlsWithIdsStylesAndVisibility() {
    const DialogTemplate* page = FindDialogTemplate(IDD_UPDATE_PAGE);
    QVERIFY(page != nullptr);
    QWidget parent;
    HWND window = BuildDialogWindow(*page, &parent);
    QCOMPARE(window->parentWidget(), &parent);
    QVERIFY(qobject_cast<QLineEdit*>(GetDlgItem(window, IDC_EDIT_FILE_PATH)) != nullptr);
    QCOMPARE(GetWindowText(GetDlgItem(window, IDC_BTN_UPDATE)), CString("Update"));
    parent.show();
    window->show();
    QVERIFY(GetDlgItem(window, IDC_BTN_UPDATE)->isVisible());
    QVERIFY(!GetDlgItem(window, IDC_BTN_READ_FLASH)->isVisible());
    QVERIFY(!GetDlgItem(window, IDC_STATUS)->isVisible());
    BaseUnits units = DialogBaseUnits(DialogFont(*page));
    QCOMPARE(GetDlgItem(window, IDC_PROGRESS)->geometry(),
             DialogUnitsToPixels(units, 56, 59, 254, 13));
  }

  void modalDialogEndsByItsKeysAndButtons_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("result");
    QTest::newRow("escape cancels") << int(Qt::Key_Escape) << IDCANCEL;
    QTest::newRow("enter presses the default button") << int(Qt::Key_Return) << IDOK;
    QTest::newRow("a click on OK") << 0 << IDOK;
  }
  void modalDialogEndsByItsKeysAndButtons() {
    QFETCH(int, key);
    QFETCH(int, result);
    TestDialog dialog;
    WhenModal<QDialog>([key](QDialog* window) {
      if (key != 0) {
        QTest::keyClick(window, static_cast<Qt::Key>(key));
      } else {
        QTest::mouseClick(qobject_cast<QPushButton*>(GetDlgItem(window, IDOK)), Qt::LeftButton);
      }
    });
    QCOMPARE(dialog.DoModal(), INT_PTR(result));
    QCOMPARE(dialog.init_count, 1);
    QVERIFY(dialog.m_hWnd == nullptr);
  }

  void dataExchangeCopiesBothWaysAndLeavesEqualTextAlone() {
    TextPage page;
    QVERIFY(page.Create(IDD_UPDATE_PAGE, nullptr));
    auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(page.m_hWnd, IDC_EDIT_FILE_PATH));
    edit->setText("typed.bin");
    edit->setCursorPosition(2);
    QVERIFY(page.UpdateData(TRUE));
    QCOMPARE(page.m_strPath, CString("typed.bin"));
    page.UpdateData(FALSE);
    QCOMPARE(edit->cursorPosition(), 2);  // same text: the control was not rewritten
    page.m_strPath = "other.bin";
    page.UpdateData(FALSE);
    QCOMPARE(edit->text(), QString("other.bin"));
    page.DestroyWindow();
  }

  void workerCallsReachTheUiThread() {
    QWidget window;
    std::thread worker([&] { EnableWindow(&window, FALSE); });
    worker.join();
    QVERIFY(window.isEnabled());  // queued, not yet run
    QTRY_VERIFY(!window.isEnabled());

    QVERIFY(SetTimer(&window, 7, 60000, nullptr) != 0);
    std::thread killer([&] { KillTimer(&window, 7); });
    killer.join();
    QCOMPARE(WindowHost::Find(&window)->timers.count(7), size_t(1));
    QTRY_COMPARE(WindowHost::Find(&window)->timers.count(7), size_t(0));
  }

  void messageBoxFromWorkerBlocksItUntilDismissed() {
    MessageBoxes boxes;
    std::atomic<int> result{-1};
    bool blocked_while_open = false;
    boxes.WhileOpen([&](QMessageBox&) {
      QTest::qWait(50);
      blocked_while_open = result.load() == -1;
    });
    std::thread worker([&] { result = AfxMessageBox("From the worker"); });
    QVERIFY(boxes.WaitForCount(1));
    QTRY_COMPARE(result.load(), IDOK);
    worker.join();
    QVERIFY(blocked_while_open);
    QCOMPARE(boxes.shown[0].text, QString("From the worker"));
    QCOMPARE(boxes.shown[0].caption, ProgramName());
    QCOMPARE(boxes.shown[0].icon, QMessageBox::Warning);
  }

  void messageBoxIconFollowsItsType_data() {
    QTest::addColumn<uint>("type");
    QTest::addColumn<int>("icon");
    QTest::newRow("no icon given: warning") << MB_OK << int(QMessageBox::Warning);
    QTest::newRow("hand") << (MB_OK | MB_ICONHAND) << int(QMessageBox::Critical);
    QTest::newRow("asterisk") << (MB_OK | MB_ICONASTERISK) << int(QMessageBox::Information);
  }
  void messageBoxIconFollowsItsType() {
    QFETCH(uint, type);
    QFETCH(int, icon);
    MessageBoxes boxes;
    QCOMPARE(AfxMessageBox("text", type), IDOK);
    QCOMPARE(int(boxes.shown.value(0).icon), icon);
  }

  void fileDialogFilters_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("name with its pattern") << "Bin File(*.bin)|*.bin||"
                                           << QStringList{"Bin File(*.bin)"};
    QTest::newRow("two patterns") << "Logs|*.txt;*.log||" << QStringList{"Logs (*.txt *.log)"};
    QTest::newRow("two entries") << "A|*.a|B|*.b||" << QStringList{"A (*.a)", "B (*.b)"};
    QTest::newRow("empty") << "" << QStringList{};
  }
  void fileDialogFilters() {
    QFETCH(QString, filter);
    QFETCH(QStringList, expected);
    QCOMPARE(FileDialogNameFilters(filter.toUtf8().constData()), expected);
  }

  void fileErrorsNameTheFileAndTheirCause() {
    QTemporaryDir dir;
    CFile file;
    CFileException error;
    QByteArray missing = dir.filePath("missing.bin").toLocal8Bit();
    QVERIFY(!file.Open(missing, CFile::modeRead, &error));
    QCOMPARE(error.m_cause, int(CFileException::fileNotFound));
    char text[1024];
    QVERIFY(error.GetErrorMessage(text, sizeof text));
    QCOMPARE(QString(text), QString(missing) + " was not found.");

    CFile full;
    QVERIFY(full.Open("/dev/full", CFile::modeWrite, &error));
    char byte = 0;
    QVERIFY(!full.Write(&byte, 1, &error));
    QCOMPARE(error.m_cause, int(CFileException::diskFull));
  }

  void exclusiveOpenKeepsOtherExclusiveOpenersOut() {
    QTemporaryDir dir;
    QByteArray path = dir.filePath("image.bin").toLocal8Bit();
    CFile first;
    CFile second;
    CFileException error;
    QVERIFY(first.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive, &error));
    QVERIFY(!second.Open(path, CFile::modeRead | CFile::shareExclusive, &error));
    QCOMPARE(error.m_cause, int(CFileException::sharingViolation));
    first.Close();
    QVERIFY(second.Open(path, CFile::modeRead | CFile::shareExclusive, &error));
  }

  void errorTextIsCutWithoutSplittingACharacter() {
    CFileException error;
    std::string name;
    for (int i = 0; i < 600; ++i) name += "\xC3\xA9";  // 1200 bytes of 'é'
    error.Set(ENOENT, name.c_str());
    char text[1024];
    QVERIFY(error.GetErrorMessage(text, sizeof text));
    size_t length = std::strlen(text);
    QVERIFY(length <= 1023);
    QVERIFY(length >= 1022);
    QVERIFY(QString::fromUtf8(text).toUtf8() == QByteArray(text));  // valid UTF-8 throughout
  }

  void rectangleFillsWithTheBrushAndOutlinesWithThePen() {
    CDC memory;
    memory.CreateCompatibleDC(nullptr);
    CBitmap bitmap;
    QVERIFY(bitmap.CreateCompatibleBitmap(&memory, 20, 10));
    memory.SelectObject(&bitmap);
    QCOMPARE(Pixel(bitmap, 0, 0), BLACK);  // a new bitmap starts black
    CRect all{0, 0, 20, 10};
    memory.FillSolidRect(&all, RGB(255, 255, 255));
    CBrush red(RGB(255, 0, 0));
    memory.SelectObject(&red);
    CRect wide{2, 2, 8, 8};
    CRect thin{10, 2, 11, 8};
    CRect empty{14, 2, 14, 8};
    QVERIFY(memory.Rectangle(&wide));
    QVERIFY(memory.Rectangle(&thin));
    QVERIFY(memory.Rectangle(&empty));
    memory.DeleteDC();
    QCOMPARE(Pixel(bitmap, 2, 4), BLACK);   // outline
    QCOMPARE(Pixel(bitmap, 4, 4), RED);     // interior
    QCOMPARE(Pixel(bitmap, 7, 4), BLACK);   // right outline at right - 1
    QCOMPARE(Pixel(bitmap, 8, 4), WHITE);   // right itself is outside
    QCOMPARE(Pixel(bitmap, 10, 4), BLACK);  // one pixel wide: outline only
    QCOMPARE(Pixel(bitmap, 14, 4), WHITE);  // empty: nothing drawn
  }

  void tabMessagesSelectQuietlyAndReportItems() {
    QWidget parent;
    auto* tabs = new TabControlWidget(&parent);
    tabs->resize(300, 200);
    tabs->InsertItem(0, "One");
    tabs->InsertItem(1, "Two");
    int changes = 0;
    QObject::connect(tabs->tabs(), &QTabBar::currentChanged, [&] { ++changes; });
    QCOMPARE(SendMessage(tabs, TCM_SETCURSEL, 1, 0), LRESULT(0));
    QCOMPARE(SendMessage(tabs, TCM_GETCURFOCUS, 0, 0), LRESULT(1));
    QCOMPARE(changes, 0);
    QCOMPARE(SendMessage(tabs, TCM_SETCURSEL, 5, 0), LRESULT(-1));
    CRect item;
    QCOMPARE(SendMessage(tabs, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&item)), LRESULT(1));
    QRect expected = tabs->tabs()->tabRect(1).translated(tabs->tabs()->pos());
    QCOMPARE(item, (CRect{expected.left(), expected.top(), expected.right() + 1,
                          expected.bottom() + 1}));
  }
};

QTEST_MAIN(FrameworkTest)
#include "framework_test.moc"
