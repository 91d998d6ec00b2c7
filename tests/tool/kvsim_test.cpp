// Velkor against kvsim: an update rewrites the simulated instrument's flash
// with the image file, and Read Flash dumps it beside the program.
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "tests/tool/tool_test_support.h"
#include "tool/resource.h"
#include "tool/update_tool_app.h"
#include "tool/update_tool_dlg.h"

class KvsimTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir devices_;
  QTemporaryDir files_;
  // Built from files_, which therefore has to be declared above it.
  QString flash_ = files_.filePath("flash.bin");
  QString dump_ = QDir(QCoreApplication::applicationDirPath()).filePath("fgdata.ufg");
  QProcess simulator_;
  std::unique_ptr<MessageBoxes> boxes_;
  std::unique_ptr<CUpdateToolDlg> dialog_;

  CUpdatePage& Page() { return dialog_->m_pageUpdate; }

  // kvsim on a private device directory and a free UDP port, its flash
  // kept in flash_ with `content`.
  bool StartSimulator(const QByteArray& content) {
    // The flash file is filled before the start, so the simulator begins with known contents.
    if (!WriteFile(flash_, content)) return false;
    simulator_.start(KVSIM_PROGRAM, {"--dir", devices_.path(), "--port", "0", "--flash", flash_});
    if (!simulator_.waitForStarted(10000)) return false;
    // Output is read until the ready line shows up. Silence for ten seconds, or an exit of the
    // simulator, ends the loop and reports failure.
    while (simulator_.waitForReadyRead(10000)) {
      if (simulator_.readAllStandardOutput().contains("kvsim: ready")) return true;
    }
    return false;
  }

  void StartTool() {
    dialog_ = std::make_unique<CUpdateToolDlg>();
    theApp.m_pMainWnd = dialog_.get();
    QVERIFY(dialog_->Create(IDD_UPDATETOOL_DIALOG));
  }

 private slots:
  // The tool looks for instruments in the same directory that the simulator gets with --dir. The
  // variable is set once, before a test creates a dialog.
  void initTestCase() { qputenv("KV_DEVICE_DIR", devices_.path().toLocal8Bit()); }
  void init() {
    QFile::remove(dump_);
    boxes_ = std::make_unique<MessageBoxes>();
  }
  void cleanup() {
    // The dialog may be missing here if the simulator failed to start. It is taken down before the
    // simulator, so the tool does not lose its instrument while still running.
    if (dialog_ && dialog_->m_hWnd != nullptr) dialog_->DestroyWindow();
    dialog_.reset();
    theApp.m_pMainWnd = nullptr;
    boxes_.reset();
    simulator_.terminate();
    simulator_.waitForFinished(10000);
    QFile::remove(dump_);
  }

  void updateRewritesTheFlashWithTheFile() {
    // The flash starts as 0xFF throughout, so zeros behind the image can only come from the
    // update: 400000 bytes of image and then 124288 of padding.
    QVERIFY(StartSimulator(QByteArray(FLASH_IMAGE_SIZE, '\xFF')));
    StartTool();
    QByteArray image = Pattern(400000, 11);
    QString path = files_.filePath("fpga.bin");
    QVERIFY(WriteFile(path, image));
    auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(Page().m_hWnd, IDC_EDIT_FILE_PATH));
    edit->clear();
    QTest::keyClicks(edit, path);
    QTest::mouseClick(qobject_cast<QPushButton*>(GetDlgItem(Page().m_hWnd, IDC_BTN_UPDATE)),
                      Qt::LeftButton);
    QVERIFY(boxes_->WaitForCount(1));
    QCOMPARE(boxes_->Texts(), QStringList{"Update sucessfull! Please restart the device!"});
    QTRY_VERIFY(!Page().IsJobRunning());
    // The flash file is compared only after the simulator has exited, when it can no longer
    // change.
    simulator_.terminate();
    QVERIFY(simulator_.waitForFinished(10000));
    QVERIFY(ReadFile(flash_) == image + QByteArray(FLASH_IMAGE_SIZE - image.size(), '\0'));
  }

  void readFlashDumpsTheFlash() {
    QByteArray flash = Pattern(FLASH_IMAGE_SIZE, 12);
    QVERIFY(StartSimulator(flash));
    StartTool();
    SendMessage(Page().m_hWnd, WM_COMMAND, IDC_BTN_READ_FLASH, 0);
    QVERIFY(boxes_->WaitForCount(1));
    QCOMPARE(boxes_->Texts(), QStringList{"Read sucessfull!"});
    QByteArray dump = ReadFile(dump_);
    // The 7-byte mark plus 524288 bytes of flash.
    QCOMPARE(dump.size(), qsizetype(524295));
    QVERIFY(dump.startsWith("ZLT-DSO"));
    QVERIFY(dump.mid(7) == flash);
  }
};

QTEST_MAIN(KvsimTest)
#include "kvsim_test.moc"
