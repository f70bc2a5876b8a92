// The user's own AI actions (presets, fetched with the account) and the
// recently used built-in actions that the chat offers as quick buttons.
#include "ai/wm_ai.h"

#include "platform/wm_dispatch.h"
#include "store/wm_db_info.h"
#include "store/wm_string_utils.h"

namespace {

const QString k_preset_key = QStringLiteral("ai_preset");
const QString k_history_key = QStringLiteral("ai_history");

std::shared_ptr<wm_DBInfo> info_db()
{
    return wm_DBInfo::shared_db_if_open();
}

// A preset field as text; absent or not a text: null.
QString preset_text(const QVariantMap &preset, const char *key)
{
    const QVariant v = preset.value(QString::fromLatin1(key));
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

// Whether what was loaded from `from` must be read again from db.
bool loaded_elsewhere(const std::weak_ptr<void> &from, const std::shared_ptr<wm_DBInfo> &db)
{
    return db && from.lock().get() != static_cast<void *>(db.get());
}

} // namespace

void wm_AI::reload_if_store_changed()
{
    const auto db = info_db();
    if (loaded_elsewhere(m_presets_from, db))
        updated_presets();
    if (loaded_elsewhere(m_history_from, db))
        load_history();
}

void wm_AI::updated_presets()
{
    const auto db = info_db();
    enter_presets(db ? db->load_info_array(k_preset_key) : QVariant(), db);
}

void wm_AI::stored_presets_changed(const QVariantList &presets)
{
    // Entered as the sync got them: read back from the store on the GUI
    // thread, they waited there behind an import's writes for seconds.
    wm_Dispatch::main_async([presets] { shared_ai()->enter_presets(presets, info_db()); });
}

void wm_AI::enter_presets(const QVariant &stored, const std::shared_ptr<wm_DBInfo> &db)
{
    // The rows the presets loaded before entered go first: left in place,
    // they would count as built-ins and turn every preset away.
    QStringList previous;
    for (const QVariant &p : std::as_const(m_presets))
        previous << preset_text(p.toMap(), "ai_type");
    const auto keyed_by_previous = [&previous](const auto &row) { return previous.contains(row.first); };
    m_aitype_result_at.removeIf(keyed_by_previous);
    m_feature_id_aitype.removeIf(keyed_by_previous);
    m_ai_type_allows_empty.removeIf(keyed_by_previous);
    m_command_feature_id.removeIf([&previous](const auto &row) { return previous.contains(row.second); });
    m_presets.clear();
    m_presets_from = db;
    const QStringList builtin_types = [this] {
        QStringList types;
        for (const auto &row : m_feature_id_aitype)
            types << row.second;
        return types;
    }();
    const QStringList builtin_ids = builtin_feature_ids() + QStringList{QStringLiteral("ask_ai")};
    for (const QVariant &entry : stored.toList()) {
        const QVariantMap preset = entry.toMap();
        const QString type = preset_text(preset, "ai_type");
        const QString text = preset_text(preset, "text");
        const QString command = preset_text(preset, "command");
        if (type.isEmpty() || text.isEmpty() || command.isEmpty())
            continue;
        // An account's preset cannot take over a built-in action: it would
        // send its answers elsewhere or hijack the action's command.
        if (builtin_types.contains(type) || builtin_ids.contains(type) || m_subitems.contains(type))
            continue;
        bool command_taken = false;
        for (const auto &row : m_command_feature_id)
            if (row.first.toLower() == command.toLower() && row.second != type)
                command_taken = true;
        if (command_taken)
            continue;
        m_presets.append(preset);
        m_aitype_result_at.append({type, QStringLiteral("chat")});
        m_feature_id_aitype.append({type, type});
        m_command_feature_id.append({command, type});
        m_ai_type_allows_empty.append({type, preset.value(QStringLiteral("for_empty")).toBool()});
    }
}

QVariantList wm_AI::load_presets(bool for_empty)
{
    reload_if_store_changed();
    QVariantList out;
    for (const QVariant &p : m_presets)
        if (p.toMap().value(QStringLiteral("for_empty")).toBool() == for_empty)
            out.append(p);
    return out;
}

void wm_AI::load_history()
{
    m_history.clear();
    const auto db = info_db();
    m_history_from = db;
    const QString text = db ? db->load_info(k_history_key) : QString();
    if (text.isEmpty())
        return;
    for (const QVariant &v : wm_StringUtils::array_from_json_str(text).value_or(QVariantList())) {
        if (v.typeId() != QMetaType::QString)
            continue;
        const QString id = v.toString();
        if (!id.isEmpty() && id != QLatin1String("ask_ai"))
            m_history.append(id);
    }
}

QStringList wm_AI::get_history()
{
    reload_if_store_changed();
    return m_history;
}

void wm_AI::update_history(const QString &feature_id)
{
    reload_if_store_changed();
    if (!builtin_feature_ids().contains(feature_id))
        return;
    if (!m_history.isEmpty() && m_history.first() == feature_id)
        return;
    m_history.removeAll(feature_id);
    m_history.prepend(feature_id);
    if (const auto db = info_db())
        db->save_info(wm_StringUtils::json_str_from_array(QVariant(m_history).toList()), k_history_key);
}
