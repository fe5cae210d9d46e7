#pragma once
// The main window: the page in a web view. Closing only hides it; the tray brings it back.
#include <QUrl>
#include <QWidget>

class QWebEngineView;

namespace quvix::desktop {

class ShellWindow : public QWidget {
  Q_OBJECT

 public:
  ShellWindow(const QString& title, const QUrl& url);

  // Shows the window, out of the minimised state if need be, and brings it to the front.
  void ShowAndRestore();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void FitScreen();

  QWebEngineView* view_;
};

}  // namespace quvix::desktop
