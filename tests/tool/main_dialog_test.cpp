// The main dialog, its tab host and system menu, the About box, the
// application object and the WiFi reset page.
#include <QLabel>
#include <QTabBar>
#include <QTest>
#include <memory>

#include "tests/support/test_device.h"
#include "tests/tool/tool_test_support.h"
#include "tool/framework/tab_control_widget.h"
#include "tool/resource.h"
#include "tool/update_tool_app.h"
#include "tool/update_tool_dlg.h"

namespace {

// The main dialog's template hosting two WiFi pages, to watch page switching.
class TwoPageHost : public CDialog {
 public:
  // It borrows the main dialog's template because that already has a tab control, and uses the
  // WiFi page twice since any two pages will do.
  TwoPageHost() : CDialog(IDD_UPDATETOOL_DIALOG) {}
  CPageTabCtrl m_tabs;
  CWifiResetPage m_first;
  CWifiResetPage m_second;

 protected:
  void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, IDC_TAB_PAGES, m_tabs); }
  BOOL OnInitDialog() override {
    // The base call comes first because it runs the data exchange that ties m_tabs to its control.
    // CreatePages needs that window.
    CDialog::OnInitDialog();
    m_tabs.AddPage("First", &m_first, IDD_WIFI_RESET_PAGE);
    m_tabs.AddPage("Second", &m_second, IDD_WIFI_RESET_PAGE);
    m_tabs.CreatePages();
    return TRUE;
  }
};

QTabBar* TabRow(HWND tab_control) {
  // The cast is unchecked, so the handle must belong to a tab control.
  return static_cast<TabControlWidget*>(tab_control)->tabs();
}

void ClickTab(HWND tab_control, int index) {
  QTabBar* row = TabRow(tab_control);
  // The click goes to the middle of the tab in the row's own coordinates, so the switch takes the
  // same path as a user's click.
  QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, row->tabRect(index).center());
}

}  // namespace

class MainDialogTest : public QObject {
  Q_OBJECT

 private:
  // Keeps device calls off any instrument of the machine.
  std::unique_ptr<kvtest::TestDevice> device_;

 private slots:
  void init() { device_ = std::make_unique<kvtest::TestDevice>(); }
  void cleanup() { device_.reset(); }

  void tabTableHoldsSixteenPages() {
    CPageTabCtrl tabs;
    // One page more than the table holds. The extra one must be refused, leaving the count at
    // MAX_PAGES and the last slot, MAX_PAGES - 1, as it was.
    CWifiResetPage pages[MAX_PAGES + 1];
    for (int i = 0; i < MAX_PAGES; ++i) QVERIFY(tabs.AddPage("page", &pages[i], IDD_WIFI_RESET_PAGE));
    QVERIFY(!tabs.AddPage("one too many", &pages[MAX_PAGES], IDD_WIFI_RESET_PAGE));
    QCOMPARE(tabs.m_nPageCount, MAX_PAGES);
    QCOMPARE(tabs.m_pPages[MAX_PAGES - 1], &pages[MAX_PAGES - 1]);
  }

  void selectPageRejectsIndexesOutsideTheTable() {
    CPageTabCtrl tabs;
    CWifiResetPage first;
    CWifiResetPage second;
    tabs.AddPage("First", &first, IDD_WIFI_RESET_PAGE);
    tabs.AddPage("Second", &second, IDD_WIFI_RESET_PAGE);
    // SelectPage returns the index that was current before the call, or -1 when it refuses. With
    // two pages, 2 is the first index past the end, and a refusal leaves the current page alone.
    QCOMPARE(tabs.SelectPage(0), 0);  // before CreatePages: no window, nothing sent
    QCOMPARE(tabs.SelectPage(2), -1);
    QCOMPARE(tabs.SelectPage(-1), -1);
    QCOMPARE(tabs.m_nCurrentPage, 0);
  }

  void pagesAreLaidOutAndSwitchedByTheirTabs() {
    TwoPageHost host;
    QVERIFY(host.Create(IDD_UPDATETOOL_DIALOG));
    HWND tabs = host.m_tabs.m_hWnd;
    QVERIFY(host.m_first.IsWindowVisible());
    QVERIFY(!host.m_second.IsWindowVisible());
    CRect item;
    host.m_tabs.GetItemRect(0, &item);
    // The page starts one pixel below the tabs and leaves two pixels free at the right and the
    // bottom. For example, a tab with left 2 and bottom 22 in a 300 x 200 control gives a page at
    // (2, 23), 296 wide and 175 high.
    QCOMPARE(host.m_first.m_hWnd->geometry(),
             QRect(item.left, item.bottom + 1, tabs->width() - item.left - 2,
                   tabs->height() - item.bottom - 3));
    // Hidden pages are laid out too, so switching only has to show one page and hide the other.
    QCOMPARE(host.m_second.m_hWnd->geometry(), host.m_first.m_hWnd->geometry());

    ClickTab(tabs, 1);
    QCOMPARE(host.m_tabs.m_nCurrentPage, 1);
    QVERIFY(host.m_second.IsWindowVisible());
    QVERIFY(!host.m_first.IsWindowVisible());

    // The result is 1, the page being left. Selecting from code must also move the tab row, which
    // no click has touched here.
    QCOMPARE(host.m_tabs.SelectPage(0), 1);
    QVERIFY(host.m_first.IsWindowVisible());
    QVERIFY(!host.m_second.IsWindowVisible());
    QCOMPARE(TabRow(tabs)->currentIndex(), 0);
    host.DestroyWindow();
  }

