// The floor of a Qt Widgets program's start: an empty QMainWindow of Lumra's
// size in a program linked against Qt Widgets alone (no web engine, none of
// Lumra's libraries), printing "frame" after its first paint. start_yardstick
// --bare shows the same window from a program linked as Lumra is, so the
// difference between the two is what the libraries cost before any code runs.
// With --file PATH it shows the file's text in a QPlainTextEdit, as a plain
// Qt text editor opens a file (no preview, no web engine), and prints "file"
// after the first paint that shows it.
#include "first_paint_report.h"

#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QPlainTextEdit>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (const qsizetype at = app.arguments().indexOf(QStringLiteral("--file")); at > 0) {
        QFile file(app.arguments().value(at + 1));
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        QMainWindow window;
        auto *view = new FirstPaintReport<QPlainTextEdit>("file\n");
        view->setPlainText(QString::fromUtf8(file.readAll()));
        window.setCentralWidget(view);
        window.resize(1380, 780);
        window.show();
        return app.exec();
    }
    FirstPaintReport<QMainWindow> bare("frame\n");
    bare.resize(1380, 780);
    bare.show();
    return app.exec();
}
