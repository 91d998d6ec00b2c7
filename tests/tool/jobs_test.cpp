// The update page with its worker and guard threads against a scripted
// instrument: requests, the job states, buttons, status line, result
// messages, the flash written and the dump read back.
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <csignal>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "common/protocol_codes.h"
#include "tests/support/test_device.h"
#include "tests/tool/tool_test_support.h"
#include "tool/framework/window_host.h"
#include "tool/resource.h"
#include "tool/update_tool_app.h"
#include "tool/update_tool_dlg.h"

namespace {

constexpr size_t FLASH_PIECE_SIZE = 64;
constexpr int FLASH_PIECES = 8192;
const QString CLOSE_REFUSED = "A flash transfer is running. Please wait until it has ended.";
const QString END_DEFERRED = "The tool will close when the flash transfer has ended.";
constexpr int IDLE_PERIOD_MS = 1000;
// Bounds for a second of an idle page, room for the threads' first passes;
// polling threads woke about 270 times a second and queued 130 calls.
constexpr long MOST_IDLE_WAKE_UPS = 4;
constexpr int MOST_IDLE_QUEUED_CALLS = 2;

// Holds flash write requests until opened, so a running job can be watched.
class Gate {
 public:
  void Open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// Counts the calls queued to `watched` (through the UI thread's event loop)
// while it lives.
class QueuedCallCounter : public QObject {
 public:
  explicit QueuedCallCounter(QList<QObject*> watched) : watched_(std::move(watched)) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~QueuedCallCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (event->type() == QEvent::MetaCall && watched_.contains(receiver)) ++count;
    return false;
  }

 private:
  QList<QObject*> watched_;
};

// Times the named threads of this process have gone to sleep and been woken.
long WakeUps(const QStringList& thread_names, int* threads_found) {
  long total = 0;
  *threads_found = 0;
  for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QString base = "/proc/self/task/" + task;
    if (!thread_names.contains(QString(ReadFile(base + "/comm")).trimmed())) continue;
    ++*threads_found;
    for (const QByteArray& line : ReadFile(base + "/status").split('\n')) {
      if (line.startsWith("voluntary_ctxt_switches:")) total += line.split(':')[1].trimmed().toLong();
    }
  }
  return total;
}

}  // namespace

class JobsTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<kvtest::TestDevice> device_;
  std::unique_ptr<Gate> gate_;
  std::unique_ptr<MessageBoxes> boxes_;
  std::unique_ptr<CUpdateToolDlg> dialog_;
  QTemporaryDir files_;
  QString dump_ = QDir(QCoreApplication::applicationDirPath()).filePath("fgdata.ufg");
  int ended_by_signal_ = 0;

  CUpdatePage& Page() { return dialog_->m_pageUpdate; }
  HWND Control(int id) { return GetDlgItem(Page().m_hWnd, id); }
  QString Text(int id) { return GetWindowText(Control(id)).ToQString(); }
  int State() { return Page().m_nJobState.load(); }
  void Tick() { SendMessage(Page().m_hWnd, WM_TIMER, PAGE_TIMER_ID, 0); }
  void Click(int id) { QTest::mouseClick(qobject_cast<QPushButton*>(Control(id)), Qt::LeftButton); }
  bool RequestButtonsEnabled() {
    return Control(IDC_BTN_UPDATE)->isEnabled() && Control(IDC_BTN_READ_FLASH)->isEnabled();
  }
  bool RequestButtonsDisabled() {
    return !Control(IDC_BTN_UPDATE)->isEnabled() && !Control(IDC_BTN_READ_FLASH)->isEnabled();
  }
  bool BarTimerRunning() {
    return !WindowHost::Find(Page().m_progress.m_hWnd)->timers.empty();
  }
  void TypePath(const QString& path) {
    auto* edit = qobject_cast<QLineEdit*>(Control(IDC_EDIT_FILE_PATH));
    edit->clear();
    QTest::keyClicks(edit, path);
  }
  QString WriteImage(const QByteArray& content) {
    QString path = files_.filePath("image.bin");
    return WriteFile(path, content) ? path : QString();
  }
  // Holds every flash write or read request until the gate opens.
  void GateFlashRequests() {
    Gate* gate = gate_.get();
    device_->SetHandler([gate](const kvtest::Transfer& t) -> std::optional<kvtest::Response> {
      if (t.IsVendor() && (t.Request() == kv::REQUEST_WRITE_FLASH || t.Request() == kv::REQUEST_READ_FLASH)) {
        gate->Wait();
      }
      return std::nullopt;
    });
  }
  std::vector<kvtest::Transfer> FlashRequests(uint8_t request) {
    std::vector<kvtest::Transfer> found;
    for (const kvtest::Transfer& t : device_->Transfers()) {
      if (t.IsVendor() && t.Request() == request) found.push_back(t);
    }
    return found;
  }

 private slots:
  void init() {
    QFile::remove(dump_);
    device_ = std::make_unique<kvtest::TestDevice>();
    device_->Attach(0);
    gate_ = std::make_unique<Gate>();
    boxes_ = std::make_unique<MessageBoxes>();
    dialog_ = std::make_unique<CUpdateToolDlg>();
    theApp.m_pMainWnd = dialog_.get();
    QVERIFY(dialog_->Create(IDD_UPDATETOOL_DIALOG));
    ended_by_signal_ = 0;
    dialog_->m_endBySignal = [this](int signal) { ended_by_signal_ = signal; };
  }
  void cleanup() {
    gate_->Open();
    if (dialog_->m_hWnd != nullptr) dialog_->DestroyWindow();
    dialog_.reset();
    theApp.m_pMainWnd = nullptr;
    boxes_.reset();
    device_.reset();
    QFile::remove(dump_);
  }

  void pageStartsIdleWithItsTimerAndAnEmptyBar() {
    QCOMPARE(Text(IDC_EDIT_FILE_PATH), QDir::homePath() + "/");  // the user's home folder on Linux
    QCOMPARE(Text(IDC_STATUS), QString());
    QCOMPARE(Page().m_progress.m_rcBar.Width(), 0);
    QCOMPARE(State(), int(JOB_IDLE));
    QVERIFY(!Page().m_pImageBuffer);
    QVERIFY(WindowHost::Find(Page().m_hWnd)->timers.count(PAGE_TIMER_ID) == 1);
    QVERIFY(!BarTimerRunning());
    QVERIFY(Control(IDC_BTN_UPDATE)->isVisible());
    QVERIFY(!Control(IDC_BTN_READ_FLASH)->isVisible());
    QVERIFY(!Control(IDC_STATUS)->isVisible());
  }

  void noInstrumentShowsOnlyThatAndKeepsTheStatus() {
    device_->Detach(0);
    Page().m_strStatus = "Connet";
    Page().UpdateData(FALSE);
    TypePath(files_.filePath("missing.bin"));
    Click(IDC_BTN_UPDATE);
    QCOMPARE(boxes_->Texts(), QStringList{"No device was found!"});
    QCOMPARE(boxes_->shown[0].caption, ProgramName());
    QVERIFY(boxes_->shown[0].owned_by_main_window);
    QCOMPARE(State(), int(JOB_IDLE));
    Tick();
    QCOMPARE(Text(IDC_STATUS), QString("Connet"));
  }

  void initialPathIsNotABinFile() {
    Click(IDC_BTN_UPDATE);
    QCOMPARE(boxes_->Texts(), QStringList{"This is not a bin file!"});
    QCOMPARE(State(), int(JOB_IDLE));
    QVERIFY(!BarTimerRunning());
  }

  void typedPathSurvivesTheTimerAndUpdateTakesIt() {
    TypePath("typed.bin");
    Tick();
    QCOMPARE(Text(IDC_EDIT_FILE_PATH), QString("typed.bin"));
    Click(IDC_BTN_UPDATE);
    QCOMPARE(boxes_->Texts(), QStringList{"Can not open file: typed.bin was not found."});
  }

  void browseSetsThePathOrLeavesTheTypedOne_data() {
    QTest::addColumn<bool>("confirm");
    QTest::newRow("file chosen") << true;
    QTest::newRow("cancelled") << false;
  }
  void browseSetsThePathOrLeavesTheTypedOne() {
    QFETCH(bool, confirm);
    QString chosen = WriteImage(Pattern(16, 1));
    TypePath("typed.bin");
    QString title;
    QStringList filters;
    WhenModal<QFileDialog>([&](QFileDialog* dialog) {
      title = dialog->windowTitle();
      filters = dialog->nameFilters();
      if (confirm) {
        dialog->selectFile(chosen);
        static_cast<QDialog*>(dialog)->accept();
      } else {
        dialog->reject();
      }
    });
    Click(IDC_BTN_BROWSE);
    QCOMPARE(title, QString("Open File"));
    QCOMPARE(filters, QStringList{"Bin File(*.bin)"});
    QString expected = confirm ? chosen : QString("typed.bin");
    QCOMPARE(Page().m_strFilePath.ToQString(), expected);
    Tick();
    QCOMPARE(Text(IDC_EDIT_FILE_PATH), expected);
  }

  void updateWritesTheImageWhileTheBarSweeps() {
    QByteArray image = Pattern(300000, 7);
    TypePath(WriteImage(image));
    Gate* gate = gate_.get();
    device_->SetHandler([gate](const kvtest::Transfer& t) -> std::optional<kvtest::Response> {
      if (t.IsVendor() && t.Request() == kv::REQUEST_WRITE_FLASH) gate->Wait();
      return std::nullopt;
    });
    Click(IDC_BTN_UPDATE);
    QCOMPARE(State(), int(JOB_UPDATE));
    QCOMPARE(Text(IDC_STATUS), QString("Updating"));
    QTRY_VERIFY(RequestButtonsDisabled());
    QVERIFY(Control(IDC_BTN_BROWSE)->isEnabled());
    QVERIFY(Control(IDC_EDIT_FILE_PATH)->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(Page().m_progress.m_rcBar.Width() > 0, 5000);

    // The dots cycle "...", "", ".", ".." from wherever the last job left them.
    const QStringList cycle{"Updating...", "Updating", "Updating.", "Updating.."};
    Tick();
    qsizetype first = cycle.indexOf(Text(IDC_STATUS));
    QVERIFY(first >= 0);
    for (int i = 1; i <= 4; ++i) {
      Tick();
      QCOMPARE(Text(IDC_STATUS), cycle[(first + i) % 4]);
    }

    dialog_->SendMessage(WM_CLOSE);
    QCOMPARE(boxes_->Texts(), QStringList{CLOSE_REFUSED});
    QVERIFY(dialog_->IsWindowVisible());

    bool enabled_while_open = false;
    bool buffer_held_while_open = false;
    bool update_ignored_while_open = false;
    boxes_->WhileOpen([&](QMessageBox&) {
      enabled_while_open = QTest::qWaitFor([&] { return RequestButtonsEnabled(); }, 5000);
      buffer_held_while_open = bool(Page().m_pImageBuffer);
      SendMessage(Page().m_hWnd, WM_COMMAND, IDC_BTN_UPDATE, 0);
      update_ignored_while_open = State() == JOB_DONE && boxes_->shown.size() == 2;
    });
    gate_->Open();
    QVERIFY(boxes_->WaitForCount(2));
    QCOMPARE(boxes_->shown[1].text, QString("Update sucessfull! Please restart the device!"));
    QVERIFY(enabled_while_open);
    QVERIFY(buffer_held_while_open);
    QVERIFY(update_ignored_while_open);
    QTRY_VERIFY(!Page().IsJobRunning());
    QVERIFY(!Page().m_pImageBuffer);
    QTRY_VERIFY(!BarTimerRunning());
    Tick();
    QCOMPARE(Text(IDC_STATUS), QString("Connet"));

    std::vector<kvtest::Transfer> pieces = FlashRequests(kv::REQUEST_WRITE_FLASH);
    QCOMPARE(int(pieces.size()), FLASH_PIECES);
    QByteArray written;
    for (const kvtest::Transfer& piece : pieces) {
      QCOMPARE(piece.out.size(), FLASH_PIECE_SIZE);
      written.append(reinterpret_cast<const char*>(piece.out.data()), FLASH_PIECE_SIZE);
    }
    QVERIFY(written == image + QByteArray(FLASH_IMAGE_SIZE - image.size(), '\0'));

    dialog_->SendMessage(WM_CLOSE);
    QVERIFY(!dialog_->IsWindowVisible());
  }

  void failedWriteReleasesTheBufferAndAReadTakesANewOne() {
    TypePath(WriteImage(Pattern(100, 8)));
    device_->RefuseOpensAfter(1);  // the presence check opens; the write cannot
    Click(IDC_BTN_UPDATE);
    QVERIFY(boxes_->WaitForCount(1));
    QCOMPARE(boxes_->Texts(), QStringList{"Error! Please restart the device!"});
    QTRY_VERIFY(!Page().IsJobRunning());
    QVERIFY(!Page().m_pImageBuffer);
    QCOMPARE(State(), int(JOB_DONE));
    device_->AllowOpens();

    QByteArray flash = Pattern(FLASH_IMAGE_SIZE, 9);
    auto next_piece = std::make_shared<std::atomic<int>>(0);
    device_->SetHandler([flash, next_piece](const kvtest::Transfer& t)
                            -> std::optional<kvtest::Response> {
      if (!t.IsVendor() || t.Request() != kv::REQUEST_READ_FLASH) return std::nullopt;
      int piece = (*next_piece)++;
      const char* start = flash.constData() + piece * FLASH_PIECE_SIZE;
      return kvtest::Response{true, std::vector<uint8_t>(start, start + FLASH_PIECE_SIZE)};
    });
    // The Read Flash button is hidden; its command still reaches the page.
    SendMessage(Page().m_hWnd, WM_COMMAND, IDC_BTN_READ_FLASH, 0);
    QCOMPARE(Text(IDC_STATUS), QString("Read"));
    QVERIFY(Page().m_pImageBuffer);
    QVERIFY(boxes_->WaitForCount(2));
    QCOMPARE(boxes_->shown[1].text, QString("Read sucessfull!"));
    QByteArray dump = ReadFile(dump_);
    QCOMPARE(dump.size(), qsizetype(7 + FLASH_IMAGE_SIZE));
    QCOMPARE(dump.left(7), QByteArray("ZLT-DSO"));
    QVERIFY(dump.mid(7) == flash);
    QTRY_VERIFY(!Page().IsJobRunning());
    QCOMPARE(State(), int(JOB_DONE));
    QVERIFY(QByteArray(reinterpret_cast<const char*>(Page().m_pImageBuffer.get()),
                       FLASH_IMAGE_SIZE) == flash);
  }

  void readWithoutInstrumentWritesNoDump() {
    device_->Detach(0);
    SendMessage(Page().m_hWnd, WM_COMMAND, IDC_BTN_READ_FLASH, 0);
    QVERIFY(boxes_->WaitForCount(1));
    QCOMPARE(boxes_->Texts(), QStringList{"Error! Please check the device!"});
    QTRY_VERIFY(!Page().IsJobRunning());
    QCOMPARE(State(), int(JOB_DONE));
    QVERIFY(!QFile::exists(dump_));
  }

  void resultClosesTheOpenRefusalBoxFirst() {
    TypePath(WriteImage(Pattern(1000, 3)));
    GateFlashRequests();
    Click(IDC_BTN_UPDATE);
    QTRY_VERIFY(RequestButtonsDisabled());
    bool result_shown = false;
    // The user leaves the refusal box open while the write ends.
    boxes_->WhileOpen([&](QMessageBox&) {
      gate_->Open();
      result_shown = boxes_->WaitForCount(2);
    });
    dialog_->SendMessage(WM_CLOSE);
    QVERIFY(result_shown);
    QCOMPARE(boxes_->Texts(),
             (QStringList{CLOSE_REFUSED, "Update sucessfull! Please restart the device!"}));
    QCOMPARE(boxes_->shown[1].open_beneath, QStringList());
    QVERIFY(dialog_->IsWindowVisible());
  }

  void endSignalOutsideATransferEndsAtOnce_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
  }
  void endSignalOutsideATransferEndsAtOnce() {
    QFETCH(int, signal);
    raise(signal);
    QTRY_COMPARE(ended_by_signal_, signal);
    QVERIFY(boxes_->shown.isEmpty());
  }

  void endSignalDuringATransferWaitsForItsEnd_data() {
    QTest::addColumn<bool>("write");
    QTest::addColumn<int>("signal");
    QTest::newRow("flash write, SIGTERM") << true << SIGTERM;
    QTest::newRow("flash read, SIGHUP") << false << SIGHUP;
  }
  void endSignalDuringATransferWaitsForItsEnd() {
    QFETCH(bool, write);
    QFETCH(int, signal);
    GateFlashRequests();
    if (write) {
      TypePath(WriteImage(Pattern(2000, 4)));
      Click(IDC_BTN_UPDATE);
    } else {
      SendMessage(Page().m_hWnd, WM_COMMAND, IDC_BTN_READ_FLASH, 0);
    }
    QVERIFY(Page().IsTransferRunning());
    raise(signal);
    QTRY_COMPARE(Text(IDC_LABEL_DURATION), END_DEFERRED);
    QCOMPARE(ended_by_signal_, 0);

    gate_->Open();
    QTRY_COMPARE_WITH_TIMEOUT(ended_by_signal_, signal, 120000);
    QCOMPARE(State(), int(JOB_DONE));
    QVERIFY(boxes_->shown.isEmpty());  // nobody is left to dismiss a result box
    uint8_t request = write ? kv::REQUEST_WRITE_FLASH : kv::REQUEST_READ_FLASH;
    QCOMPARE(int(FlashRequests(request).size()), FLASH_PIECES);
    if (!write) QVERIFY(QFile::exists(dump_));
  }

  void idlePageNeitherWakesItsThreadsNorQueuesCalls() {
    const QStringList threads{"velkor-jobs", "velkor-guard"};
    int found = 0;
    QTRY_COMPARE((WakeUps(threads, &found), found), 2);  // both threads have started
    QueuedCallCounter queued({Control(IDC_BTN_UPDATE), Control(IDC_BTN_READ_FLASH)});
    long before = WakeUps(threads, &found);
    QTest::qWait(IDLE_PERIOD_MS);
    long woken = WakeUps(threads, &found) - before;
    // At most the guard's first pass, which may fall into the period.
    QVERIFY2(queued.count <= MOST_IDLE_QUEUED_CALLS, qPrintable(QString::number(queued.count)));
    QVERIFY2(woken <= MOST_IDLE_WAKE_UPS, qPrintable(QString::number(woken)));
  }
};

QTEST_MAIN(JobsTest)
#include "jobs_test.moc"
