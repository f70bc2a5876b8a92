#include "mindmap/wm_mindmap.h"

#include "format/wm_markdown_export.h"
#include "format/wm_markdown_exporter.h"
#include "format/wm_markdown_utils.h"
#include "format/wm_text_attachment.h"
#include "format/wm_text_properties.h"
#include "format/wm_text_storage.h"
#include "format/wm_text_storage_ids.h"
#include "mindmap/wm_mindmap_style_render.h"
#include "platform/wm_localized.h"
#include "platform/wm_notification_center.h"
#include "store/wm_image_utils.h"
#include "store/wm_options.h"
#include "store/wm_string_utils.h"
#include "ui/themes/wm_colors.h"

#include <QFontDatabase>
#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QTextBlock>
#include <QTextDocument>

#include <atomic>
#include <latch>
#include <cmath>

namespace {

const QString kDefTitleId = QStringLiteral("DEFTITLE_unorderlist");
// Wide enough that no line wraps: the natural size of a text.
constexpr double kUnbounded = 1e6;

// One paragraph-id run: consecutive blocks that carry the same id (a table's
// cells share one), its range including the last block's line break.
struct ParaRun
{
    QString id;
    wm_Range range;
    QTextBlock last;
};

QString block_para_id(const QTextBlock &b)
{
    return wm_TextStorage::para_id(b);
}

qsizetype block_end(const QTextBlock &b, qsizetype n)
{
    return std::min<qsizetype>(b.position() + b.length(), n);
}

// The run holding pos (pos inside the text).
ParaRun run_at(QTextDocument *doc, qsizetype n, qsizetype pos)
{
    QTextBlock b = doc->findBlock(int(pos));
    ParaRun run{block_para_id(b), {}, b};
    QTextBlock first = b;
    // Compared without an id string made for each block (a table's cells).
    for (QTextBlock p = b.previous(); p.isValid() && wm_ParaIdTable::holds(p, run.id); p = p.previous())
        first = p;
    QTextBlock last = b;
    for (QTextBlock q = b.next(); q.isValid() && q.position() < n && wm_ParaIdTable::holds(q, run.id); q = q.next())
        last = q;
    run.last = last;
    run.range = wm_Range(first.position(), block_end(last, n) - first.position());
    return run;
}

// The run that starts right after the given one; false at the end.
bool next_run(QTextDocument *doc, qsizetype n, const ParaRun &cur, ParaRun *out)
{
    const QTextBlock b = cur.last.next();
    if (!b.isValid() || b.position() >= n)
        return false;
    *out = run_at(doc, n, b.position());
    return true;
}

bool ends_with(const QString &id, const char *kind)
{
    return id.endsWith(QLatin1String(kind));
}

wm_AttributedString natural(const QString &text, const QColor &color, bool check_para_type, double factor)
{
    wm_MarkdownExporter *exporter = wm_MarkdownExporter::shared_exporter();
    wm_AttributedString s = exporter->export_for_mindmap(text, color, check_para_type);
    return factor == 1 ? s : exporter->scale_exported_contentor_mindmap(s, factor);
}

QSizeF natural_size(const wm_AttributedString &text)
{
    return wm_StringUtils::size_for_width(kUnbounded, text, nullptr, false);
}

double level_factor(int level)
{
    return level == 0 ? 2 : level == 1 ? 1.5 : 1;
}

QSizeF level_padding(int level, double s)
{
    return level == 0 ? QSizeF(60 * s, 20 * s) : level == 1 ? QSizeF(30 * s, 15 * s) : QSizeF(10 * s, 10 * s);
}

QColor level_text_color(int level, const QString &theme)
{
    wm_Colors *c = wm_Colors::shared_color();
    return level == 0 ? c->mindmap_rootnode_text(theme)
                      : level == 1 ? c->mindmap_level1node_text(theme) : c->mindmap_level2node_text(theme);
}

} // namespace

// A node's measurement, kept for later layouts.
struct wm_MindMap::Measured
{
    std::shared_ptr<const wm_MindMapNodeItems> items;
    double scaled_font_size = 0;
    double rendering_offset = 0;
    double drawing_height = 0;
    QSizeF size;
    bool holds_ai_answer = false;
    qint64 used = 0;
};

