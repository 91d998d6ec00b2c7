// kvview [ADDRESS]: a live oscilloscope window. ADDRESS is usb:N,
// lan:HOST:PORT[/SLOT] or tcp:HOST:PORT; without one, the first USB
// instrument found.
#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>

#include "include/kvscope.h"
#include "view/main_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("kvview");
  QApplication::setApplicationVersion(kv_version());
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "A live oscilloscope window: four traces, knobs, cursors, measurements and the signal "
      "generator.");
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument("address",
                               "usb:N, lan:HOST:PORT[/SLOT] or tcp:HOST:PORT (default: the first "
                               "USB instrument found)",
                               "[ADDRESS]");
  parser.process(app);
  const QStringList args = parser.positionalArguments();
  if (args.size() > 1) {
    std::fprintf(stderr, "kvview: one address at most (see --help)\n");
    return 2;
  }
  kvview::MainWindow window(args.isEmpty() ? std::string() : args[0].toStdString());
  window.show();
  return app.exec();
}
