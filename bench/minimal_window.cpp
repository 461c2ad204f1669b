// The floor of the start-up benchmark: a minimal Qt Widgets program that shows one window (titled
// as the app's, so that the same window probe finds it) of the app's size, filled with a colour.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Tessamir"));
  QPalette palette = window.palette();
  palette.setColor(QPalette::Window, QColor(0x1d, 0x22, 0x2a));
  window.setPalette(palette);
  window.setAutoFillBackground(true);
  window.resize(480, 800);
  window.show();
  return QApplication::exec();
}