wm_MindMap::wm_MindMap(wm_TextStorage *text_storage, const QString &para_id, qsizetype para_location,
                       const QSet<QString> &folded_paras, const QSet<QString> &folded_bullets, bool saving_image,
                       QObject *parent)
    : QObject(parent),
      m_text_storage(text_storage),
      m_folded_paras(folded_paras),
      m_folded_bullets(folded_bullets),
      m_saving_image(saving_image),
      m_leading_para_id(para_id),
      m_para_location(para_location)
{
    generate_data();
}

wm_MindMap::~wm_MindMap() = default;

void wm_MindMap::update_folded_paras(const QSet<QString> &folded_paras, const QSet<QString> &folded_bullets)
{
    m_folded_paras = folded_paras;
    m_folded_bullets = folded_bullets;
    generate_data();
}

bool wm_MindMap::update_para_range(wm_Range replace_range, qint64 delta_length)
{
    if (m_para_location != wm_Range::not_found && replace_range.is_found()) {
        const qsizetype old_end = replace_range.location + replace_range.length - delta_length;
        if (old_end <= m_para_location) {
            m_para_location += delta_length;
        } else if (replace_range.location <= m_para_location && m_text_storage) {
            // The edit reached into the leading paragraph from before it (typing
            // just above the heading re-renders the heading too): the old
            // location may now lie before the section. Look for the leading
            // paragraph again from the edit's start.
            wm_TextStorage *ts = m_text_storage;
            ts->finish_rendering();
            QTextDocument *doc = ts->document();
            const qsizetype n = ts->length();
            const qsizetype stop = std::min(n, replace_range.end());
            ParaRun run;
            bool found = false;
            if (replace_range.location < n) {
                run = run_at(doc, n, replace_range.location);
                // The re-rendered range may end right where the leading
                // paragraph starts: that paragraph is looked at too.
                for (;;) {
                    if (run.id == m_leading_para_id) {
                        m_para_location = run.range.location;
                        found = true;
                        break;
                    }
                    if (!next_run(doc, n, run, &run) || run.range.location > stop)
                        break;
                }
            }
            // The storage re-renders the paragraph after an edit with a new
            // id (a heading does not keep its own): the paragraph of the
            // same kind where the leading one moved to leads the section now.
            const qsizetype moved = m_para_location + delta_length;
            if (!found && moved >= 0 && moved < n) {
                const ParaRun at = run_at(doc, n, moved);
                const QString kind = m_leading_para_id.section(QLatin1Char('_'), -1);
                if (at.range.location == moved && at.id.section(QLatin1Char('_'), -1) == kind) {
                    m_leading_para_id = at.id;
                    m_para_location = moved;
                }
            }
        }
    }
    keep_items_outside(replace_range, delta_length);
    generate_data();
    m_kept_items.clear();
    return true;
}

void wm_MindMap::keep_items_outside(wm_Range replace_range, qint64 delta_length)
{
    m_kept_items.clear();
    if (!replace_range.is_found() || !m_data.found)
        return;
    m_kept_window = replace_range;
    m_kept_delta = delta_length;
    m_kept_items.reserve(2048);
    std::vector<const wm_MindMapDataNode *> stack;
    for (const auto &n : m_data.nodes)
        stack.push_back(n.get());
    while (!stack.empty()) {
        const wm_MindMapDataNode *n = stack.back();
        stack.pop_back();
        m_kept_items.insert(n->para_id, KeptItem{n->para_range, n->level, n->text, n->text_hash});
        for (const auto &c : n->children)
            stack.push_back(c.get());
    }
}

const wm_MindMap::KeptItem *wm_MindMap::kept_item(const QString &para_id, wm_Range range) const
{
    if (m_kept_items.isEmpty())
        return nullptr;
    // Where the item stood before the edit: the same place before the
    // re-rendered range, moved by the change of length after it. An item
    // the range touches is read again.
    wm_Range before = range;
    if (range.end() > m_kept_window.location) {
        if (range.location < m_kept_window.end())
            return nullptr;
        before.location -= m_kept_delta;
    }
    const auto it = m_kept_items.constFind(para_id);
    if (it == m_kept_items.constEnd() || it->range != before)
        return nullptr;
    return &*it;
}

