// What an answer becomes before it is stored: refused answers replaced,
// mind-map node lists extracted, the text converted into the sheet dialect.
#include "ai/wm_ai.h"

#include "ai/wm_ai_import.h"
#include "platform/wm_localized.h"
#include "store/wm_string_utils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Phrases the server's model uses when it declines to answer.
const QStringList &refusal_phrases()
{
    static const QStringList phrases{
        QStringLiteral("作为一个人工智能语言模型"),
        QStringLiteral("我无法回答这个问题"),
        QStringLiteral("As an AI language model"),
        QStringLiteral("I cannot answer that question"),
    };
    return phrases;
}

QString no_result_item()
{
    // The dash makes the message a list item; ext_node_lines falls back to it when it can read no
    // list.
    return QStringLiteral("- ") + wm_localized(QStringLiteral("ai_no_result"));
}

// The texts of a JSON list, joined by line breaks; nullopt when the value
// is no list.
std::optional<QString> joined_items(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList lines;
    // Items are joined without a dash. An item that has no text form, such as an object, gives an
    // empty line, and an empty list gives an empty text rather than nullopt.
    for (const QJsonValue &v : value.toArray())
        lines << v.toVariant().toString();
    return lines.join(u'\n');
}

} // namespace

QVariantList wm_AI::process_cur_output_content(const QVariantList &messages, const QString &ai_type)
{
    QVariantList out = messages;
    // Searches from the end and converts only the newest assistant message: of user, assistant,
    // user, assistant just the last one changes.
    for (qsizetype i = out.size() - 1; i >= 0; --i) {
        const QVariantMap m = out.at(i).toMap();
        if (m.value(QStringLiteral("role")).toString() != QLatin1String("assistant"))
            continue;
        // The message is rebuilt from role and content, so other keys it had are not carried over.
        out[i] = QVariantMap{{QStringLiteral("role"), QStringLiteral("assistant")},
                             {QStringLiteral("content"),
                              process_output_text(m.value(QStringLiteral("content")).toString(), ai_type)}};
        break;
    }
    return out;
}

QString wm_AI::process_output_text(const QString &text, const QString &ai_type)
{
    // The refusal check runs first. For ext_node its replacement text is no JSON, so
    // ext_node_lines turns it into the no-result item.
    QString answer = check_ai_output_content(text);
    if (ai_type == QLatin1String("ext_node"))
        answer = ext_node_lines(answer);
    if (answer.isEmpty())
        return QStringLiteral("");
    wm_ImportAI importer;
    importer.init_with_text(answer, ai_type);
    // Captured by reference, so the result depends on import calling back before it returns. It
    // stays empty when there are no contents.
    QString converted = QStringLiteral("");
    importer.import([&converted](bool, bool, const QStringList &contents) {
        if (!contents.isEmpty())
            converted = contents.first();
    });
    return converted;
}

QString wm_AI::check_ai_output_content(const QString &text)
{
    if (text.isNull())
        return text;
    // The two codes must be the whole answer, while a phrase counts anywhere in it, with its exact
    // case.
    bool refused = text == QLatin1String("political_sensitivity") || text == QLatin1String("injection");
    for (const QString &phrase : refusal_phrases())
        refused = refused || text.contains(phrase);
    if (!refused)
        return text;
    return QStringLiteral("~~%1~~").arg(wm_localized(QStringLiteral("ai_no_result")));
}

QString wm_AI::ext_node_lines(const QString &answer)
{
    const QString results_key = QStringLiteral("newly-generated result items");
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(answer.toUtf8(), &err);
    if (err.error == QJsonParseError::NoError && doc.isObject()) {
        const QJsonObject obj = doc.object();
        const QJsonValue results = obj.value(results_key);
        // New items win when there are some; an absent or empty list falls back to "sub-items".
        if (results.isArray() && !results.toArray().isEmpty())
            return joined_items(results).value_or(no_result_item());
        return joined_items(obj.value(QStringLiteral("sub-items"))).value_or(no_result_item());
    }
    // The answer as a whole is no JSON object, perhaps because prose surrounds it. The list after
    // the quoted key is cut out and parsed alone: from '"newly-generated result items": ["a", "b"]
    // Done' the part ["a", "b"] gives two lines.
    const qsizetype at = answer.indexOf(u'"' + results_key + u'"');
    if (at < 0)
        return no_result_item();
    const qsizetype open = answer.indexOf(u'[', at);
    const qsizetype close = answer.indexOf(u']', at);
    if (open < 0 || close < 0 || close < open)
        return no_result_item();
    const QJsonDocument list = QJsonDocument::fromJson(answer.mid(open, close - open + 1).toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !list.isArray())
        return no_result_item();
    return joined_items(list.array()).value_or(no_result_item());
}
