#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QColor>
#include <QImage>
#include <QString>
#include <QTemporaryDir>

class QTextEdit;
class QWidget;

#include <functional>
#include <memory>
#include <string>

namespace lumra_test {

// Points XDG_DATA_HOME at a fresh temporary folder for the lifetime of the
// object and opens a new library there (wm_DB::recreate_db).
class TempLibrary
{
public:
    TempLibrary();
    ~TempLibrary();
    QString data_home() const { return m_dir.path(); }
    QString lumra_folder() const { return m_dir.path() + QStringLiteral("/lumra/"); }

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
    bool m_had_old;
};

// Signs the user manager in with a test token (true) or ends the session
// (false); the store keeps the token as the application does.
void sign_in(bool on);

// Calls on_show with every widget shown while it lives (print views that
// are never on a screen included).
class ShowWatch : public QObject
{
public:
    explicit ShowWatch(std::function<void(QWidget *)> on_show);
    ~ShowWatch() override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    std::function<void(QWidget *)> m_on_show;
};

// Processes events until pred() holds or timeout_ms passes; answers pred().
// The default bound is meant for a machine loaded at twice its cores: a wait
// that succeeds returns as soon as pred() holds, so only a failure pays it.
bool wait_until(const std::function<bool()> &pred, int timeout_ms = 20000);

// A sheet's Markdown and the text of a table flag in it.
struct TableSheet
{
    QString md, table_text;
};

// Runs act(sheet) once a worker reading the tables of sheet.md ahead is
// reading sheet.table_text, then, when that reading was still under way as
// act returned, then(sheet) after it ended; answers whether it was. A quick
// reading may end first: the sheets make(attempt) gives are tried in turn
// (each with a table text of its own, not one read already), up to 20.
bool while_read_ahead(const std::function<TableSheet(int attempt)> &make,
                      const std::function<void(const TableSheet &)> &act,
                      const std::function<void(const TableSheet &)> &then);

// Processes pending events (posted main-queue work) once.
void drain_events();

// A long sheet's Markdown: `before` numbered paragraphs, then line, then
// `after` short ones (each ends with a line break).
QString long_sheet_around(const QString &line, int before, int after);

// Renders widget on white into folder/name (a PNG) to be looked at; also into
// the folder LUMRA_KEEP_RENDERS names, when set. Answers whether it was saved.
bool save_render(QWidget *widget, const QString &folder, const QString &name);

// Paints view's viewport (which lays out what it shows) and answers where
// the caret stands against it: empty when the caret is in view, else the
// caret's top and bottom and the view's height.
std::string caret_out_of_view(QTextEdit *view);

// Some pixel of image lies within tolerance of colour in each channel (text
// drawn in that colour, antialiased).
bool has_pixel_near(const QImage &image, const QColor &colour, int tolerance = 24);

// The PNG file bytes of a picture of that size in one colour (what a test
// web server hands out).
QByteArray png_bytes(int width, int height, const QColor &colour);

} // namespace lumra_test
