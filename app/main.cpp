// Placeholder start-up until the main window lands.
#include <QApplication>
#include <QMainWindow>
#include <QTimer>
#include <cstdlib>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow w;
    w.setWindowTitle("Viradaruz Zuve - placeholder");
    w.show();
    if (const char* ms = std::getenv("LR_QUIT_AFTER_MS"))
        QTimer::singleShot(std::atoi(ms), &w, &QWidget::close);
    return app.exec();
}
