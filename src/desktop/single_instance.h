#pragma once
// One window per program: the first launch listens under a fixed name; a later launch hands over
// to it (the first then shows its window) and ends.
#include <functional>

#include <QLocalServer>
#include <QString>

namespace quvix::desktop {

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  explicit SingleInstance(QString name);

  // True when another copy answered and was told to show itself.
  bool HandOver();
  // Starts listening; `wake` runs on the GUI thread for every later launch.
  bool Listen(std::function<void()> wake);

 private:
  QString name_;
  QLocalServer server_;
  std::function<void()> wake_;
};

// The fixed name, per port: copies in multi-instance mode each serve their own port.
QString InstanceName(int port);

}  // namespace quvix::desktop
