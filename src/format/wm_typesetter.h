#pragma once

#include <QSet>
#include <QString>

// The set of paragraphs whose line breaks are folded away (the editor owns
// the set and passes it by reference; nothing is folded while it is null).
class wm_Typesetter
{
public:
    void set_folded_paras(const QSet<QString> *paras) { m_folded_paras = paras; }
    const QSet<QString> *folded_paras() const { return m_folded_paras; }
    bool breaks_folded(const QString &para_id) const { return m_folded_paras && m_folded_paras->contains(para_id); }

private:
    const QSet<QString> *m_folded_paras = nullptr;
};
