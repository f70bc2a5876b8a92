#pragma once

#include <QStringView>

// YAML front matter at the top of a Markdown file: a first line "---", a
// key ("title:", "tags: [a]") on the line after it, up to the next line
// "---" or "..." with its line end. The Markdown reader keeps it as code,
// the Markdown writer writes such code back as front matter, and a sheet's
// title is the line after it. Stateless; any thread may ask.
class wm_FrontMatter
{
public:
    // How much of the start of a text (lines ended by "\n") is front
    // matter; 0 for none.
    static qsizetype length(QStringView text);
};
