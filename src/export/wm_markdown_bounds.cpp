#include "export/wm_markdown_bounds.h"

#include <QHash>
#include <QList>

#include <algorithm>

namespace {

// One line of the text: [at, end), its line break not included.
struct Line
{
    qsizetype at, end;
};

bool is_blank(QStringView line)
{
    return std::all_of(line.begin(), line.end(), [](QChar c) { return c == u' ' || c == u'\t'; });
}

// The fence a line opens or closes: its character and length, or 0 for
// none. Only a fence as the parser sees it at the top level (at most three
// blanks before it) is one: anything else is read as text here, which at
// worst escapes a hostile shape inside code that is no fence.
qsizetype fence_of(QStringView line, QChar *ch)
{
    qsizetype i = 0;
    while (i < 3 && i < line.size() && line.at(i) == u' ')
        ++i;
    if (i >= line.size() || (line.at(i) != u'`' && line.at(i) != u'~'))
        return 0;
    const QChar c = line.at(i);
    qsizetype n = 0;
    while (i + n < line.size() && line.at(i + n) == c)
        ++n;
    if (n < 3)
        return 0;
    // A backquote fence's information holds no backquote.
    if (c == u'`' && line.mid(i + n).contains(u'`'))
        return 0;
    *ch = c;
    return n;
}

bool closes_fence(QStringView line, QChar ch, qsizetype length)
{
    QChar c;
    const qsizetype n = fence_of(line, &c);
    if (n < length || c != ch)
        return false;
    const QStringView after = line.trimmed();
    return after.size() == n; // nothing but the fence on the line
}

bool is_escaped(QStringView t, qsizetype i, qsizetype from)
{
    qsizetype slashes = 0;
    while (i - slashes - 1 >= from && t.at(i - slashes - 1) == u'\\')
        ++slashes;
    return slashes % 2 == 1;
}

// Where the text of a line begins past its blanks and quote marks.
qsizetype content_start(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && (line.at(i) == u' ' || line.at(i) == u'\t' || line.at(i) == u'>'))
        ++i;
    return i;
}

// Whether a line is a table's delimiter row ("| --- | :-: |") as the table
// extension's scanner reads one, and its cells.
bool is_delimiter_row(QStringView line, qint64 *cells)
{
    qsizetype i = content_start(line);
    const auto blanks = [&] {
        while (i < line.size() && (line.at(i) == u' ' || line.at(i) == u'\t'))
            ++i;
    };
    if (i < line.size() && line.at(i) == u'|')
        ++i;
    qint64 n = 0;
    for (;;) {
        blanks();
        if (n > 0 && i == line.size()) {
            *cells = n; // a pipe ended the row
            return true;
        }
        if (i < line.size() && line.at(i) == u':')
            ++i;
        const qsizetype dashes = i;
        while (i < line.size() && line.at(i) == u'-')
            ++i;
        if (i == dashes)
            return false;
        if (i < line.size() && line.at(i) == u':')
            ++i;
        blanks();
        ++n;
        if (i == line.size()) {
            *cells = n;
            return true;
        }
        if (line.at(i) != u'|')
            return false;
        ++i;
    }
}

// The first c in t[from, to), or -1: a search of the whole rest of the text
// for each line or block would be quadratic in it.
qsizetype find(QStringView t, QChar c, qsizetype from, qsizetype to)
{
    const qsizetype at = t.mid(from, to - from).indexOf(c);
    return at < 0 ? -1 : from + at;
}

// The pipes of a line that part its cells (not escaped).
qsizetype cell_pipes(QStringView t, const Line &l)
{
    qsizetype n = 0;
    for (qsizetype i = find(t, u'|', l.at, l.end); i >= 0; i = find(t, u'|', i + 1, l.end))
        if (!is_escaped(t, i, l.at))
            ++n;
    return n;
}

// A link label as the parser matches it to a definition: case folded, its
// runs of blanks one blank.
QString label_key(QStringView label) { return label.toString().toCaseFolded().simplified(); }

