#include "format/wm_front_matter.h"

#include <QRegularExpression>

qsizetype wm_FrontMatter::length(QStringView text)
{
    // The line from at: its text without blanks at its end, and where the
    // next begins.
    const auto line_at = [text](qsizetype at, qsizetype *next) {
        qsizetype end = text.indexOf(u'\n', at);
        *next = end < 0 ? text.size() : end + 1;
        if (end < 0)
            end = text.size();
        QStringView line = text.mid(at, end - at);
        while (!line.isEmpty() && (line.back() == u' ' || line.back() == u'\t'))
            line.chop(1);
        return line;
    };
    qsizetype at = 0;
    if (line_at(0, &at) != u"---" || at >= text.size())
        return 0;
    // A key ("title:", "tags: [a]") right under the opening line tells it
    // from a rule over a paragraph, which the file may begin with too.
    static const QRegularExpression key(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_ .-]*:(\\s|$)"));
    qsizetype next = 0;
    if (!key.match(line_at(at, &next)).hasMatch())
        return 0;
    for (at = next; at < text.size(); at = next) {
        const QStringView line = line_at(at, &next);
        if (line == u"---" || line == u"...")
            return next;
    }
    return 0;
}
