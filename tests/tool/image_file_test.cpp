// Image files and the flash dump: the name test, loading into the image
// buffer, and saving "fgdata.ufg" beside the program.
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "tests/tool/tool_test_support.h"
#include "tool/update_page.h"

namespace {

QByteArray Buffer(const CUpdatePage& page) {
  return QByteArray(reinterpret_cast<const char*>(page.m_pImageBuffer.get()), FLASH_IMAGE_SIZE);
}

QByteArray Local(const QString& path) { return path.toLocal8Bit(); }

}  // namespace

class ImageFileTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  QString dump_ = QDir(QCoreApplication::applicationDirPath()).filePath("fgdata.ufg");
  QString temporary_ = dump_ + ".tmp";

  void RemoveDumps() {
    QFile::remove(dump_);
    QFile::remove(temporary_);
    QDir(temporary_).removeRecursively();
  }

 private slots:
  void init() { RemoveDumps(); }
  void cleanup() { RemoveDumps(); }

  void nameTest_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("the page's initial path") << QDir::homePath() + "/" << false;
    QTest::newRow("shorter than the extension") << "bin" << false;
    QTest::newRow(".bin.txt") << "image.bin.txt" << false;
    QTest::newRow(".ufg") << "fgdata.ufg" << false;
    QTest::newRow("upper case .BIN") << "IMAGE.BIN" << true;
    QTest::newRow("mixed case .Bin") << "image.Bin" << true;
  }
  void nameTest() {
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    QString path = QDir::isAbsolutePath(name) || name == "bin" ? name : dir_.filePath(name);
    if (path != name) QVERIFY(WriteFile(path, Pattern(64, 1)));
    MessageBoxes boxes;
    CUpdatePage page;
    QCOMPARE(bool(page.LoadImageFile(Local(path).constData())), accepted);
    QCOMPARE(boxes.Texts(), accepted ? QStringList{} : QStringList{"This is not a bin file!"});
    QCOMPARE(bool(page.m_pImageBuffer), accepted);
    if (!accepted) {
      QCOMPARE(boxes.shown[0].caption, ProgramName());
      QCOMPARE(boxes.shown[0].icon, QMessageBox::Warning);
    }
  }

  void shortImageIsZeroFilled_data() {
    QTest::addColumn<int>("size");
    QTest::newRow("one byte") << 1;
    QTest::newRow("100 bytes") << 100;
    QTest::newRow("exactly one image") << int(FLASH_IMAGE_SIZE);
  }
  void shortImageIsZeroFilled() {
    QFETCH(int, size);
    QString path = dir_.filePath("image.bin");
    QByteArray content = Pattern(size, 2);
    QVERIFY(WriteFile(path, content));
    MessageBoxes boxes;
    CUpdatePage page;
    QVERIFY(page.LoadImageFile(Local(path).constData()));
    QByteArray expected = content;
    expected.append(QByteArray(FLASH_IMAGE_SIZE - expected.size(), '\0'));
    QCOMPARE(Buffer(page), expected);
    QVERIFY(boxes.shown.isEmpty());
  }

  // Refused before anything is read, so nothing of them reaches the flash;
  // a FIFO would block the window for good if it were opened.
  void filesThatCannotBeAnImageAreRefused_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << "empty" << "%1 is empty: an image holds 1 to 524288 bytes.";
    QTest::newRow("one byte over")
        << "over" << "%1 is larger than the flash: an image holds 1 to 524288 bytes.";
    QTest::newRow("FIFO") << "fifo" << "%1 is not a regular file.";
  }
  void filesThatCannotBeAnImageAreRefused() {
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QString path = dir_.filePath(kind + ".bin");
    if (kind == "empty") QVERIFY(WriteFile(path, {}));
    if (kind == "over") QVERIFY(WriteFile(path, Pattern(int(FLASH_IMAGE_SIZE) + 1, 7)));
    if (kind == "fifo") QCOMPARE(mkfifo(Local(path).constData(), 0600), 0);
    MessageBoxes boxes;
    CUpdatePage page;
    QVERIFY(!page.LoadImageFile(Local(path).constData()));
    QCOMPARE(boxes.Texts(), QStringList{message.arg(path)});
    QVERIFY(!page.m_pImageBuffer);
  }

  void secondLoadReusesAndClearsTheBuffer() {
    QString big = dir_.filePath("big.bin");
    QString small = dir_.filePath("small.bin");
    QVERIFY(WriteFile(big, Pattern(int(FLASH_IMAGE_SIZE), 3)));
    QVERIFY(WriteFile(small, Pattern(100, 4)));
    MessageBoxes boxes;
    CUpdatePage page;
    QVERIFY(page.LoadImageFile(Local(big).constData()));
    const uint8_t* buffer = page.m_pImageBuffer.get();
    QVERIFY(page.LoadImageFile(Local(small).constData()));
    QCOMPARE(page.m_pImageBuffer.get(), buffer);
    QCOMPARE(Buffer(page).mid(100), QByteArray(FLASH_IMAGE_SIZE - 100, '\0'));
  }

  void unreadableFilesAreReported_data() {
    QTest::addColumn<bool>("directory");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << false << "Can not open file: %1 was not found.";
    QTest::newRow("a directory is no image") << true << "%1 is not a regular file.";
  }
  void unreadableFilesAreReported() {
    QFETCH(bool, directory);
    QFETCH(QString, message);
    QString path = dir_.filePath("unreadable.bin");
    if (directory) QVERIFY(QDir().mkdir(path));
    MessageBoxes boxes;
    CUpdatePage page;
    QVERIFY(!page.LoadImageFile(Local(path).constData()));
    QCOMPARE(boxes.Texts(), QStringList{message.arg(path)});
  }

  void dumpIsMagicAndImageAndReplacesAnOlderOne() {
    MessageBoxes boxes;
    CUpdatePage page;
    page.m_pImageBuffer.reset(new uint8_t[FLASH_IMAGE_SIZE]);
    for (QByteArray content : {Pattern(FLASH_IMAGE_SIZE, 5), Pattern(FLASH_IMAGE_SIZE, 6)}) {
      std::memcpy(page.m_pImageBuffer.get(), content.constData(), FLASH_IMAGE_SIZE);
      QVERIFY(page.SaveFlashDump());
      QByteArray dump = ReadFile(dump_);
      QCOMPARE(dump.size(), qsizetype(524295));
      QCOMPARE(dump.left(7), QByteArray("ZLT-DSO"));
      QVERIFY(dump.mid(7) == content);
    }
    QVERIFY(!QFile::exists(temporary_));
    QVERIFY(boxes.shown.isEmpty());
  }

  void saveWithoutBufferFails() {
    MessageBoxes boxes;
    CUpdatePage page;
    QVERIFY(!page.SaveFlashDump());
    QCOMPARE(boxes.Texts(), QStringList{"Cann't save file."});
    QVERIFY(!QFile::exists(dump_));
  }

  // The temporary file cannot be made (a directory has its name), or
  // writing it fails (it leads to a full device): the older dump stays.
  void failedSaveKeepsTheOlderDump_data() {
    QTest::addColumn<bool>("write_fails");
    QTest::addColumn<QString>("message");
    QTest::newRow("cannot create") << false << "Cann't save file: Access to %1 was denied.";
    QTest::newRow("write error")
        << true << "Cann't save file: There was not enough space on the disk for %1.";
  }
  void failedSaveKeepsTheOlderDump() {
    QFETCH(bool, write_fails);
    QFETCH(QString, message);
    QByteArray older = "ZLT-DSO older dump";
    QVERIFY(WriteFile(dump_, older));
    if (write_fails) {
      QVERIFY(QFile::link("/dev/full", temporary_));
    } else {
      QVERIFY(QDir().mkdir(temporary_));
    }
    MessageBoxes boxes;
    CUpdatePage page;
    page.m_pImageBuffer.reset(new uint8_t[FLASH_IMAGE_SIZE]());
    QVERIFY(!page.SaveFlashDump());
    QCOMPARE(boxes.Texts(), QStringList{message.arg(temporary_)});
    QCOMPARE(ReadFile(dump_), older);
    if (write_fails) QVERIFY(!QFileInfo(temporary_).isSymLink());
  }
};

QTEST_MAIN(ImageFileTest)
#include "image_file_test.moc"