  void mainDialogShowsTheUpdatePageAlone() {
    CUpdateToolDlg dialog;
    QVERIFY(dialog.Create(IDD_UPDATETOOL_DIALOG));
    QCOMPARE(dialog.m_hWnd->windowTitle(), QString("Update Tool"));
    QTabBar* row = TabRow(dialog.m_tabPages.m_hWnd);
    QCOMPARE(row->count(), 1);
    QCOMPARE(row->tabText(0), QString("Update FPGA"));
    QVERIFY(dialog.m_pageUpdate.IsWindowVisible());
    // The WiFi page is a member of the dialog but is not among its tabs, so it never gets a
    // window.
    QVERIFY(dialog.m_pageWifi.m_hWnd == nullptr);
    QVERIFY(dialog.m_hIcon != nullptr);
    QVERIFY(!dialog.m_hWnd->windowIcon().isNull());
    QCOMPARE(dialog.SendMessage(WM_QUERYDRAGICON), reinterpret_cast<LRESULT>(dialog.m_hIcon));

    ClickTab(dialog.m_tabPages.m_hWnd, 0);  // the only tab: nothing changes
    QCOMPARE(dialog.m_tabPages.m_nCurrentPage, 0);
    QVERIFY(dialog.m_pageUpdate.IsWindowVisible());
    dialog.DestroyWindow();
  }

  void systemMenuCarriesTheAboutItem() {
    CUpdateToolDlg dialog;
    QVERIFY(dialog.Create(IDD_UPDATETOOL_DIALOG));
    CMenu* menu = dialog.GetSystemMenu(FALSE);
    QVERIFY(menu != nullptr);
    int count = menu->GetMenuItemCount();
    // A separator has the ID 0. The two added entries are found from the end, whatever the
    // standard items before them.
    QCOMPARE(menu->GetMenuItemID(count - 2), 0u);  // separator
    QCOMPARE(menu->GetMenuItemID(count - 1), IDM_ABOUTBOX);
    QCOMPARE(menu->GetMenuString(count - 1), CString("&About Velkor..."));

    QString title;
    QStringList texts;
    // Prepared before the command because the About box is modal. Its texts are copied while it is
    // open, since its labels may be gone once SendMessage returns.
    WhenModal<QDialog>([&](QDialog* about) {
      title = about->windowTitle();
      for (QLabel* label : about->findChildren<QLabel*>()) texts << label->text();
      QTest::keyClick(about, Qt::Key_Return);
    });
    dialog.SendMessage(WM_SYSCOMMAND, IDM_ABOUTBOX);
    QCOMPARE(title, QString("About Velkor"));
    QVERIFY(texts.contains("Velkor Version 1.0"));

    dialog.SendMessage(WM_SYSCOMMAND, SC_CLOSE);  // other commands keep their meaning
    QVERIFY(!dialog.IsWindowVisible());
    dialog.DestroyWindow();
  }

  void applicationRunsTheDialogModallyAndEnds() {
    QString title;
    // InitInstance does not return until the main dialog closes, so the Escape key has to come
    // from this callback.
    WhenModal<QDialog>([&](QDialog* main) {
      title = main->windowTitle();
      QTest::keyClick(main, Qt::Key_Escape);
    });
    // FALSE tells the framework to end the program and not to enter a message loop, as the dialog
    // has already run.
    QCOMPARE(theApp.InitInstance(), FALSE);
    QCOMPARE(title, QString("Update Tool"));
    // Once the dialog has ended, the application must not keep a pointer to it.
    QVERIFY(theApp.m_pMainWnd == nullptr);
  }

  void resetWifiNeedsAnInstrument() {
    MessageBoxes boxes;
    CWifiResetPage page;
    QVERIFY(page.Create(IDD_WIFI_RESET_PAGE, nullptr));
    // init() creates the test device without attaching an instrument, so this first command finds
    // none.
    page.SendMessage(WM_COMMAND, IDC_BTN_RESET_WIFI);
    QCOMPARE(boxes.Texts(), QStringList{"No device was found!"});

    device_->Attach(0);
    page.SendMessage(WM_COMMAND, IDC_BTN_RESET_WIFI);
    // Still just the first message: with an instrument attached the reset shows no box. The log is
    // searched and not compared whole, so other device calls may surround the write.
    QCOMPARE(boxes.shown.size(), 1);
    std::vector<std::string> log = device_->Log();
    QVERIFY(std::find(log.begin(), log.end(), "write: 2A 00") != log.end());
    page.DestroyWindow();
  }

  void wifiPageIgnoresOkAndCancel() {
    CWifiResetPage page;
    QVERIFY(page.Create(IDD_WIFI_RESET_PAGE, nullptr));
    page.ShowWindow(SW_SHOW);
    // Enter and Escape arrive as these commands. A plain dialog would close on them, which would
    // leave an empty tab here.
    page.SendMessage(WM_COMMAND, IDOK);
    page.SendMessage(WM_COMMAND, IDCANCEL);
    QVERIFY(page.IsWindowVisible());
    page.DestroyWindow();
  }
};

QTEST_MAIN(MainDialogTest)
#include "main_dialog_test.moc"
