// velkor_screen_grab WINDOW OUTPUT.png: saves an X window (id in decimal or
// 0x hex, as xwininfo prints it) of the current display as a PNG.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: velkor_screen_grab WINDOW OUTPUT.png\n");
    return 2;
  }
  bool valid = false;
  WId window = QString::fromLocal8Bit(argv[1]).toULongLong(&valid, 0);
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!valid || screen == nullptr) {
    std::fprintf(stderr, "velkor_screen_grab: no window %s or no screen\n", argv[1]);
    return 1;
  }
  QPixmap shot = screen->grabWindow(window);
  if (shot.isNull() || !shot.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
    std::fprintf(stderr, "velkor_screen_grab: could not save %s\n", argv[2]);
    return 1;
  }
  return 0;
}
