#pragma once

#include <QString>

#include <functional>

// How a table copy (wm_Table::get_markdown_text) writes its cells. The
// writers belong to the export folder, above this one, and are installed at
// start (app/wm_app_wiring); until then a cell is copied as its plain text.
struct wm_TableCopyWriters
{
    std::function<QString(const QString &cell)> markdown_cell;
    std::function<QString(const QString &cell)> html_cell;
    QString html_header;
    QString html_footer;

    static void install(wm_TableCopyWriters writers);
    static const wm_TableCopyWriters &installed();
};
