// kvview [OPTIONS] [ADDRESS]: a live oscilloscope window. ADDRESS is usb:N,
// lan:HOST:PORT[/SLOT] or tcp:HOST:PORT; without one, the first USB
// instrument found. The command line is read before the display is opened.
#include <QApplication>
#include <cstdio>

#include "include/kvscope.h"
#include "view/command_line.h"
#include "view/main_window.h"

int main(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  kvview::StartOptions options;
  QString text;
  switch (kvview::ParseCommandLine(arguments, &options, &text)) {
    case kvview::CommandLine::DONE:
      std::fputs(text.toLocal8Bit().constData(), stdout);
      return 0;
    case kvview::CommandLine::USAGE:
      std::fprintf(stderr, "kvview: %s\n", text.toLocal8Bit().constData());
      return 2;
    case kvview::CommandLine::RUN: break;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName("kvview");
  QApplication::setApplicationVersion(kv_version());
  kvview::MainWindow window(options);
  window.show();
  return app.exec();
}
