#pragma once

#include "export/wm_import.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Text and Markdown files handed over at start ("lumra FILE"), converted
// while the window is still being made: the import, which waits for the
// library's first list, then finds their texts ready instead of starting the
// conversion only then (some 20 ms for 100 KB of Markdown, every one of them
// between the first list and the file's first paint). A conversion stores
// the files' images, so each file is converted once: the import takes a
// conversion that is done or under way, and converts itself one that has
// not started (which then never runs). A file that changed since it was
// read ahead is converted again.
class wm_ImportAhead
{
public:
    struct Converted
    {
        QStringList texts;
        wm_Import::Refusal why = wm_Import::Refusal::None;
        bool partly = false;
    };
    using Convert = std::function<Converted(const QString &path)>;

    // Converts each path with convert on a pool thread, one after another.
    // Forgets what an earlier start left untaken.
    static void start(const QStringList &paths, Convert convert);
    // The conversion of path made ahead (waiting for it when it runs now),
    // once; none when it was not made ahead, has not started (then it
    // never will) or the file changed since it was read.
    static std::optional<Converted> take(const QString &path);
};