void wm_MindMap::generate_data()
{
    m_data = wm_MindMapData();
    m_ai_confirm.clear();
    if (!find_leading_paragraph()) {
        lost();
        return;
    }
    m_data.found = true;
    read_ai_confirms();
    read_section();
}

void wm_MindMap::lost()
{
    m_text_storage = nullptr;
    // Told once: later rebuilds of a lost map find nothing either.
    if (m_lost_posted)
        return;
    m_lost_posted = true;
    wm_NotificationCenter::shared_center()->post_async(WM_MINDMAP_PARA_ID_NOT_FOUND_NOTIFICATION, this,
                                                       {{QStringLiteral("para_id"), m_leading_para_id}});
}

bool wm_MindMap::find_leading_paragraph()
{
    wm_TextStorage *ts = m_text_storage;
    if (!ts)
        return false;
    ts->finish_rendering();
    const qsizetype n = ts->length();
    if (n == 0 || m_para_location == wm_Range::not_found || m_para_location >= n || m_para_location < 0)
        return false;
    QTextDocument *doc = ts->document();
    ParaRun run = run_at(doc, n, m_para_location);
    while (run.id != m_leading_para_id) {
        const qsizetype before = run.range.location - 1;
        if (before < 0) {
            m_para_location = wm_Range::not_found;
            return false;
        }
        run = run_at(doc, n, before);
    }
    m_para_location = run.range.location;
    return true;
}

QString wm_MindMap::ai_answer_text(const wm_TextAttachmentAI *attachment)
{
    if (!attachment)
        return QString();
    if (!attachment->cur_msg.isEmpty())
        return attachment->cur_msg;
    const auto list = wm_StringUtils::array_from_compressed_base64_json_str(attachment->context);
    if (!list)
        return QString();
    for (auto it = list->crbegin(); it != list->crend(); ++it) {
        const QVariantMap m = it->toMap();
        if (m.value(QStringLiteral("role")).toString() == QLatin1String("assistant"))
            return m.value(QStringLiteral("content")).toString();
    }
    return QString();
}

void wm_MindMap::read_ai_confirms()
{
    wm_TextStorage *ts = m_text_storage;
    QTextDocument *doc = ts->document();
    const qsizetype n = ts->length();
    for (QTextBlock b = doc->findBlock(int(m_para_location)); b.isValid() && b.position() < n; b = b.next()) {
        const QString block_text = b.text();
        for (qsizetype i = block_text.indexOf(QChar::ObjectReplacementCharacter); i >= 0;
             i = block_text.indexOf(QChar::ObjectReplacementCharacter, i + 1)) {
            const qsizetype loc = b.position() + i;
            if (loc < m_para_location)
                continue;
            const auto object = ts->attribute(WM_ATTR_ATTACHMENT, loc).value<wm_TextAttachmentPtr>();
            auto *ai = dynamic_cast<wm_TextAttachmentAI *>(object.data());
            if (!ai || ai->get_type() != QLatin1String("aic"))
                continue;
            const QString m = ai_answer_text(ai);
            const qsizetype nl = loc > 0 && ts->attributed_substring({loc - 1, 1}).string() == QLatin1String("\n");
            const qsizetype start = loc - nl - m.size();
            if (start < 0 || ts->attributed_substring({start, m.size()}).string() != m)
                continue;
            QStringList ids;
            ParaRun run = run_at(doc, n, start);
            for (;;) {
                if (run.range.location < start + m.size() && (ids.isEmpty() || ids.last() != run.id))
                    ids.append(run.id);
                if (run.range.end() >= start + m.size() || !next_run(doc, n, run, &run))
                    break;
            }
            m_ai_confirm.insert(ai->key(), ids);
        }
    }
}

