/*
 * Helpers for the export and import tests: they put pictures in the attachment store, build the
 * flags that stand for tables and links in a sheet, and read and write files. The store works on
 * the shared library, so add_image makes that library before it touches the store. The flag
 * builders only return text and leave the store alone.
 */
#include "export_fixture.h"

#include "format/wm_table.h"
#include "library/wm_attachments.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <atomic>
#include <thread>

namespace export_test {

lumra_test::TempLibrary &library()
{
    static auto *lib = new lumra_test::TempLibrary; // lives until the program ends
    return *lib;
}

QString add_image(const QString &folder, QColor color, int w, int h, const QString &name)
{
    library();
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(color);
    // color.name() gives "#ff0000" for red and mid(1) drops the "#", so the file is
    // img_ff0000.png.
    const QString file =
        folder + QLatin1Char('/') + (name.isEmpty() ? QStringLiteral("img_%1.png").arg(color.name().mid(1)) : name);
    img.save(file);
    return wm_Attachments::shared_attachments()->add_image(file, nullptr, true, nullptr, nullptr, nullptr);
}

void keep_render(const QString &png)
{
    const QString keep = qEnvironmentVariable("LUMRA_KEEP_RENDERS");
    if (keep.isEmpty() || png.isEmpty())
        return;
    // QFile::copy refuses to overwrite, so the picture of an earlier run goes first.
    QFile::remove(keep + QLatin1Char('/') + QFileInfo(png).fileName());
    QFile::copy(png, keep + QLatin1Char('/') + QFileInfo(png).fileName());
}

QByteArray read_file(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write_file(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

QString name_value_table_flag()
{
    return table_flag(2, 2, {QStringLiteral("Name"), QStringLiteral("Value"), QStringLiteral("x"), QStringLiteral("42")},
                      true);
}

QString table_flag(int rows, int cols, const QStringList &cells, bool header)
{
    wm_Table t{QString()};
    t.set_size(rows, cols);
    t.set_has_row_header(header);
    // Row by row: with cols = 2, cell 3 lands in row 1, column 1.
    for (int i = 0; i < cells.size(); ++i)
        t.set_cell(i / cols, i % cols, cells.at(i));
    return QStringLiteral("![tbl:%1]").arg(t.get_table_text());
}

QString link_flag(const QString &text, const QString &url, const QString &title)
{
    // Base64 has no "?" or "]", so neither can end a part early.
    auto b64 = [](const QString &s) { return QString::fromLatin1(s.toUtf8().toBase64()); };
    return QStringLiteral("![lnk:%1?%2?%3]").arg(b64(text), b64(url), b64(title));
}

void off_the_gui_thread(const std::function<void()> &fn)
{
    std::atomic<bool> done{false};
    std::thread t([&] {
        fn();
        done = true;
    });
    lumra_test::wait_until([&] { return done.load(); }, 60000);
    // The thread uses fn and done by reference, so it must end before this returns.
    t.join();
}

} // namespace export_test
