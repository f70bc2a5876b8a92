#pragma once

#include <QSet>
#include <QString>

class wm_TextStorage;

// What the shell asks of a mind-map window's controller: the menu commands
// while its window is the active one, and keeping the map in step with the
// editor it was opened from. Every call does nothing by default.
class wm_MindMapCommands
{
public:
    virtual ~wm_MindMapCommands() = default;

    // The storage the map is built from.
    virtual wm_TextStorage *text_storage() const { return nullptr; }
    virtual void update_folded_paras(const QSet<QString> &folded_paras, const QSet<QString> &folded_bullets) {}
    // Selects the node and puts it into edit mode.
    virtual void select_node(const QString &para_id) {}

    virtual void insert_topic() {}
    virtual void insert_subtopic() {}
    virtual void zoom_def() {}
    virtual void zoom_inc() {}
    virtual void zoom_dec() {}
    virtual void fold_subtopic() {}
    // 0 logical, 1 standard, 2 timeline, 3 tree organisation, 4 organisation chart.
    virtual void select_style(int style) {}
    virtual void save_image() {}
    virtual void ext_node() {}
    virtual void gen_article() {}

    // What the menus show of the map: a node is selected; the selected node
    // can be folded or unfolded (folded: it is folded now); the layout style.
    virtual bool selected_node() const { return false; }
    virtual bool can_fold_subtopic(bool *folded) const
    {
        if (folded)
            *folded = false;
        return false;
    }
    virtual int get_style() const { return 0; }
};