void wm_MindMap::read_section()
{
    wm_TextStorage *ts = m_text_storage;
    QTextDocument *doc = ts->document();
    const qsizetype n = ts->length();
    bool after_heading = false, from_heading = false;
    wm_Range title_range = wm_Range::none();
    wm_Range leading_range = wm_Range::none();
    wm_MindMapDataNode *last = nullptr;
    ParaRun run = run_at(doc, n, m_para_location);
    for (bool more = true; more; more = next_run(doc, n, run, &run)) {
        if (!leading_range.is_found())
            leading_range = run.range;
        if (run.id == m_leading_para_id && ends_with(run.id, "heading")) {
            QString title = ts->full_string(run.range);
            if (title.endsWith(QLatin1Char('\n')))
                title.chop(1);
            m_data.title = title;
            m_data.para_id = run.id;
            title_range = run.range;
            from_heading = true;
            after_heading = true;
            continue;
        }
        if (ends_with(run.id, "unorderlist")) {
            auto node = std::make_unique<wm_MindMapDataNode>();
            if (const KeptItem *kept = kept_item(run.id, run.range)) {
                node->level = kept->level;
                node->text = kept->text;
                node->text_hash = kept->text_hash;
            } else {
                node->level = ts->attribute(WM_ATTR_LEVEL, run.range.location).toLongLong();
                node->text = wm_MarkdownUtils::unorder_list_text(ts->full_string(run.range));
                node->text_hash = qHash(node->text);
            }
            node->para_id = run.id;
            node->para_range = run.range;
            wm_MindMapDataNode *raw = node.get();
            // Hang it under the nearest item before it that is shallower.
            wm_MindMapDataNode *parent = nullptr;
            if (last) {
                if (last->level == raw->level)
                    parent = last->parent;
                else if (last->level < raw->level)
                    parent = last;
                else
                    for (parent = last->parent; parent && parent->level >= raw->level; parent = parent->parent) {}
            }
            raw->parent = parent;
            (parent ? parent->children : m_data.nodes).push_back(std::move(node));
            last = raw;
            after_heading = false;
            continue;
        }
        // Any other paragraph ends the section, but one empty line may stand
        // between the heading and its list.
        const bool empty_line_after_heading = after_heading && run.range.length == 1;
        after_heading = false;
        if (!empty_line_after_heading)
            break;
    }
    if (from_heading) {
        m_data.editable = true;
        m_data.para_range = title_range;
    } else {
        m_data.title = QStringLiteral("# ") + wm_localized(QStringLiteral("default_title"));
        m_data.para_id = kDefTitleId;
        m_data.editable = false;
        m_data.para_range = leading_range;
    }
}

// ---------------------------------------------------------------- measuring and layout

QString wm_MindMap::theme_key() const
{
    return m_saving_image ? QStringLiteral("light") : wm_Colors::shared_color()->get_cur_theme();
}

namespace {

// The key of the level metrics: the scale, the theme and the node fonts
// (the family the option names, and the parsers' set of fonts, which
// follows the option once its notice has arrived).
QString level_metrics_key(double s, const QString &theme)
{
    return QString::number(s, 'g', 17) + QLatin1Char('|') + theme + QLatin1Char('|') +
           wm_Options::shared_options()->font_name() + QLatin1Char('|') +
           QString::number(wm_MarkdownExporter::shared_exporter()->mindmap_fonts_generation());
}

// A level's samples, set in the node font: the calibration line (its width
// is the level's wrapping width, its height the least text height) and the
// standard one-line height. The wide sample is a character most fonts take
// from a fallback: the first measuring in a process loads that font at each
// size, which was a large part of opening the first map. The answers depend
// only on what the key holds, so every map of the process shares them, each
// measured only when asked for (judging a large map's opening scale needs
// the deepest level's calibration alone), on any thread.
QSizeF level_sample(const QString &key, int level, bool standard, double s, const QColor &color)
{
    static QMutex lock;
    static QHash<QString, QSizeF> known;
    const QString at = key + QLatin1Char('#') + QString::number(level) + QLatin1Char(standard ? 's' : 'c');
    {
        QMutexLocker locked(&lock);
        const auto it = known.constFind(at);
        if (it != known.constEnd())
            return *it;
    }
    const double f = level_factor(level) * s;
    const QSizeF size =
        standard ? wm_StringUtils::size_for_width(1000, natural(QStringLiteral("# \u6211gH"), color, true, f), nullptr,
                                                  false)
                 : natural_size(natural(QString(15, QChar(0x6211)), color, false, f));
    QMutexLocker locked(&lock);
    if (known.size() > 384) // a long session's zoom steps: start over
        known.clear();
    known.insert(at, size);
    return size;
}

// The threads a map's texts are measured on, with the calling thread. They
// never end: the text engine keeps its fonts per thread, and fresh threads
// loading theirs, each in turn behind the font database's one lock, made a
// large map's helpers slower than none (and the calling thread waited on
// that lock too). Left to the process's end: its threads wait idle, and
// ending them after the application has gone would free fonts it has torn
// down already.
QThreadPool *measuring_pool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setExpiryTimeout(-1);
        p->setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
        return p;
    }();
    return pool;
}

} // namespace

