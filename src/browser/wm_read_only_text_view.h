#pragma once

#include "format/wm_text_view.h"

#include <memory>

// A sheet's Markdown shown read-only as the editor renders it, in a text
// storage of its own that set_content replaces wholesale (the version
// history's preview).
class wm_ReadOnlyTextView : public wm_TextView
{
    Q_OBJECT
public:
    explicit wm_ReadOnlyTextView(QWidget *parent = nullptr);
    ~wm_ReadOnlyTextView() override;

    // Renders markdown into a new storage, caret at the start, no selection.
    void set_content(const QString &markdown);
    QString content() const;
    // Redraws what is visible (after scrolling).
    void refresh_editor();
    // Fonts, theme background and text colour again, and the text re-rendered.
    void refresh_for_options_changed();

private:
    std::unique_ptr<wm_TextStorage> m_storage;
    QString m_markdown;
};
