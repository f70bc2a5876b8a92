#pragma once

#include "format/wm_layout_manager.h"
#include "textviews/wm_small_editor.h"

#include <QFont>

// The chat's input: a small multi-line view in which a prompt is typed in
// the sheet dialect. Markup is rendered as it is typed but every character
// stays in the text (the Markdown is the text itself). Return sends
// (text_done), Shift+Return or Ctrl+Return breaks the line. A paste is
// reduced to Markdown: HTML through the chat converter
// (wm_SmallHtmlToMarkdown, off the GUI thread), plain text with its bullet
// lines' indentation made tabs, one per level. It reports the height its
// text needs, so the chat can grow the box.
class wm_TinyEditor : public wm_SmallEditor
{
    Q_OBJECT
public:
    explicit wm_TinyEditor(QWidget *parent = nullptr);

    QString text() const { return markdown(); }
    void set_text(const QString &text);
    void theme_changed();

    // Full height of one line of the editor's font, and half its spacing.
    double line_full_height() const { return m_line_full_height; }

    // Bullet lines ("- ", "+ ", "* ", "• ") of text with their leading
    // blanks and tabs turned into one tab per level; other lines unchanged.
    static QString normalise_list_indentation(const QString &text);
    // text, lists normalised, rendered in place of the selection.
    void insert_text(const QString &text);
    void insert_html(const QString &html);
    bool html_pending() const { return m_html_pending > 0; }
    void paste_text() override;

Q_SIGNALS:
    // Return: send the prompt (the text is not changed).
    void text_done();

protected:
    wm_Attributes typing_attributes() const override;
    bool special_key(QKeyEvent *event) override;
    void paste_mime(const QMimeData *mime) override;

private:
    // Each line the full height of the editor's font, its text moved down
    // by half the spacing.
    class LineHeights : public wm_LineHeightDelegate
    {
    public:
        explicit LineHeights(wm_TinyEditor *editor) : m_editor(editor) {}
        void should_set_line_fragment(const QTextBlock &block, const QTextLine &line, LineFragment &f) override;

    private:
        wm_TinyEditor *m_editor;
    };

    wm_AttributedString render(const QString &markdown) const;

    QFont m_font;
    double m_line_full_height = 0, m_half_line_spacing = 0;
    LineHeights m_line_heights{this};
    int m_html_pending = 0;
};
