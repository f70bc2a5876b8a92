// The yardstick of the start-up benchmark: a bare window that opens the same
// encrypted library with the same key and lists the titles (first lines) of
// the inbox's sheets, newest first, in a QListView. It prints "ready" on
// stdout at its first paint with the rows listed. With --bare it opens
// nothing and shows an empty window of the same size, printing "frame" after
// its first paint: a bare window in a program linked as Lumra is. It puts the
// shared GL context off as Lumra does (the web engine made it as the
// application was made while Lumra linked it; now Lumra makes it when it
// opens its web module): made there, it counted half a second of GL driver set-up that
// Lumra's first frame never waits for.
// (The plain editor that opens a file is widgets_yardstick --file: a peer Qt
// editor is not linked against the web engine.)
#include "first_paint_report.h"
#include "platform/wm_gl_share_context.h"
#include "store/wm_db_core.h"

#include <sqlcipher/sqlite3.h>

#include <QApplication>
#include <QFile>
#include <QListView>
#include <QMainWindow>
#include <QStandardPaths>
#include <QStringListModel>
#include <QTimer>

#include <cstdio>

namespace {

// Reports after the list's first paint that shows rows.
class ReadyList : public QListView
{
protected:
    void paintEvent(QPaintEvent *e) override
    {
        QListView::paintEvent(e);
        if (!listed || reported)
            return;
        reported = true;
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
    }

public:
    bool listed = false;
    bool reported = false;
};

QStringList load_titles()
{
    const QString file = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                         QStringLiteral("/lumra/lumra.data");
    sqlite3 *db = nullptr;
    QStringList titles;
    if (sqlite3_open(QFile::encodeName(file).constData(), &db) != SQLITE_OK)
        return titles;
    const QByteArray key = wm_DBCore::database_key();
    sqlite3_key(db, key.constData(), int(key.size()));
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT content FROM sheets WHERE folder = '0' AND need_sync >= 0 "
                       "ORDER BY update_time DESC",
                       -1, &st, nullptr);
    while (st && sqlite3_step(st) == SQLITE_ROW) {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
        const QString content = QString::fromUtf8(text ? text : "");
        titles << content.section(QLatin1Char('\n'), 0, 0);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return titles;
}

} // namespace

int main(int argc, char **argv)
{
    const bool bare = argc > 1 && QByteArray(argv[1]) == "--bare";
    if (bare)
        wm_defer_gl_share_context();
    QApplication app(argc, argv);
    if (bare) {
        // An empty main window.
        FirstPaintReport<QMainWindow> bare("frame\n");
        bare.resize(1380, 780);
        bare.show();
        return app.exec();
    }
    QMainWindow window;
    auto *list = new ReadyList;
    auto *model = new QStringListModel(&window);
    list->setModel(model);
    window.setCentralWidget(list);
    window.resize(1380, 780);
    window.show();
    QTimer::singleShot(0, &window, [&] {
        model->setStringList(load_titles());
        list->setCurrentIndex(model->index(0));
        list->listed = true;
        list->viewport()->update();
    });
    return app.exec();
}
