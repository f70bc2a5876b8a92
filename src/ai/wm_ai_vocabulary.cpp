// The AI manager's vocabulary: the built-in actions, where their answers go,
// the menu groups and the chat's "/" commands.
#include "ai/wm_ai.h"

#include "platform/wm_localized.h"
#include "store/wm_string_utils.h"

namespace {

// One built-in action. build_tables spreads each row over three lookup tables, so a new action
// starts with a row here.
struct Builtin
{
    // Also the key under which update_commands looks up the action's localized title.
    const char *feature_id;
    // Not always the id without its prefix: "ai_polish_light" has the type "polish".
    const char *ai_type;
    // "from" means the answer goes back to where the request was made; get_result_at_by_ai_type
    // resolves it.
    const char *result_at;
    bool allows_empty;
};

// In the order the tables take them: a lookup by value finds the first.
constexpr Builtin k_builtins[] = {
    {"ask_ai", "chat", "from", true},
    {"ai_outline", "outline", "editor", false},
    {"ai_summary", "summary", "editor", false},
    {"ai_fixspelling", "fixspelling", "chat", false},
    {"ai_brainstorm", "brainstorm", "editor", true},
    {"ai_review", "ai_review", "chat", false},
    {"chat_shendu", "chat_shendu", "chat", false},
    {"ai_polish_light", "polish", "editor", false},
    {"ai_polish_deep", "polish_deep", "editor", false},
    {"ai_polish_poetic", "polish_poetic", "editor", false},
    {"ai_polish_concise", "polish_concise", "editor", false},
    {"ai_changestyle_formal", "change_style_formal", "editor", false},
    {"ai_changestyle_narrative", "change_style_narrative", "editor", false},
    {"ai_changestyle_humor", "change_style_humor", "editor", false},
    {"ai_changestyle_marketing", "change_style_marketing", "editor", false},
    {"ai_changestyle_storytelling", "change_style_storytelling", "editor", false},
    {"ai_changestyle_gzh", "change_style_gzh", "editor", false},
    {"ai_changestyle_xhs", "change_style_xhs", "editor", false},
    {"ai_changestyle_dy", "change_style_dy", "editor", false},
    {"ai_changestyle_bz", "change_style_bz", "editor", false},
    {"ai_shorten", "shorten", "editor", false},
    {"ai_expand", "expand", "editor", false},
    {"ai_extend", "extend", "editor", false},
    {"ai_translate_eng", "translate_eng", "editor", false},
    {"ai_translate_kor", "translate_kor", "editor", false},
    {"ai_translate_chs", "translate_chs", "editor", false},
    {"ai_translate_jap", "translate_jap", "editor", false},
    {"ai_translate_spa", "translate_spa", "editor", false},
    {"ai_translate_fra", "translate_fra", "editor", false},
    {"ai_translate_por", "translate_por", "editor", false},
    {"ai_translate_ger", "translate_ger", "editor", false},
    {"ai_translate_ita", "translate_ita", "editor", false},
    {"ai_translate_nld", "translate_nld", "editor", false},
    {"ai_translate_ind", "translate_ind", "editor", false},
};

// Keeps table order. The prefix needs its trailing underscore to stand for a group's members:
// "ai_polish_" gives four ids, "ai_translate_" eleven.
QStringList ids_with_prefix(const char *prefix)
{
    QStringList out;
    for (const Builtin &b : k_builtins)
        if (QLatin1String(b.feature_id).startsWith(QLatin1String(prefix)))
            out << QString::fromLatin1(b.feature_id);
    return out;
}

// Null means no such key, which sets a missing row apart from one holding false or "". The pointer
// leads into the list, so it must not be kept across a change to the table.
template <class V> const V *find_value(const QList<QPair<QString, V>> &table, const QString &key)
{
    for (const auto &row : table)
        if (row.first == key)
            return &row.second;
    return nullptr;
}

// An existing key keeps its place and only its value changes. That matters because the lookups by
// value return the first matching row.
template <class V> void set_value(QList<QPair<QString, V>> &table, const QString &key, const V &value)
{
    for (auto &row : table)
        if (row.first == key) {
            row.second = value;
            return;
        }
    table.append({key, value});
}

} // namespace

// Built on the first call and then shared. "ask_ai" is left out, so these are the 33 actions other
// than the plain question.
const QStringList &wm_AI::builtin_feature_ids()
{
    static const QStringList ids = [] {
        QStringList out;
        for (const Builtin &b : k_builtins)
            if (QLatin1String(b.feature_id) != QLatin1String("ask_ai"))
                out << QString::fromLatin1(b.feature_id);
        return out;
    }();
    return ids;
}

