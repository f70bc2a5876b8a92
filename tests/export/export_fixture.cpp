#include "export_fixture.h"

#include "format/wm_table.h"
#include "library/wm_attachments.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>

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
    wm_Table t{QString()};
    t.set_size(2, 2);
    t.set_has_row_header(true);
    t.set_cell(0, 0, QStringLiteral("Name"));
    t.set_cell(0, 1, QStringLiteral("Value"));
    t.set_cell(1, 0, QStringLiteral("x"));
    t.set_cell(1, 1, QStringLiteral("42"));
    return QStringLiteral("![tbl:%1]").arg(t.get_table_text());
}

} // namespace export_test
