#pragma once

#include <QSet>
#include <QString>

// The set of paragraphs whose characters are hidden (folded list items and
// their children). Hidden syntax inside visible paragraphs is drawn with the
// zero-advance hidden font and needs nothing here.
class wm_GlyphGenerator
{
public:
    void set_folded_paras(const QSet<QString> *paras) { m_folded_paras = paras; }
    const QSet<QString> *folded_paras() const { return m_folded_paras; }
    bool glyphs_hidden(const QString &para_id) const { return m_folded_paras && m_folded_paras->contains(para_id); }

private:
    const QSet<QString> *m_folded_paras = nullptr;
};