// Rows are appended without a search for the same key, so a row already present would win over the
// one added here.
void wm_AI::build_tables()
{
    for (const Builtin &b : k_builtins) {
        const QString id = QString::fromLatin1(b.feature_id);
        const QString type = QString::fromLatin1(b.ai_type);
        m_aitype_result_at.append({type, QString::fromLatin1(b.result_at)});
        m_feature_id_aitype.append({id, type});
        m_ai_type_allows_empty.append({type, b.allows_empty});
    }
    // Groups can nest: "ai_changetone" lists "ai_changestyle_selfmedia", which is itself a key
    // with four actions. The translate menu offers four of the eleven languages in k_builtins; the
    // others still get commands in update_commands.
    m_subitems = {
        {QStringLiteral("lumra_ai"), get_ai_menuitems_with_full_empty(false, false, true)},
        {QStringLiteral("ai_polish"),
         {QStringLiteral("ai_polish_light"), QStringLiteral("ai_polish_deep"), QStringLiteral("-"),
          QStringLiteral("ai_polish_poetic"), QStringLiteral("ai_polish_concise")}},
        {QStringLiteral("ai_changetone"),
         {QStringLiteral("ai_changestyle_formal"), QStringLiteral("ai_changestyle_narrative"),
          QStringLiteral("ai_changestyle_humor"), QStringLiteral("ai_changestyle_marketing"),
          QStringLiteral("ai_changestyle_storytelling"), QStringLiteral("ai_changestyle_selfmedia")}},
        {QStringLiteral("ai_changestyle_selfmedia"),
         {QStringLiteral("ai_changestyle_gzh"), QStringLiteral("ai_changestyle_xhs"),
          QStringLiteral("ai_changestyle_dy"), QStringLiteral("ai_changestyle_bz")}},
        {QStringLiteral("ai_translate"),
         {QStringLiteral("ai_translate_eng"), QStringLiteral("ai_translate_chs"),
          QStringLiteral("ai_translate_kor"), QStringLiteral("ai_translate_jap")}},
        {QStringLiteral("ai_adjust"),
         {QStringLiteral("ai_shorten"), QStringLiteral("ai_expand"), QStringLiteral("ai_extend")}},
    };
}

// full_empty wins over at_empty. It leaves only brainstorm and perhaps ask_ai, both of which
// accept empty input. The other two cases hold the same items, eleven with ask_ai, and differ in
// order: at_empty puts brainstorm first, the ordinary list puts it after the middle group.
QStringList wm_AI::get_ai_menuitems_with_full_empty(bool full_empty, bool at_empty, bool including_ask_ai)
{
    const QString ask = QStringLiteral("ask_ai");
    const QString brainstorm = QStringLiteral("ai_brainstorm");
    const QStringList middle{QStringLiteral("ai_polish"),  QStringLiteral("ai_changetone"),
                             QStringLiteral("ai_adjust"),  QStringLiteral("ai_outline"),
                             QStringLiteral("ai_summary"), QStringLiteral("ai_fixspelling"),
                             QStringLiteral("ai_translate")};
    const QStringList tail{QStringLiteral("ai_review"), QStringLiteral("chat_shendu")};
    QStringList out;
    if (full_empty) {
        out << brainstorm;
        if (including_ask_ai)
            out << ask;
    } else if (at_empty) {
        out << brainstorm;
        if (including_ask_ai)
            out << ask;
        out << middle << tail;
    } else {
        if (including_ask_ai)
            out << ask;
        out << middle << brainstorm << tail;
    }
    return out;
}

// "summary" gives "editor" whatever from says, while "chat" asked from "editor" gives "editor" and
// from "chat" gives "chat". An unknown type is treated like "from".
QString wm_AI::get_result_at_by_ai_type(const QString &ai_type, const QString &from) const
{
    const QString *at = find_value(m_aitype_result_at, ai_type);
    if (!at || *at == QLatin1String("from"))
        return from.isNull() ? QStringLiteral("") : from;
    return *at;
}

QString wm_AI::get_ai_type_by_feature_id(const QString &feature_id) const
{
    const QString *type = find_value(m_feature_id_aitype, feature_id);
    return type ? *type : QStringLiteral("");
}

// Searches by value, so if several features share a type the earliest row decides.
QString wm_AI::get_feature_id_by_ai_type(const QString &ai_type) const
{
    for (const auto &row : m_feature_id_aitype)
        if (row.second == ai_type)
            return row.first;
    return QStringLiteral("");
}

// An unknown type counts as not allowing empty input.
bool wm_AI::get_ai_type_allows_empty(const QString &ai_type) const
{
    const bool *allows = find_value(m_ai_type_allows_empty, ai_type);
    return allows && *allows;
}

QHash<QString, QStringList> wm_AI::get_ai_sub_menuitems() const
{
    return m_subitems;
}