void wm_MindMap::measure_ahead_of_first_map(std::function<void()> done)
{
    // What a map in the window opens with: the current theme and node font,
    // at scale 1 or, for a large map, 0.75. The keys and the colour are
    // read here, on the main thread.
    const QString theme = wm_Colors::shared_color()->get_cur_theme();
    struct Opening
    {
        QString key;
        double scale;
    };
    const std::vector<Opening> openings = {{level_metrics_key(1, theme), 1}, {level_metrics_key(0.75, theme), 0.75}};
    const QColor color = level_text_color(0, QString());
    // The fonts an item's marks are set in, at each level's size, laid out
    // so that the calling thread loads them.
    auto load_node_fonts = [openings, color] {
        wm_MarkdownExporter *exporter = wm_MarkdownExporter::shared_exporter();
        const QString sample = QStringLiteral("Plain **bold** *italic* ***both*** `code` ~~struck~~ \u6211");
        for (const Opening &o : openings)
            for (int level = 0; level < 3; ++level) {
                const wm_AttributedString parsed =
                    exporter->export_for_mindmap(level == 0 ? QStringLiteral("# ") + sample : sample, color, level == 0);
                wm_StringUtils::laid_out_size_for_width(
                    kUnbounded, exporter->scale_exported_contentor_mindmap(parsed, level_factor(level) * o.scale),
                    nullptr, false);
            }
    };
    // The main thread measures a map's first texts itself: its fonts are
    // loaded here, at once, before the helpers take the font database's lock.
    load_node_fonts();
    QThreadPool *pool = measuring_pool();
    const int threads = pool->maxThreadCount();
    auto started = std::make_shared<std::latch>(threads);
    auto left = std::make_shared<std::atomic<int>>(threads);
    for (int i = 0; i < threads; ++i) {
        pool->start([=] {
            // One task for each thread: each waits until all have started.
            started->arrive_and_wait();
            if (i == 0)
                for (const Opening &o : openings)
                    for (int level = 0; level < 3; ++level)
                        for (bool standard : {false, true})
                            level_sample(o.key, level, standard, o.scale, color);
            load_node_fonts();
            if (--*left == 0 && done)
                done();
        });
    }
}

void wm_MindMap::end_measuring_threads()
{
    measuring_pool()->waitForDone(10000);
}

QSizeF wm_MindMap::text_padding(qint64 level, double scale)
{
    return level_padding(int(std::clamp<qint64>(level, 0, 2)), scale);
}

void wm_MindMap::compute_level_metrics(double s)
{
    const QString key = level_metrics_key(s, theme_key());
    m_scaled_MINDMAP_MIN_NODE_WIDTH = 20 * s;
    if (key == m_metrics_key)
        return;
    m_metrics_key = key;
    m_measure_context = key + (m_saving_image ? QLatin1String("|image") : QLatin1String("|window"));
    m_measure_context_hash = qHash(m_measure_context);
    const QColor color = level_text_color(0, m_saving_image ? theme_key() : QString());
    for (int level = 0; level < 3; ++level) {
        const QSizeF cal = level_sample(key, level, false, s, color);
        m_level_width[level] = cal.width();
        m_level_min_height[level] = cal.height();
        m_level_standard_height[level] = level_sample(key, level, true, s, color).height();
    }
}

