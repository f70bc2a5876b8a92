#include "platform/wm_web.h"

#include "platform/wm_gl_share_context.h"
#include "platform/wm_url_schemes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLibrary>

namespace {

struct Loaded
{
    bool tried = false;
    wm_WebEngine *engine = nullptr;
    QString error;
    QStringList folders;
};

Loaded &state()
{
    static Loaded loaded;
    return loaded;
}

wm_WebEngine *load()
{
    Loaded &s = state();
    const QString name = wm_web::module_file_name();
    QStringList tried;
    for (const QString &folder : wm_web::module_folders()) {
        const QString path = QDir(folder).filePath(name);
        if (!QFileInfo::exists(path)) {
            tried << path;
            continue;
        }
        // Kept loaded for the process's life: its views and the engine's
        // threads live until the end.
        QLibrary library(path);
        if (!library.load()) {
            s.error = library.errorString();
            return nullptr;
        }
        auto entry = reinterpret_cast<wm_WebModuleEntry>(library.resolve(WM_WEB_MODULE_ENTRY));
        wm_WebEngine *engine = entry ? entry(k_web_module_version, wm_url_schemes()) : nullptr;
        if (!engine)
            s.error = QStringLiteral("%1 is of another build of Lumra").arg(path);
        return engine;
    }
    s.error = QStringLiteral("%1 was not found (looked for %2)").arg(name, tried.join(QStringLiteral(", ")));
    return nullptr;
}

} // namespace

namespace wm_web {

wm_WebEngine *engine()
{
    Loaded &s = state();
    if (!s.tried) {
        s.tried = true;
        // The engine makes a shared GL context of its own while it loads
        // unless one is there; the deferred one, or one made now, serves.
        wm_defer_gl_share_context();
        wm_make_gl_share_context();
        s.engine = load();
        if (!s.engine)
            qWarning("lumra: web pages cannot be shown: %s", qPrintable(s.error));
    }
    return s.engine;
}

QString load_error()
{
    return state().error;
}

QString unavailable_message()
{
    return QStringLiteral("This page cannot be shown: Lumra's web component could not be loaded (%1).")
        .arg(state().error);
}

QWidget *show_unavailable(QWidget *parent, const QRect &where)
{
    auto *why = new QLabel(unavailable_message(), parent);
    why->setObjectName(QStringLiteral("web_unavailable"));
    why->setWordWrap(true);
    why->setAlignment(Qt::AlignCenter);
    why->setGeometry(where);
    why->show();
    return why;
}

bool loaded()
{
    return state().engine != nullptr;
}

bool is_view(QWidget *w)
{
    wm_WebEngine *e = state().engine;
    return e && w && e->view_of(w);
}

wm_WebView *view_around(QWidget *w)
{
    wm_WebEngine *e = state().engine;
    if (!e)
        return nullptr;
    for (; w; w = w->parentWidget())
        if (wm_WebView *view = e->view_of(w))
            return view;
    return nullptr;
}

QString module_file_name()
{
    return QStringLiteral("liblumra_web.so");
}

QStringList module_folders()
{
    if (!state().folders.isEmpty())
        return state().folders;
    QStringList folders{QCoreApplication::applicationDirPath()};
#ifdef LUMRA_WEB_MODULE_DIR
    // Tests and benchmarks, in folders of their own, find it in the build's.
    folders << QStringLiteral(LUMRA_WEB_MODULE_DIR);
#endif
    folders.removeDuplicates();
    return folders;
}

void set_module_folders(const QStringList &folders)
{
    Loaded &s = state();
    s.folders = folders;
    // A module not found may be found in the new folders; one loaded stays.
    if (!s.engine) {
        s.tried = false;
        s.error.clear();
    }
}

} // namespace wm_web