// An id without a submenu gives an empty list.
QStringList wm_AI::get_ai_sub_menuitems(const QString &feature_id) const
{
    return m_subitems.value(feature_id);
}

// Drops one leading slash and then compares exactly, case included, whereas
// get_feature_id_by_command ignores case and expects the slash to be gone already.
bool wm_AI::is_command(const QString &text) const
{
    const QString bare = text.startsWith(u'/') ? text.mid(1) : text;
    return find_value(m_command_feature_id, bare) != nullptr;
}

QString wm_AI::get_feature_id_by_command(const QString &text) const
{
    const QString lower = text.toLower();
    for (const auto &row : m_command_feature_id)
        if (row.first.toLower() == lower)
            return row.second;
    return QStringLiteral("");
}

// Grouped actions are stored in three spellings. Skipping those with ": " or the full-width colon
// leaves the compact "Group:Action" as the one to show.
QString wm_AI::get_command_by_feature_id(const QString &feature_id) const
{
    for (const auto &row : m_command_feature_id)
        if (row.second == feature_id && !row.first.contains(QStringLiteral(": ")) &&
            !row.first.contains(QStringLiteral("：")))
            return row.first;
    return QStringLiteral("");
}

// Starts from an empty table, so titles from an earlier language do not linger. Two actions with
// the same title share one row, and the later one takes it.
void wm_AI::update_commands()
{
    m_command_feature_id.clear();
    auto enter = [this](const QString &command, const QString &feature_id) {
        // A title the strings lack must not become the empty command.
        if (!command.trimmed().isEmpty())
            set_value(m_command_feature_id, command, feature_id);
    };
    // These nine have commands without a group name, even "ai_shorten", "ai_expand" and
    // "ai_extend", which the menus place under "ai_adjust".
    for (const char *id : {"ai_outline", "ai_summary", "ai_fixspelling", "ai_brainstorm", "ai_review",
                           "chat_shendu", "ai_shorten", "ai_expand", "ai_extend"})
        enter(wm_localized(QString::fromLatin1(id)), QString::fromLatin1(id));
    const QList<QPair<QString, QStringList>> grouped{
        {QStringLiteral("ai_polish"), ids_with_prefix("ai_polish_")},
        {QStringLiteral("ai_changetone"), ids_with_prefix("ai_changestyle_")},
        {QStringLiteral("ai_translate"), ids_with_prefix("ai_translate_")},
    };
    for (const auto &[group, actions] : grouped) {
        const QString g = wm_localized(group);
        for (const QString &action : actions) {
            const QString a = wm_localized(action);
            // With the titles "Tone" and "Formal", the entries are "Tone:Formal", "Tone: Formal"
            // and the same with a full-width colon, so each way of typing it is found.
            enter(g + u':' + a, action);
            enter(g + QStringLiteral(": ") + a, action);
            enter(g + QStringLiteral("：") + a, action);
        }
    }
    updated_presets();
}

// Splits chat input into a feature, the command to show and the remaining input. Only the right
// end is trimmed, so a space before the slash makes the text an ordinary question.
QVariantMap wm_AI::check_ai_command(const QString &typed)
{
    // Comes before the lookups so that they see the current tables.
    reload_if_store_changed();
    const QString text = wm_StringUtils::trim_right(typed);
    auto result = [](const QString &feature_id, const QString &command_text, const QString &input_text) {
        return QVariantMap{{QStringLiteral("feature_id"), feature_id},
                           {QStringLiteral("command_text"), command_text},
                           {QStringLiteral("input_text"), input_text}};
    };
    // The fallback for text without a slash and for unknown commands: "/foo" becomes an "ask_ai"
    // question that keeps its slash.
    const QVariantMap question = result(QStringLiteral("ask_ai"), QStringLiteral(""), text);
    if (!text.startsWith(u'/'))
        return question;
    const QString rest = text.mid(1).toLower();
    const QString brainstorm = wm_localized(QStringLiteral("ai_brainstorm")).toLower();
    // Matched as a prefix because a topic may follow. With the title "Brainstorm", "/Brainstorm
    // Names" gives the command "/brainstorm" and the input "Brainstorm Names", in the typed case
    // and with the command word kept. The empty check matters because every string starts with "",
    // which would turn any slash text into a brainstorm.
    if (!brainstorm.isEmpty() && rest.startsWith(brainstorm))
        return result(QStringLiteral("ai_brainstorm"), u'/' + brainstorm, text.mid(1));
    // Other commands must match in full, so extra words after one make the text a question.
    const QString feature_id = get_feature_id_by_command(rest);
    if (feature_id.isEmpty())
        return question;
    // The stored spelling replaces the typed one: "/tone: formal" comes back as "/Tone:Formal",
    // with no input text.
    return result(feature_id, u'/' + get_command_by_feature_id(feature_id), QStringLiteral(""));
}
