#pragma once

#include "lumra_test.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <functional>

namespace export_test {

// One library for the whole test program: the attachment store keeps the
// data folder it was first made over, so every suite shares this one.
lumra_test::TempLibrary &library();

// A PNG of w x h in one colour stored in the attachment store; its key.
QString add_image(const QString &folder, QColor color, int w = 8, int h = 8, const QString &name = QString());

// The flag of a 2 x 2 table with a header row: "Name", "Value" over "x", "42".
QString name_value_table_flag();

// The flag of a table of rows x cols, cells row by row; header: the first
// row is a header row.
QString table_flag(int rows, int cols, const QStringList &cells, bool header = false);
// The flag of a link.
QString link_flag(const QString &text, const QString &url, const QString &title = QString());

// The file's bytes ("" when it cannot be read).
QByteArray read_file(const QString &path);
// Copies a picture a test made into LUMRA_KEEP_RENDERS, when set, to be
// looked at after the run.
void keep_render(const QString &png);
void write_file(const QString &path, const QByteArray &bytes);

// Runs fn on a thread of its own (an import blocks while it downloads) and
// keeps this thread's events going until it ends (its servers live here).
void off_the_gui_thread(const std::function<void()> &fn);

} // namespace export_test