// The label a line defines ("[label]: destination"), with what the parser
// copies into every link that uses it (its destination and title); empty
// for a line that defines none. Footnotes ("[^label]:") are no links.
QStringView defined_label(QStringView line, qsizetype *copied)
{
    qsizetype i = 0;
    while (i < 3 && i < line.size() && line.at(i) == u' ')
        ++i;
    if (i >= line.size() || line.at(i) != u'[' || (i + 1 < line.size() && line.at(i + 1) == u'^'))
        return {};
    const qsizetype close = line.indexOf(QLatin1String("]:"), i + 1);
    if (close <= i + 1 || close - i > 1000)
        return {};
    *copied = line.size() - close - 2;
    return line.mid(i + 1, close - i - 1);
}

struct Defuser
{
    QStringView t;
    QList<qsizetype> escapes; // a backslash goes in front of each
    qint64 read_cells = 0;    // cells the parser builds for the tables let through
    qint64 row_steps = 0;     // and its steps over their rows' lists
    // The link definitions, by label, with what a use copies; and the
    // copies the uses made so far.
    QHash<QString, qsizetype> definitions;
    qint64 reference_copies = 0;
    qint64 max_reference_copies = 0;

    // ---- tables ----

    // The table shapes of a run of lines with no empty line among them.
    void tables(const QList<Line> &lines, qsizetype first, qsizetype last)
    {
        // Most blocks hold no pipe at all.
        if (find(t, u'|', lines.at(first).at, lines.at(last).end) < 0)
            return;
        // The cells the parser finds in each line as a row: a pipe parts
        // two, one at either end only closes the row.
        QList<qsizetype> row_cells(last - first + 1);
        for (qsizetype k = first; k <= last; ++k) {
            const Line &l = lines.at(k);
            qsizetype n = t.mid(l.at, l.end - l.at).contains(u'|') ? cell_pipes(t, l) : 0;
            if (n > 0) {
                const QStringView text = t.mid(l.at, l.end - l.at).trimmed();
                const QStringView row = text.mid(content_start(text));
                row_cells[k - first] = std::max<qsizetype>(1, std::min(n, wm_MarkdownBounds::kMaxRowPipes) + 1 -
                                                                  (row.startsWith(u'|') ? 1 : 0) -
                                                                  (row.endsWith(u'|') ? 1 : 0));
            } else {
                row_cells[k - first] = 1;
            }
            if (n > wm_MarkdownBounds::kMaxRowPipes) {
                // The cells past the widest table are dropped by the parser
                // anyway; as a row the line would cost the square of them.
                qsizetype seen = 0;
                for (qsizetype i = find(t, u'|', l.at, l.end); i >= 0; i = find(t, u'|', i + 1, l.end))
                    if (!is_escaped(t, i, l.at) && ++seen > wm_MarkdownBounds::kMaxRowPipes)
                        escapes << i;
            }
        }
        const auto cells = [&](qsizetype k) { return qint64(row_cells.at(k - first)); };
        for (qsizetype k = first + 1; k <= last; ++k) {
            const Line &l = lines.at(k);
            qint64 width = 0;
            if (!is_delimiter_row(t.mid(l.at, l.end - l.at), &width))
                continue;
            // The header above and the delimiter row are parsed; every line
            // that follows in the block is a row of the table, made as wide
            // as the header.
            qint64 parsed = cells(k - 1) + cells(k);
            qint64 work = cells(k - 1) * cells(k - 1) + cells(k) * cells(k);
            for (qsizetype r = k + 1; r <= last; ++r) {
                const qint64 n = std::max(cells(r), width);
                parsed += n;
                work += n * n;
            }
            if (width > wm_Table::kMaxCols || read_cells + parsed > wm_MarkdownBounds::kMaxReadCells ||
                row_steps + work > wm_MarkdownBounds::kMaxRowSteps) {
                escapes << l.at + content_start(t.mid(l.at, l.end - l.at));
                continue;
            }
            read_cells += parsed;
            row_steps += work;
        }
    }

