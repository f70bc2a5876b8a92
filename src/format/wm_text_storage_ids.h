#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <vector>

class QTextBlock;
class QTextDocument;

// The para ids of a storage's paragraphs, kept beside the document rather
// than in each block's format: an id differs from paragraph to paragraph,
// so a format holding it was one format (its properties, its place in the
// document's format table) per paragraph, where paragraphs of one style now
// share one. A block holds its id as a number (QTextBlock::userState(),
// which Qt keeps in the block itself at no cost) naming an entry here.
//
// An id as the renderer makes it (a 36-character upper-case GUID, "_" and
// a kind) is kept as its 16 bytes and the kind's number; any other as its
// string. Entries are never changed once made (blocks may share one, as the
// cells of a table do); those no block names any more are dropped by
// compact_if_sparse(). The table is a child of the document it serves, so
// that whatever holds a block (a view, the layout) reads its id.
class wm_ParaIdTable : public QObject
{
public:
    // What a block names: kNotSet for a block the document made itself
    // (QTextBlock's own default), kNone for one given no id.
    static constexpr int kNotSet = -1;
    static constexpr int kNone = 0;

    explicit wm_ParaIdTable(QTextDocument *doc);
    // The table of doc (made when make and doc has none yet).
    static wm_ParaIdTable *of(const QTextDocument *doc);
    static wm_ParaIdTable *make_for(QTextDocument *doc);
    // The para id of block ("" when it has none).
    static QString id_of(const QTextBlock &block);

    // The id a block's number stands for ("" for kNotSet, kNone or a number
    // out of range).
    QString id(int state) const;
    // The number that stands for id: an existing one when near already holds
    // that id (the block's own, or its neighbour's), else a new entry.
    int state_for(const QString &id, int near = kNotSet, int also_near = kNotSet);
    // Whether state stands for id.
    bool holds(int state, const QString &id) const;
    // Whether block's id is id, and whether it ends with kind: a walk over
    // every paragraph asks these without an id string made for each.
    static bool holds(const QTextBlock &block, const QString &id);
    bool ends_with(int state, QLatin1StringView kind) const;
    // How many id strings id() has made since start (diagnostics).
    static qint64 strings_made();

    // A new entry for what state stands for in from (kNone for none), its
    // id copied as kept, with no string made: a packed copy of a long
    // stretch of paragraphs takes their ids so.
    int copy_entry(const wm_ParaIdTable &from, int state);

    // Gives block the number of id (see state_for), reusing what the block
    // or the block before it holds; answers whether the block's id changed.
    bool set(QTextBlock &block, const QString &id);

    // Drops the entries no block of doc names when they are many, and
    // numbers the blocks anew. Only between writes: a number taken before
    // names another entry after.
    void compact_if_sparse(QTextDocument *doc);
    size_t entries() const { return m_entries.size(); }
    // Room for more entries without moving those there are (a long paste's
    // paragraphs, each given an id of its own), and a little over: the
    // paragraphs where its slices meet are given theirs again.
    // (Never less than half as much again, as reserve_blocks.)
    void reserve(size_t more)
    {
        const size_t want = m_entries.size() + more + more / 16 + 256;
        if (want > m_entries.capacity())
            m_entries.reserve(std::max(want, m_entries.capacity() + m_entries.capacity() / 2));
    }
    size_t room() const { return m_entries.capacity(); }

private:
    struct Entry
    {
        std::array<quint8, 16> guid{};
        quint16 kind = 0; // into m_kinds; kOther: guid's first 4 bytes index m_others
    };
    static constexpr quint16 kOther = 0xFFFF;
    // The compact form of id, if it has one.
    bool encode(const QString &id, Entry *out);
    // Like encode, without learning a new kind (false for an unknown one).
    bool encode_known(const QString &id, Entry *out) const;
    static bool parse_guid(const QString &id, std::array<quint8, 16> *guid);
    static bool same(const Entry &a, const Entry &b);
    // The character at of the id e stands for, with kind its kind.
    static char16_t id_char(const Entry &e, const QString &kind, qsizetype at);
    // The number of id: the first of near that stands for it, else a new
    // entry's.
    int find_or_add(const QString &id, std::initializer_list<int> near);

    std::vector<Entry> m_entries;
    QStringList m_kinds;
    std::vector<QString> m_others;
};
