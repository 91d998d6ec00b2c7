// The live window against kvsim at the default settings, plain and with
// the spectrum, math and statistics on (range(0) = 1): frames shown per
// second and the CPU the window uses, as a share of one core (target: 30
// frames/s or more on under half a core). kvsim's own CPU is reported
// beside it; it stands for the instrument.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

#include "view/main_window.h"

namespace kvview {
namespace {

constexpr int WARM_UP_MS = 2000;
constexpr int MEASURE_MS = 10000;

void Spin(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
         usage.ru_stime.tv_usec / 1e6;
}

// User and system time of another process, from /proc.
double ChildCpuSeconds(qint64 pid) {
  QFile stat(QString("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return 0;
  const QByteArray text = stat.readAll();
  // Fields after the command's closing parenthesis; utime and stime are the
  // 14th and 15th fields of the line.
  const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
  return (fields.value(11).toDouble() + fields.value(12).toDouble()) / sysconf(_SC_CLK_TCK);
}

void BM_LiveWindow(benchmark::State& state) {
  QTemporaryDir dir;
  QDir(dir.path()).mkdir("devices");
  const QString devices = dir.filePath("devices");
  QFile::setPermissions(devices, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  qputenv("KV_DEVICE_DIR", devices.toLocal8Bit());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.filePath("settings"));
  QProcess kvsim;
  kvsim.start(KVSIM_PROGRAM, {"--dir", devices, "--port", "0"});
  QByteArray out;
  while (!out.contains("kvsim: ready") && kvsim.waitForReadyRead(10000)) {
    out += kvsim.readAllStandardOutput();
  }
  if (!out.contains("kvsim: ready")) {
    state.SkipWithError("kvsim did not start");
    return;
  }
  for (auto _ : state) {
    MainWindow window("usb:0");
    window.resize(1920, 1080);
    window.show();
    if (state.range(0) == 1) {
      AnalysisKnobs analysis;
      analysis.spectrum_on = analysis.math_on = analysis.statistics_on = true;
      window.SetAnalysis(analysis);
    }
    Spin(WARM_UP_MS);
    const uint64_t frames = window.frames_shown();
    const double cpu = ProcessCpuSeconds(), sim_cpu = ChildCpuSeconds(kvsim.processId());
    QElapsedTimer wall;
    wall.start();
    Spin(MEASURE_MS);
    const double seconds = wall.nsecsElapsed() / 1e9;
    state.counters["frames/s"] = (window.frames_shown() - frames) / seconds;
    state.counters["window_cores"] = (ProcessCpuSeconds() - cpu) / seconds;
    state.counters["kvsim_cores"] = (ChildCpuSeconds(kvsim.processId()) - sim_cpu) / seconds;
    state.counters["trace_px"] = window.screen()->width();
  }
  kvsim.terminate();
  kvsim.waitForFinished(10000);
}
BENCHMARK(BM_LiveWindow)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace kvview

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
