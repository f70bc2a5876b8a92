// The floor of a Qt Widgets program's start: an empty QMainWindow of Lumra's
// size in a program linked against Qt Widgets alone (no web engine, none of
// Lumra's libraries), printing "frame" after its first paint. start_yardstick
// --bare shows the same window from a program linked as Lumra is, so the
// difference between the two is what the libraries cost before any code runs.
#include "first_paint_report.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    FirstPaintReport<QMainWindow> bare("frame\n");
    bare.resize(1380, 780);
    bare.show();
    return app.exec();
}