double wm_MindMap::least_frames_area(double scale)
{
    // Any node below the root: a measured frame is at least the least text
    // box with the padding of level 2 (deeper levels use it, level 1 pads
    // more and sets larger text); a waiting AI request is at least as tall
    // and its width at least its padding and the icon's room.
    const QSizeF pad = level_padding(2, scale);
    const double w = std::min(std::ceil(20 * scale + 2 * pad.width()), 20 * scale + 19);
    const QColor color = level_text_color(0, m_saving_image ? theme_key() : QString());
    const double h =
        std::ceil(level_sample(level_metrics_key(scale, theme_key()), 2, false, scale, color).height() + 2 * pad.height());
    qint64 count = 0;
    std::vector<const wm_MindMapDataNode *> stack;
    for (const auto &n : m_data.nodes)
        stack.push_back(n.get());
    while (!stack.empty()) {
        const wm_MindMapDataNode *n = stack.back();
        stack.pop_back();
        // Waiting AI requests are left out of a map saved as an image.
        if (!m_saving_image || !n->text.startsWith(QLatin1String("![ait:")))
            ++count;
        // A folded item's children are not built.
        if (m_folded_bullets.contains(n->para_id))
            continue;
        for (const auto &c : n->children)
            stack.push_back(c.get());
    }
    return double(count) * w * h;
}

std::unique_ptr<wm_MindMapNode> wm_MindMap::generate_layout(double scale, int style,
                                                            const QString &dragging_para_id)
{
    m_dragging_para_id = dragging_para_id;
    std::unique_ptr<wm_MindMapStyleRender> render = wm_MindMapStyleRender::create_style(style, scale);
    compute_level_metrics(scale);
    ++m_layout_generation;
    m_last_measured = 0;

    std::unique_ptr<wm_MindMapNode> root = render->create_node();
    root->level = 0;
    root->original_text = m_data.title;
    root->para_id = m_data.para_id;
    root->para_range = m_data.para_range;
    root->editable = m_data.editable;
    measure_ahead(scale);
    measure_node(root.get(), scale);
    root->children = create_children(m_data.nodes, root.get(), scale, 1, *render);
    render->generate_layout(root.get());

    // Measurements no layout asked for in the last two are of texts that
    // are gone (or of another scale).
    for (auto it = m_measured.begin(); it != m_measured.end();) {
        if (it.value()->used < m_layout_generation - 1)
            it = m_measured.erase(it);
        else
            ++it;
    }
    return root;
}

std::vector<std::unique_ptr<wm_MindMapNode>>
wm_MindMap::create_children(const std::vector<std::unique_ptr<wm_MindMapDataNode>> &nodes, wm_MindMapNode *parent,
                            double scale, qint64 level, const wm_MindMapStyleRender &render)
{
    std::vector<std::unique_ptr<wm_MindMapNode>> out;
    out.reserve(nodes.size());
    for (const auto &d : nodes) {
        std::unique_ptr<wm_MindMapNode> node = render.create_node();
        node->level = level;
        node->original_text = d->text;
        node->para_id = d->para_id;
        node->para_range = d->para_range;
        node->editable = true;
        node->parent = parent;
        if (!m_dragging_para_id.isEmpty() && m_dragging_para_id == node->para_id)
            node->dragging = true;
        const bool measured = measure_node(node.get(), scale, d->text_hash);
        if (m_folded_bullets.contains(node->para_id) && !d->children.empty()) {
            node->folded = true;
        } else {
            node->folded = false;
            node->children = create_children(d->children, node.get(), scale, level + 1, render);
        }
        if (measured)
            out.push_back(std::move(node));
    }
    return out;
}

