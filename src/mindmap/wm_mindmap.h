#pragma once

#include "format/wm_text_storage.h"
#include "mindmap/wm_mindmap_node.h"
#include "platform/wm_range.h"

#include <QHash>
#include <QHashFunctions>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

class wm_MindMapStyleRender;

// Posted on the main queue when a map's section is lost (object: the model;
// user info "para_id": the leading paragraph's id). The map's window closes.
inline const QString WM_MINDMAP_PARA_ID_NOT_FOUND_NOTIFICATION =
    QStringLiteral("WM_MINDMAP_PARA_ID_NOT_FOUND_NOTIFICATION");

// One list item of a map's section, as read from the text.
struct wm_MindMapDataNode
{
    qint64 level = 0;
    QString text; // the item's Markdown without indentation, marker and line end
    size_t text_hash = 0; // qHash(text), made once: measuring looks texts up on every layout
    QString para_id;
    wm_Range para_range;
    wm_MindMapDataNode *parent = nullptr; // back reference
    std::vector<std::unique_ptr<wm_MindMapDataNode>> children;
};

// The section of a sheet a map shows: its title and the tree of its items.
struct wm_MindMapData
{
    QString title;   // the heading's Markdown, or "# " and the default title
    QString para_id; // the heading's id, or "DEFTITLE_unorderlist"
    std::vector<std::unique_ptr<wm_MindMapDataNode>> nodes;
    bool editable = false; // the title comes from a heading
    wm_Range para_range = wm_Range::none();
    bool found = false;    // false: the section was not found, the rest is empty
};

// The model of one mind map: one section of a sheet, read from the sheet's
// text storage (the editor's displayed text) — a heading with the bullet
// list below it, or a bullet list standing on its own. The model never
// writes the text: edits made on the map reach the sheet through the editor,
// and the sheet's edit notification comes back here as update_para_range(),
// which moves the section's location and reads the section again.
//
// generate_layout() answers a new, measured and laid-out node tree each
// time (the caller owns it). Measuring a node is the costly part, so each
// measurement is kept, keyed by everything it depends on (the node's
// Markdown, level, scale, theme and the editor font): a rebuild after one
// edit measures only the node that changed.
//
// The text storage belongs to the sheet: the model watches it through a
// QPointer and reads a vanished storage as a lost section.
class wm_MindMap : public QObject
{
    Q_OBJECT
public:
    wm_MindMap(wm_TextStorage *text_storage, const QString &para_id, qsizetype para_location,
               const QSet<QString> &folded_paras, const QSet<QString> &folded_bullets, bool saving_image,
               QObject *parent = nullptr);
    ~wm_MindMap() override;

    void update_folded_paras(const QSet<QString> &folded_paras, const QSet<QString> &folded_bullets);
    // An edit of the text storage: the re-rendered range after the edit and
    // the change of length. Answers true (the caller rebuilds).
    bool update_para_range(wm_Range replace_range, qint64 delta_length);
    void generate_data();

    std::unique_ptr<wm_MindMapNode> generate_layout(double scale, int style, const QString &dragging_para_id);
    // A floor under the summed areas of the node frames a layout at the
    // scale makes, from the node count and the smallest frame each level
    // allows; no text is measured. Frames never overlap and lie inside the
    // map, so the map is at least this large.
    double least_frames_area(double scale);
    // Sets a node's sizes from its text; false only for a waiting AI request
    // in a map built to be saved as an image (it is left out of the tree).
    bool measure_node(wm_MindMapNode *node, double scale);

    wm_TextStorage *text_storage() const { return m_text_storage; }
    const wm_MindMapData &data() const { return m_data; }
    const QString &leading_para_id() const { return m_leading_para_id; }
    // The leading paragraph's current location; not_found once lost.
    qsizetype para_loc() const { return m_para_location; }
    // AI answers waiting for keep or discard: request key to the para ids of
    // the paragraphs that hold the answer.
    const QHash<QString, QStringList> &ai_confirm() const { return m_ai_confirm; }
    bool saving_image() const { return m_saving_image; }
    const QSet<QString> &folded_bullets() const { return m_folded_bullets; }

