// The bridge that carries SIGTERM, SIGINT and SIGHUP into the UI thread.
#include <QTest>
#include <QThread>
#include <csignal>
#include <memory>

#include "tool/end_signals.h"

namespace {

void (*CurrentAction(int signal))(int) {
  struct sigaction sa {};
  sigaction(signal, nullptr, &sa);
  return sa.sa_handler;
}

}  // namespace

class EndSignalsTest : public QObject {
  Q_OBJECT

 private slots:
  void eachSignalReachesTheHandlerOnTheUiThread_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
  }
  void eachSignalReachesTheHandlerOnTheUiThread() {
    QFETCH(int, signal);
    QList<int> received;
    QThread* handled_on = nullptr;
    EndSignals signals_([&](int s) {
      received << s;
      handled_on = QThread::currentThread();
    });
    QVERIFY(signals_.IsInstalled());
    raise(signal);
    raise(signal);
    QTRY_COMPARE(received, (QList<int>{signal, signal}));
    QCOMPARE(handled_on, QCoreApplication::instance()->thread());
  }

  void oneBridgeAtATimeAndDefaultsRestoredAfter() {
    auto first = std::make_unique<EndSignals>([](int) {});
    QVERIFY(first->IsInstalled());
    EndSignals second([](int) {});
    QVERIFY(!second.IsInstalled());
    QVERIFY(CurrentAction(SIGTERM) != SIG_DFL);
    first.reset();
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) QVERIFY(CurrentAction(signal) == SIG_DFL);
    EndSignals third([](int) {});
    QVERIFY(third.IsInstalled());
  }
};

QTEST_MAIN(EndSignalsTest)
#include "end_signals_test.moc"