    // ---- inlines ----

    // The inline shapes of a run of lines: brackets left open and raw HTML
    // left unended, when the parser's scans over them would be long.
    void inlines(qsizetype from, qsizetype to)
    {
        // Most blocks open neither.
        if (find(t, u'[', from, to) < 0 && find(t, u'<', from, to) < 0)
            return;
        // Backquote runs, by length, in order: a run opens a code span when
        // a later run of its length closes it, and what lies between is no
        // markup.
        QHash<qsizetype, QList<qsizetype>> runs;
        for (qsizetype i = find(t, u'`', from, to); i >= 0;) {
            qsizetype n = 1;
            while (i + n < to && t.at(i + n) == u'`')
                ++n;
            runs[n] << i;
            i = find(t, u'`', i + n, to);
        }
        QHash<qsizetype, qsizetype> next_run; // per length, the first run not yet passed

        // Where each kind of raw HTML last ends: one that begins after it
        // has no end and is scanned to the block's end.
        static const QStringView openers[] = {u"<?", u"<![CDATA[", u"<!--"};
        static const QStringView closers[] = {u"?>", u"]]>", u"-->"};
        qsizetype last_end[3];
        for (int k = 0; k < 3; ++k) {
            const qsizetype at = t.mid(from, to - from).lastIndexOf(closers[k]);
            last_end[k] = at < 0 ? -1 : from + at;
        }

        QList<qsizetype> open;       // the brackets open at each point
        QList<qsizetype> unended;    // raw HTML with no end after it
        qint64 bracket_steps = 0, html_scan = 0;
        for (qsizetype i = from; i < to; ++i) {
            const QChar c = t.at(i);
            if (c == u'\\') {
                ++i; // an escaped character is no markup
                continue;
            }
            if (c == u'`') {
                qsizetype n = 1;
                while (i + n < to && t.at(i + n) == u'`')
                    ++n;
                const QList<qsizetype> &same = runs[n];
                qsizetype &k = next_run[n];
                while (k < same.size() && same.at(k) <= i)
                    ++k;
                i = k < same.size() ? same.at(k) + n - 1 : i + n - 1;
                continue;
            }
            if (c == u'[') {
                open << i;
            } else if (c == u']') {
                // Each bracket that closes walks back over those still open
                // (a link made turns off the links around it).
                if (!open.isEmpty()) {
                    const qsizetype opener = open.takeLast();
                    bracket_steps += open.size();
                    if (!definitions.isEmpty())
                        reference(opener, i, to);
                }
            } else if (c == u'<') {
                for (int k = 0; k < 3; ++k) {
                    if (t.mid(i, to - i).startsWith(openers[k])) {
                        if (last_end[k] < i + openers[k].size()) {
                            unended << i;
                            html_scan += to - i;
                        }
                        break;
                    }
                }
            }
        }
        // Escaped, they read as the characters they showed: a bracket that
        // never closed and raw HTML that never ended are text already.
        if (bracket_steps > wm_MarkdownBounds::kMaxBracketSteps)
            escapes << open;
        if (html_scan > wm_MarkdownBounds::kMaxHtmlScan)
            escapes << unended;
    }

    // A bracketed text [opener, close] that may use a link definition
    // ("[text][label]", "[label][]", "[label]"): the parser copies the
    // definition's destination and title into each link it makes. Past
    // the copies' bound a use is escaped and stays text.
    void reference(qsizetype opener, qsizetype close, qsizetype to)
    {
        if (close + 1 < to && t.at(close + 1) == u'(')
            return; // an inline link: its destination is its own
        qsizetype label_open = -1;
        QStringView label = t.mid(opener + 1, close - opener - 1);
        if (close + 1 < to && t.at(close + 1) == u'[') {
            const qsizetype end = find(t, u']', close + 2, std::min(to, close + 1002));
            if (end < 0)
                return;
            label_open = close + 1;
            if (end > close + 2)
                label = t.mid(close + 2, end - close - 2);
        }
        if (label.isEmpty() || label.size() > 999)
            return;
        const auto it = definitions.constFind(label_key(label));
        if (it == definitions.constEnd())
            return;
        reference_copies += *it;
        if (reference_copies <= max_reference_copies)
            return;
        escapes << opener;
        if (label_open >= 0)
            escapes << label_open;
    }
};

} // namespace