    // The level metrics of the last layout (tests).
    double level_width(int level) const { return m_level_width[std::min(level, 2)]; }
    double level_min_height(int level) const { return m_level_min_height[std::min(level, 2)]; }
    double level_standard_height(int level) const { return m_level_standard_height[std::min(level, 2)]; }
    // The room between a node's frame and its text at a level and scale.
    static QSizeF text_padding(qint64 level, double scale);
    // How many nodes the last layout measured afresh (benchmarks, tests).
    qint64 last_measured_count() const { return m_last_measured; }
    // How many layouts the map has made (tests).
    qint64 layout_count() const { return m_layout_generation; }

    // Readies the measuring of the process's first map, off the main
    // thread: the level metrics a map in the window opens with (the current
    // theme and node font, at the two opening scales; loading the fallback
    // font they need at each size was a large part of opening it), and the
    // node fonts in each of the threads that help measure a large map.
    // Called once the app has started; done, if given, is called on a
    // helper thread when all is measured.
    static void measure_ahead_of_first_map(std::function<void()> done = {});
    // Waits for the measuring threads' work and ends them (they otherwise
    // last for the process), while the application's fonts still exist.
    static void end_measuring_threads();

    // The answer text of an "aic" placeholder: the object's own, else the
    // last assistant message of its context.
    static QString ai_answer_text(const class wm_TextAttachmentAI *attachment);

private:
    struct Measured;
    // An item read by the last rebuild, offered to the next one.
    struct KeptItem
    {
        wm_Range range;
        qint64 level = 0;
        QString text;
        size_t text_hash = 0;
    };
    void keep_items_outside(wm_Range replace_range, qint64 delta_length);
    const KeptItem *kept_item(const QString &para_id, wm_Range range) const;
    bool find_leading_paragraph();
    void read_ai_confirms();
    void read_section();
    std::vector<std::unique_ptr<wm_MindMapNode>>
    create_children(const std::vector<std::unique_ptr<wm_MindMapDataNode>> &nodes, wm_MindMapNode *parent,
                    double scale, qint64 level, const wm_MindMapStyleRender &render);
    void compute_level_metrics(double scale);
    // A measurement's key: the level metrics and image form it was made
    // under, the level (-1: a waiting AI request) and the node's text. Its
    // strings are shared with the model and the metrics, so making a key
    // copies no characters (keys holding a copy of each text were a large
    // part of opening a map), and its hash is made from the text's hash the
    // model keeps: hashing every long item text on each look-up (and again
    // as the table grew) was a large part of opening and of every rebuild.
    struct MeasureKey
    {
        QString context;
        int level = 0;
        QString text;
        size_t hash = 0;
        bool operator==(const MeasureKey &o) const
        {
            return hash == o.hash && level == o.level && text == o.text && context == o.context;
        }
        friend size_t qHash(const MeasureKey &k, size_t seed = 0) { return k.hash ^ seed; }
    };
    MeasureKey measure_key(bool thinking, int level, const QString &text, size_t text_hash) const;
    bool measure_node(wm_MindMapNode *node, double scale, size_t text_hash);
    void measure_text(Measured &m, int level, const QString &text, double scale, const QColor &color) const;
    void measure_ahead(double scale);
    QString theme_key() const;
    void lost();

    QPointer<wm_TextStorage> m_text_storage;
    QSet<QString> m_folded_paras;
    QSet<QString> m_folded_bullets;
    QString m_dragging_para_id;
    bool m_saving_image = false;
    wm_MindMapData m_data;
    QString m_leading_para_id;
    qsizetype m_para_location = wm_Range::not_found;
    QHash<QString, QStringList> m_ai_confirm;
    bool m_lost_posted = false;

    // Between an edit's notice and the rebuild it causes: the items of the
    // last rebuild by para id, with the edit's re-rendered range and change
    // of length. An item wholly outside that range kept its Markdown, and
    // reading an item's Markdown back from the displayed text is the costly
    // part of a rebuild.
    QHash<QString, KeptItem> m_kept_items;
    wm_Range m_kept_window = wm_Range::none();
    qint64 m_kept_delta = 0;

    // Level metrics: 0 the root, 1 the main topics, 2 every deeper level.
    double m_scaled_MINDMAP_MIN_NODE_WIDTH = 20;
    double m_level_width[3] = {};
    double m_level_min_height[3] = {};
    double m_level_standard_height[3] = {};
    QString m_metrics_key;

    // Measurements kept for the next layouts; entries no layout used for
    // two layouts are dropped.
    QHash<MeasureKey, std::shared_ptr<Measured>> m_measured;
    QString m_measure_context;
    size_t m_measure_context_hash = 0;
    qint64 m_layout_generation = 0;
    qint64 m_last_measured = 0;
};