wm_MindMap::MeasureKey wm_MindMap::measure_key(bool thinking, int level, const QString &text, size_t text_hash) const
{
    if (thinking)
        return MeasureKey{m_measure_context, -1, QString(), qHashMulti(m_measure_context_hash, -1)};
    return MeasureKey{m_measure_context, level, text, qHashMulti(m_measure_context_hash, level, text_hash)};
}

void wm_MindMap::measure_ahead(double s)
{
    // The texts of the layout to come, in order, with the hashes the model
    // made; then one look-up each in a table grown once.
    struct Wanted
    {
        int level;
        const QString *text;
        size_t hash;
    };
    std::vector<Wanted> wanted;
    const size_t title_hash = qHash(m_data.title);
    wanted.push_back({0, &m_data.title, title_hash});
    std::function<void(const std::vector<std::unique_ptr<wm_MindMapDataNode>> &, qint64)> walk =
        [&](const std::vector<std::unique_ptr<wm_MindMapDataNode>> &nodes, qint64 level) {
            for (const auto &d : nodes) {
                wanted.push_back({int(std::clamp<qint64>(level, 0, 2)), &d->text, d->text_hash});
                if (!(m_folded_bullets.contains(d->para_id) && !d->children.empty()))
                    walk(d->children, level + 1);
            }
        };
    walk(m_data.nodes, 1);
    m_measured.reserve(m_measured.size() + qsizetype(wanted.size()));
    struct Job
    {
        int level;
        const QString *text;
        Measured *result;
    };
    std::vector<Job> jobs;
    for (const Wanted &w : wanted) {
        if (w.text->startsWith(QLatin1String("![ait:")))
            continue; // a waiting AI request: measured in order, it is rare
        std::shared_ptr<Measured> &slot = m_measured[measure_key(false, w.level, *w.text, w.hash)];
        if (slot)
            continue;
        // Filled below, before any layout reads it; the table owns it, and
        // its growth moves the pointer, not the measurement.
        slot = std::make_shared<Measured>();
        jobs.push_back({w.level, w.text, slot.get()});
    }
    m_last_measured += qint64(jobs.size());
    const QString theme = m_saving_image ? theme_key() : QString();
    const QColor colors[3] = {level_text_color(0, theme), level_text_color(1, theme), level_text_color(2, theme)};
    std::atomic<size_t> next{0};
    auto work = [&](size_t until) {
        for (size_t i; (i = next.fetch_add(1)) < until;)
            measure_text(*jobs[i].result, jobs[i].level, *jobs[i].text, s, colors[jobs[i].level]);
    };
    // A few texts (an edit's rebuild) are measured faster than threads start.
    constexpr size_t k_worth_threads = 64;
    if (jobs.size() < k_worth_threads) {
        work(jobs.size());
        return;
    }
    // A few texts alone first: the words and fonts they measure are shared
    // with the helpers, which would otherwise each load the same fonts at
    // once (a process's first map, or once the pool has ended idle threads).
    constexpr size_t k_alone = 24;
    work(k_alone);
    next = k_alone;
    // Only threads free now help: the calling thread never waits for a
    // helper that has not started.
    QSemaphore finished;
    int helpers = 0;
    QThreadPool *pool = measuring_pool();
    const int helpers_wanted = pool->maxThreadCount();
    while (helpers < helpers_wanted && pool->tryStart([&] {
        work(jobs.size());
        finished.release();
    }))
        ++helpers;
    work(jobs.size());
    finished.acquire(helpers);
}