qsizetype wm_MarkdownBounds::read_size(const QString &text, qsizetype max_chars)
{
    if (text.size() <= max_chars)
        return text.size();
    // An empty line not far back keeps the blocks whole; else a line's end.
    const qsizetype near = std::max<qsizetype>(max_chars / 4, 1);
    const qsizetype empty = text.lastIndexOf(QLatin1String("\n\n"), max_chars - 2);
    if (empty >= 0 && empty + 1 >= max_chars - near)
        return empty + 1;
    const qsizetype line_end = text.lastIndexOf(u'\n', max_chars - 1);
    if (line_end >= 0 && line_end + 1 >= max_chars - near)
        return line_end + 1;
    // A character made of two units stays whole.
    return text.at(max_chars - 1).isHighSurrogate() ? max_chars - 1 : max_chars;
}

QString wm_MarkdownBounds::defuse(const QString &text)
{
    Defuser d{text};
    QList<Line> lines;
    for (qsizetype at = 0; at <= text.size();) {
        qsizetype end = text.indexOf(u'\n', at);
        if (end < 0)
            end = text.size();
        lines.append({at, end});
        at = end + 1;
    }
    // Runs of lines outside fenced code with no empty line among them: no
    // block the parser reads inline reaches past one. The link definitions
    // are known before the uses are looked at.
    struct Run
    {
        qsizetype first, last;
    };
    QList<Run> runs;
    QChar fence;
    qsizetype fence_length = 0;
    qsizetype first = -1;
    for (qsizetype k = 0; k < lines.size(); ++k) {
        const QStringView line = QStringView(text).mid(lines.at(k).at, lines.at(k).end - lines.at(k).at);
        if (fence_length > 0) {
            if (closes_fence(line, fence, fence_length))
                fence_length = 0;
            continue;
        }
        QChar c;
        const qsizetype n = fence_of(line, &c);
        if (n > 0 || is_blank(line)) {
            if (first >= 0)
                runs.append({first, k - 1});
            first = -1;
            if (n > 0) {
                fence = c;
                fence_length = n;
            }
            continue;
        }
        if (first < 0)
            first = k;
        qsizetype copied = 0;
        const QStringView label = defined_label(line, &copied);
        if (!label.isEmpty()) {
            // The first definition of a label is the one used.
            const QString key = label_key(label);
            if (!d.definitions.contains(key))
                d.definitions.insert(key, copied);
        }
    }
    if (first >= 0)
        runs.append({first, lines.size() - 1});
    d.max_reference_copies = wm_MarkdownBounds::kReferenceCopiesPerChar * text.size() + wm_MarkdownBounds::kMinReferenceCopies;
    for (const Run &r : std::as_const(runs)) {
        d.tables(lines, r.first, r.last);
        d.inlines(lines.at(r.first).at, lines.at(r.last).end);
    }

    if (d.escapes.isEmpty())
        return text;
    std::sort(d.escapes.begin(), d.escapes.end());
    d.escapes.erase(std::unique(d.escapes.begin(), d.escapes.end()), d.escapes.end());
    QString out;
    out.reserve(text.size() + d.escapes.size());
    qsizetype from = 0;
    for (const qsizetype at : std::as_const(d.escapes)) {
        out += QStringView(text).mid(from, at - from);
        out += u'\\';
        from = at;
    }
    out += QStringView(text).mid(from);
    return out;
}
