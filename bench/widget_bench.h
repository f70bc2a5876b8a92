#pragma once

// What a benchmark of widgets starts with: the allocator the app runs with,
// the offscreen platform unless another is chosen, the application object
// with the app's wiring, and a fresh library in a temporary data folder (so
// that sheets save as in the app). Keep one alive for main's whole run.

#include "app/wm_app_wiring.h"
#include "editor/wm_editor.h"
#include "format/wm_text_storage.h"
#include "library/wm_sheet.h"
#include "platform/wm_allocator.h"
#include "store/wm_db.h"

#include <QApplication>
#include <QTemporaryDir>

#include <memory>

class WidgetBenchApp
{
public:
    WidgetBenchApp(int &argc, char **argv)
    {
        wm_configure_allocator();
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        m_app = std::make_unique<QApplication>(argc, argv);
        wm_app_wiring::install();
        qputenv("XDG_DATA_HOME", m_home.path().toUtf8());
        wm_DB::recreate_db();
    }

private:
    QTemporaryDir m_home;
    std::unique_ptr<QApplication> m_app;
};

// A sheet of md in the library bound in a shown main editor of 900 x 800,
// its text rendered whole.
struct BoundEditor
{
    wm_SheetPtr sheet;
    wm_Editor editor;
    explicit BoundEditor(const QString &md)
    {
        const QString guid = wm_DB::shared_db()->new_sheet_with_group("0", false, 0, "", md, false);
        sheet = wm_Sheet::init_with_record(wm_DB::shared_db()->get_single_sheet(guid));
        editor.resize(900, 800);
        editor.set_should_width(900);
        editor.show();
        editor.set_sheet(sheet);
        editor.storage()->finish_rendering();
    }
    ~BoundEditor() { editor.set_sheet(nullptr); }
};