void wm_MindMap::measure_text(Measured &m, int level, const QString &text, double s, const QColor &color) const
{
    const wm_AttributedString parsed =
        wm_MarkdownExporter::shared_exporter()->export_for_mindmap(text, color, level == 0);
    const double W = m_level_width[level];
    const double f = s * level_factor(level);
    auto items = std::make_shared<wm_MindMapNodeItems>();
    double cw = 0, ch = 0;
    qint64 lines = 0;
    parsed.for_each_attribute(WM_DOC_IMAGE, {0, parsed.length()}, [&](const QVariant &v, wm_Range r) {
        wm_MindMapNodeDrawingItem item;
        if (v.isValid() && v.canConvert<QImage>()) {
            item.drawing_type = QStringLiteral("image");
            item.image = v.value<QImage>();
            const QSize px = wm_ImageUtils::get_image_size(item.image);
            double iw = px.width(), ih = px.height();
            if (iw > W) {
                ih = wm_mm_round(ih * W / iw);
                iw = W;
                cw = W;
            } else {
                cw = std::max(cw, iw);
            }
            item.drawing_width = iw;
            item.drawing_height = ih;
            ch += ih;
            lines += 2;
        } else {
            wm_AttributedString run = parsed.substring(r);
            if (f != 1)
                run = wm_MarkdownExporter::shared_exporter()->scale_exported_contentor_mindmap(run, f);
            qint64 k = 1;
            const QSizeF size = wm_StringUtils::size_for_width(W, run, &k, false);
            item.drawing_type = QStringLiteral("text");
            item.text = run;
            item.drawing_width = std::ceil(size.width());
            item.drawing_height = size.height();
            cw = std::max(cw, size.width());
            ch += size.height();
            lines += k;
        }
        items->push_back(std::move(item));
    });
    if (items->empty()) {
        wm_MindMapNodeDrawingItem item;
        item.drawing_type = QStringLiteral("text");
        item.text = parsed;
        items->push_back(std::move(item));
        lines = 1;
    }
    m.scaled_font_size = 18 * level_factor(level) * s;
    m.holds_ai_answer = text.contains(QLatin1String("![aic:"));
    ch += 10.0 * double(items->size() - 1);
    m.drawing_height = ch;
    if (lines == 1) {
        // One text item on one line: laid out unbounded it is the
        // same line, so its measured height is its natural one.
        const double first = items->front().drawing_height;
        m.rendering_offset = (ch - first) / 3;
        ch = m_level_standard_height[level];
    }
    cw = std::max(cw, m_scaled_MINDMAP_MIN_NODE_WIDTH);
    ch = std::max(ch, m_level_min_height[level]);
    const QSizeF pad = level_padding(level, s);
    m.size = QSizeF(std::ceil(cw + 2 * pad.width()), std::ceil(ch + 2 * pad.height()));
    m.items = std::move(items);
}

bool wm_MindMap::measure_node(wm_MindMapNode *node, double s)
{
    return measure_node(node, s, qHash(node->original_text));
}

bool wm_MindMap::measure_node(wm_MindMapNode *node, double s, size_t text_hash)
{
    const bool thinking = node->is_thinking();
    if (thinking && m_saving_image)
        return false;
    const int level = int(std::clamp<qint64>(node->level, 0, 2));
    std::shared_ptr<Measured> &slot = m_measured[measure_key(thinking, level, node->original_text, text_hash)];
    if (!slot) {
        ++m_last_measured;
        if (thinking) {
            slot = std::make_shared<Measured>();
            Measured &m = *slot;
            // The view draws the hint itself; 19 unscaled points leave room
            // for its animated icon.
            QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
            font.setPointSizeF(16);
            const wm_AttributedString hint(wm_localized(QStringLiteral("ai_thinking")) + QStringLiteral("..."),
                                           {{WM_ATTR_FONT, font}});
            const QSizeF size =
                natural_size(wm_MarkdownExporter::shared_exporter()->scale_exported_contentor_mindmap(hint, s));
            m.scaled_font_size = 18 * s;
            m.size = QSizeF(std::ceil(size.width() + 20 * s) + 19,
                            std::ceil(20 * s + std::max(size.height(), m_level_min_height[2])));
        } else {
            slot = std::make_shared<Measured>();
            measure_text(*slot, level, node->original_text, s,
                         level_text_color(level, m_saving_image ? theme_key() : QString()));
        }
    }
    slot->used = m_layout_generation;
    const Measured &m = *slot;
    node->text_items = m.items;
    node->scaled_font_size = m.scaled_font_size;
    node->rendering_offset = m.rendering_offset;
    node->drawing_height = m.drawing_height;
    node->set_holds_ai_answer(m.holds_ai_answer);
    node->frame = QRectF(QPointF(0, 0), m.size);
    node->full_size = m.size;
    node->scale = s;
    return true;
}
