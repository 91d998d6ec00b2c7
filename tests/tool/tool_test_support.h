// Helpers of the tool tests: recording message boxes through the
// framework's observer, and acting on modal dialogs once they are up.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <functional>

#include "tool/framework/message_box.h"

struct ShownBox {
  QString caption;
  QString text;
  QMessageBox::Icon icon;
  bool owned_by_main_window;
  QStringList open_beneath;  // texts of the other message boxes visible meanwhile
};

// Texts of the visible message boxes other than `box`.
inline QStringList OtherOpenBoxes(const QMessageBox& box) {
  QStringList texts;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* other = qobject_cast<QMessageBox*>(widget);
    if (other != nullptr && other != &box && other->isVisible()) texts << other->text();
  }
  return texts;
}

// Records every message box and dismisses it with OK. A test that needs to
// look around while a box is up gives WhileOpen() an action: it runs inside
// the box's modal loop, before the box is dismissed.
class MessageBoxes {
 public:
  MessageBoxes() {
    AfxSetMessageBoxObserver([this](QMessageBox& box) {
      shown.append({box.windowTitle(), box.text(), box.icon(), box.parentWidget() != nullptr,
                    OtherOpenBoxes(box)});
      if (while_open_) {
        auto action = std::move(while_open_);
        while_open_ = nullptr;
        action(box);
      }
      if (box.isVisible()) box.button(QMessageBox::Ok)->click();
    });
  }
  ~MessageBoxes() { AfxSetMessageBoxObserver(nullptr); }
  MessageBoxes(const MessageBoxes&) = delete;
  MessageBoxes& operator=(const MessageBoxes&) = delete;

  // `action` runs while the next box is shown.
  void WhileOpen(std::function<void(QMessageBox&)> action) { while_open_ = std::move(action); }

  QStringList Texts() const {
    QStringList texts;
    for (const ShownBox& box : shown) texts << box.text;
    return texts;
  }
  // Processes events until `count` boxes have been shown.
  bool WaitForCount(int count, int timeout_ms = 120000) {
    return QTest::qWaitFor([&] { return shown.size() >= count; }, timeout_ms);
  }

  QList<ShownBox> shown;

 private:
  std::function<void(QMessageBox&)> while_open_;
};

// Bytes of a simple generator, different for each seed.
inline QByteArray Pattern(qsizetype size, uint8_t seed) {
  QByteArray bytes(size, '\0');
  uint32_t state = seed;
  for (qsizetype i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    bytes[i] = static_cast<char>(state >> 16);
  }
  return bytes;
}

inline bool WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The caption every message box of the program carries: its file name
// without the extension.
inline QString ProgramName() {
  return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

// Runs `action` on the next modal widget of type Widget once it is shown.
template <typename Widget>
void WhenModal(std::function<void(Widget*)> action) {
  auto* poll = new QTimer;
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, [poll, action] {
    auto* modal = qobject_cast<Widget*>(QApplication::activeModalWidget());
    if (modal == nullptr || !modal->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    action(modal);
  });
  poll->start();
}
