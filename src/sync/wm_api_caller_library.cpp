// Folder and sheet endpoints, with the packing of sheet content.
#include "sync/wm_api_caller.h"

#include "store/wm_db_sync.h"
#include "store/wm_md5.h"
#include "store/wm_string_utils.h"
#include "sync/wm_api_caller_reply.h"
#include "sync/wm_json_writer.h"
#include "sync/wm_user_mgr.h"

using namespace wm_api_reply;

namespace {

// Builds the folder and sheet requests and turns their replies into the arguments of the caller's
// block. Sheet text leaves through packed_sheet and send_sheet, which compress it, wrap it and
// hold the finished body in m_prepared until a reply settles it. It comes back through
// fetch_sheet, which checks that the right sheet arrived, and open_sheet, which undoes the
// packing; get_sheet runs the two in that order. Sheet listings meet in get_sheets_of_listing,
// which sends short ones plain and longer ones packed. Where a block takes data, a success whose
// data has the wrong shape is passed on as a failure.
const QString kLocalId = QStringLiteral("local_id");

QString join_guids(const QStringList &guids)
{
    // Starts empty but not null, so an empty list gives "" rather than a null string.
    QString out = QStringLiteral("");
    for (const QString &g : guids) {
        // The comma depends on what has been written so far, not on the position: "A", "B" gives
        // "A,B", and an empty guid at the front adds no comma.
        if (!out.isEmpty())
            out += QLatin1Char(',');
        out += g;
    }
    return out;
}

QString pretty_json(const QVariantList &list)
{
    return QString::fromUtf8(wm_JsonWriter::pretty(list));
}

// The copy of a sheet dictionary that travels: "content" packed into the
// container ("zip_content", "zip_md5"). nullopt when it cannot be packed.
std::optional<QVariantMap> packed_sheet(const QVariantMap &sheet)
{
    // The order matters: the text is gzipped first and the result wrapped by zip_string, and
    // open_sheet takes the two layers off in reverse.
    const QString gz = wm_StringUtils::gzip_content(sheet.value(QStringLiteral("content")).toString());
    if (gz.isEmpty())
        return std::nullopt;
    const QString container = wm_APICaller::zip_string(gz);
    if (container.isEmpty())
        return std::nullopt;
    QVariantMap out = sheet;
    out.remove(QStringLiteral("content"));
    out.insert(QStringLiteral("zip_content"), container);
    // The digest covers the finished container, not the text, so it can be compared before
    // anything is unpacked, as open_sheet does for v2 sheets.
    out.insert(QStringLiteral("zip_md5"), wm_MD5::md5(container));
    return out;
}

// A reply that confirms an upload must name the sheet that was sent (or
// none, and then it is that one) and carry the content version it now has;
// anything else confirms nothing.
std::optional<QVariantMap> confirmed_sheet(const QVariant &data, const QString &guid)
{
    std::optional<QVariantMap> map = as_map(data);
    if (!map)
        return std::nullopt;
    // text_value turns a missing, null or non-text id into "", which counts as a reply that names
    // no sheet.
    const QString id = text_value(map->value(kLocalId));
    if (!id.isEmpty() && id != guid)
        return std::nullopt;
    // Only the key's presence is tested here; reading its value is left to the caller.
    if (!map->contains(QStringLiteral("content_usn")))
        return std::nullopt;
    // Fills in the id when the reply left it out, so the caller can rely on "local_id" being
    // there.
    map->insert(kLocalId, guid);
    return map;
}

// The guids of a batch's "error_arr": texts, or entries naming "local_id".
std::optional<QVariantList> guid_list(const QVariant &value)
{
    std::optional<QVariantList> list = as_list(value);
    if (!list)
        return std::nullopt;
    QVariantList out;
    for (const QVariant &v : *list) {
        // Maps are told apart first because text_value gives "" for a map, which would drop the
        // entry. For example, "A", {"local_id": "B"} and an empty text give "A" and "B".
        const QString id = v.typeId() == QMetaType::QVariantMap ? text_value(v.toMap().value(kLocalId))
                                                                : text_value(v);
        if (!id.isEmpty())
            out.append(id);
    }
    return out;
}

} // namespace

void wm_APICaller::get_directory(ListBlock complete_block)
{
    send(QStringLiteral("alldata/directory/locked"), std::nullopt, &wm_APICallerEngine::act, true, true,
         list_reply(complete_block));
}

void wm_APICaller::new_directory(const QVariantMap &group, ListBlock complete_block)
{
    send(QStringLiteral("directory"), group, &wm_APICallerEngine::act, true, true,
         list_reply(complete_block));
}

void wm_APICaller::batch_update_directories(
    const QVariantList &groups,
    std::function<void(bool ok, bool conflict, const std::optional<QVariantList> &)> complete_block)
{
    // The batch carries the highest "usn" among its folders: 3, 7 and 5 send "7". An empty batch,
    // or folders without the key, send "0".
    qint64 usn = 0;
    for (const QVariant &g : groups)
        usn = std::max(usn, int_value(g.toMap().value(QStringLiteral("usn"))));
    const QVariantMap fields{{QStringLiteral("data"), pretty_json(groups)},
                             {QStringLiteral("usn"), QString::number(usn)}};
    send(QStringLiteral("directory/batch"), fields, &wm_APICallerEngine::act, true, true,
         [complete_block](qint64 code, const QString &msg, const QVariant &data) {
             if (!complete_block)
                 return;
             // The list is read before the code is judged because a conflict passes it on too. A
             // success without a proper list falls to the last branch, and a conflict may arrive
             // with nullopt, so the caller must test the list even when conflict is true.
             const auto list = as_list_of_maps(data);
             if (is_success(code, msg) && list)
                 complete_block(true, false, list);
             else if (code == 400)
                 complete_block(false, true, list);
             else
                 complete_block(false, false, std::nullopt);
         });
}

void wm_APICaller::delete_groups(const QStringList &guids, ListBlock complete_block)
{
    send(QStringLiteral("directory/delete"), QVariantMap{{kLocalId, join_guids(guids)}}, &wm_APICallerEngine::act,
         true, true, list_reply(complete_block));
}

void wm_APICaller::empty_trash(ListBlock complete_block)
{
    send(QStringLiteral("rubbish/delete"), std::nullopt, &wm_APICallerEngine::act, true, true,
         list_reply(complete_block));
}

void wm_APICaller::get_sheets(const QVariantList &local_sheets, MapBlock complete_block)
{
    // No packed form exists at this point, so the empty gzip argument leaves the choice between
    // plain and packed to the size of the listing.
    get_sheets_of_listing(local_sheets.size(), wm_JsonWriter::pretty(local_sheets), QByteArray(),
                          std::move(complete_block));
}

void wm_APICaller::get_sheets_of_versions(const QList<QStringList> &version_rows, MapBlock complete_block)
{
    get_sheets_of_listing(version_rows.size(), wm_JsonWriter::pretty_sheet_versions(version_rows), QByteArray(),
                          std::move(complete_block));
}

// The common end of the listing requests. count decides the form and must be the number of entries
// in json; gzip, when not empty, must hold the same listing already packed, because json is then
// not looked at.
void wm_APICaller::get_sheets_of_listing(qsizetype count, const QByteArray &json, const QByteArray &gzip,
                                         MapBlock complete_block)
{
    // Both lists must be present and hold only maps, though either may be empty. Were a missing
    // "delete" read as an empty one, the caller could not tell a broken reply from one with
    // nothing to delete. Other keys of the reply are dropped.
    wm_APICompleteBlock reply = [complete_block](qint64 code, const QString &msg, const QVariant &data) {
        if (!complete_block)
            return;
        std::optional<QVariantMap> map = as_map(data);
        const auto article = map ? as_list_of_maps(map->value(QStringLiteral("article"))) : std::nullopt;
        const auto deleted = map ? as_list_of_maps(map->value(QStringLiteral("delete"))) : std::nullopt;
        if (!is_success(code, msg) || !article || !deleted) {
            complete_block(false, QVariantMap());
            return;
        }
        complete_block(
            true, QVariantMap{{QStringLiteral("article"), *article}, {QStringLiteral("delete"), *deleted}});
    };
    if (count >= 5 && !gzip.isEmpty()) {
        // The listing kept packed: the form is written as bytes at once. Of
        // the base64 alphabet only "+" is escaped in a form value, so a large
        // library's listing is not converted and scanned again on its way out.
        const QByteArray packed = gzip.toBase64();
        QByteArray form = QByteArrayLiteral("zip_data=");
        // Each "+" grows from one byte to the three of "%2B", hence two extra per "+". Six
        // characters with one "+" need eight bytes, and the loop then appends without growing the
        // buffer again.
        form.reserve(form.size() + packed.size() + 2 * packed.count('+'));
        for (const char c : packed) {
            if (c == '+')
                form += "%2B";
            else
                form += c;
        }
        send_body(QStringLiteral("alldata/article"), wm_PreparedUploads::Body{form, QString(), false},
                  &wm_APICallerEngine::act, std::move(reply));
        // reply has been moved into send_body, so the code below must not run and use it again.
        return;
    }
    QVariantMap fields;
    // Four entries go out as plain "data", five as "zip_data". A listing that fails to compress
    // still goes out, as "data", so the size alone does not tell which field is used.
    if (count < 5) {
        fields.insert(QStringLiteral("data"), QString::fromUtf8(json));
    } else {
        // The fastest level: a large library's list is mostly the same keys,
        // which any level packs about as small.
        const QString text = QString::fromUtf8(json);
        const QString zipped = wm_StringUtils::gzip_content(text, 1);
        if (zipped.isEmpty())
            fields.insert(QStringLiteral("data"), text);
        else
            fields.insert(QStringLiteral("zip_data"), zipped);
    }
    send(QStringLiteral("alldata/article"), fields, &wm_APICallerEngine::act, true, true, std::move(reply));
}

void wm_APICaller::get_sheet(const QString &guid, bool force_v1,
                             std::function<void(bool ok, const std::optional<QVariantMap> &sheet)> complete_block)
{
    // force_v1 skips the database, which otherwise says which version this sheet is to be fetched
    // with.
    const qint64 api_ver = force_v1 ? 1 : wm_DBSync::shared_db()->get_sheet_get_api_ver(guid);
    fetch_sheet(guid, api_ver, [complete_block](bool ok, const std::optional<ArrivedSheet> &arrived) {
        if (!complete_block)
            return;
        // Without a sheet, ok tells the two cases apart: true means the server no longer has it,
        // false that the fetch failed.
        if (!ok || !arrived) {
            complete_block(ok, std::nullopt);
            return;
        }
        std::optional<QVariantMap> sheet = open_sheet(*arrived);
        if (!sheet) {
            // The sheet arrived but its content could not be opened. The other fields are passed
            // on with an empty "content" and ok false; the caller must check ok first, since that
            // "" is not the sheet's text.
            QVariantMap empty = arrived->sheet;
            empty.insert(QStringLiteral("content"), QStringLiteral(""));
            complete_block(false, empty);
            return;
        }
        complete_block(true, sheet);
    });
}

void wm_APICaller::fetch_sheet(const QString &guid, qint64 api_ver,
                               std::function<void(bool ok, const std::optional<ArrivedSheet> &arrived)> arrived_block)
{
    const bool v2 = api_ver == 2;
    // Taken once, when the request is made, and carried to the reply. The v2 path is built from
    // this user and unzip_string_for_user later needs the same one, even if another user has
    // signed in by then.
    const QString user_id = wm_UserMgr::shared_mgr()->user_id();
    auto done = [arrived_block, guid, v2, user_id](qint64 code, const QString &msg, const QVariant &data) {
        if (!arrived_block)
            return;
        // The server no longer holds the sheet.
        if (code == 404) {
            arrived_block(true, std::nullopt);
            return;
        }
        // A v2 reply may also pass with code 0, whatever its message; a v1 reply needs the usual
        // success. Either way the data must be a map.
        const bool accepted = (is_success(code, msg) || (v2 && code == 0)) && data.isValid();
        std::optional<QVariantMap> sheet = accepted ? as_map(data) : std::nullopt;
        if (!sheet) {
            arrived_block(false, std::nullopt);
            return;
        }
        const QString id = text_value(sheet->value(kLocalId));
        // A reply that names another sheet is a failure, otherwise its text would be stored under
        // this guid. One that names none is taken as the requested sheet and given its id below.
        if (!id.isEmpty() && id != guid) {
            arrived_block(false, std::nullopt);
            return;
        }
        sheet->insert(kLocalId, guid);
        arrived_block(true, ArrivedSheet{std::move(*sheet), v2, user_id});
    };
    if (v2) {
        send(path_encode(user_id) + QLatin1Char('-') + path_encode(guid) + QStringLiteral(".json"), std::nullopt,
             &wm_APICallerEngine::getsheet_act, true, true, done);
    } else {
        send(QStringLiteral("article/") + path_encode(guid), std::nullopt, &wm_APICallerEngine::act, true, true,
             done);
    }
}

// Takes its argument by value so it can add "content" in place and move the map out, leaving the
// caller's copy as it was; get_sheet relies on that when opening fails.
std::optional<QVariantMap> wm_APICaller::open_sheet(ArrivedSheet arrived)
{
    QVariantMap &sheet = arrived.sheet;
    const QVariant zip = sheet.value(QStringLiteral("zip_content"));
    const QVariant plain = sheet.value(QStringLiteral("plain_content"));
    std::optional<QString> content;
    // A non-empty "zip_content" wins over "plain_content", and if it cannot be opened there is no
    // falling back to the plain text. An empty "plain_content" is a real, empty sheet, since the
    // optional then holds "".
    if (zip.typeId() == QMetaType::QString && !zip.toString().isEmpty()) {
        const QString container = zip.toString();
        // A v1 container is gunzipped directly; a v2 one must match its digest, then be unwrapped
        // for its user, and only then gunzipped. A failure at any step leaves content unset.
        if (!arrived.v2) {
            content = wm_StringUtils::gunzip_content_checked(container);
        } else {
            // A stored object is only opened when it matches its digest;
            // one without a digest is not trusted.
            const QString md5 = text_value(sheet.value(QStringLiteral("zip_md5")));
            if (!md5.isEmpty() && md5 == wm_MD5::md5(container)) {
                if (auto inner = unzip_string_for_user(container, arrived.user_id))
                    content = wm_StringUtils::gunzip_content_checked(*inner);
            }
        }
    } else if (plain.typeId() == QMetaType::QString) {
        content = plain.toString();
    }
    // A content that did not arrive whole is a failure, never an empty
    // sheet: the caller would store "" over the sheet's text.
    if (!content)
        return std::nullopt;
    sheet.insert(QStringLiteral("content"), *content);
    // sheet is a reference into arrived, so without the move the whole map would be copied.
    return std::move(sheet);
}

void wm_APICaller::batch_update_sheets(const QVariantList &sheets, MapBlock complete_block)
{
    send(QStringLiteral("article/batch"), QVariantMap{{QStringLiteral("data"), pretty_json(sheets)}},
         &wm_APICallerEngine::act, true, true,
         [complete_block](qint64 code, const QString &msg, const QVariant &data) {
             if (!complete_block)
                 return;
             std::optional<QVariantMap> map = as_map(data);
             const auto success = map ? as_list_of_maps(map->value(QStringLiteral("success_arr"))) : std::nullopt;
             const auto errors = map ? guid_list(map->value(QStringLiteral("error_arr"))) : std::nullopt;
             // Both arrays must be there, even if empty. When one is missing the whole batch
             // counts as failed, since nothing would tell which sheets were stored.
             if (!is_success(code, msg) || !success || !errors) {
                 complete_block(false, QVariantMap());
                 return;
             }
             complete_block(true, QVariantMap{{QStringLiteral("success_arr"), *success},
                                              {QStringLiteral("error_arr"), *errors}});
         });
}

void wm_APICaller::send_sheet(wm_PreparedUploads::Kind kind, const QString &act, const QVariantMap &sheet,
                              void (wm_APICallerEngine::*how)(), UploadBlock complete_block)
{
    const QString guid = text_value(sheet.value(kLocalId));
    // m_prepared is given the kind, user and sheet along with the function that builds the body,
    // so compressing and composing happen only when it calls that function.
    const std::optional<wm_PreparedUploads::Body> body = m_prepared.body(
        kind, wm_UserMgr::shared_mgr()->user_id(), sheet, [&]() -> std::optional<wm_PreparedUploads::Body> {
            std::optional<QVariantMap> fields = packed_sheet(sheet);
            // Content updates travel as one JSON text under "raw#"; new sheets keep their separate
            // fields. An empty JSON text means the conversion failed, and nothing is sent.
            if (fields && kind == wm_PreparedUploads::Kind::content) {
                const QString json = wm_StringUtils::json_str_from_dict(*fields);
                fields = json.isEmpty() ? std::nullopt
                                        : std::optional<QVariantMap>({{QStringLiteral("raw#"), json}});
            }
            if (!fields)
                return std::nullopt;
            // The body exactly as a request with these fields composes it.
            const auto composed = wm_APICallerEngine::init_with_act(act, QString(), *fields, {}, false);
            return wm_PreparedUploads::Body{composed->post_data(), composed->content_type(), composed->raw()};
        });
    if (!body) {
        // Packing failed, so no request is made. The block is called before this method returns,
        // with every flag false: neither a conflict nor an offline failure.
        if (complete_block)
            complete_block(false, false, false, QVariantMap(), false);
        return;
    }
    // The reply: confirmed, refused as a conflict (code 400 with the server's
    // sheet) or too big (HTTP 413). Any of them ends the kept body's use.
    send_body(act, *body, how,
              [this, kind, guid, complete_block](qint64 code, const QString &msg, const QVariant &data) {
                  // The outcomes exclude each other in this order. Code 400 with a map is a
                  // conflict, but 400 without one sets no flag; a success that confirmed_sheet
                  // turns down also ends as a plain failure.
                  const auto reply = confirmed_sheet(data, guid);
                  const bool ok = is_success(code, msg) && reply;
                  const bool conflict = !ok && code == 400 && as_map(data);
                  const bool too_big = !ok && !conflict && code == -413;
                  // After other failures, such as being offline, the body is not forgotten,
                  // because the sheet still has to be sent.
                  if (ok || conflict || too_big)
                      m_prepared.forget(kind, guid);
                  if (!complete_block)
                      return;
                  if (ok)
                      complete_block(true, false, false, *reply, false);
                  else if (conflict)
                      complete_block(false, true, false, *as_map(data), false);
                  else
                      complete_block(false, false, too_big, QVariantMap(), is_offline(code));
              });
}

void wm_APICaller::new_sheet(const QVariantMap &sheet, UploadBlock complete_block)
{
    // The kind given here must match the sender: it selects separate fields or a single JSON text
    // in send_sheet, and it is also part of what forget is called with.
    send_sheet(wm_PreparedUploads::Kind::new_sheet, QStringLiteral("article"), sheet,
               &wm_APICallerEngine::act_v2, std::move(complete_block));
}

void wm_APICaller::update_sheet(const QVariantMap &sheet, UploadBlock complete_block)
{
    send_sheet(wm_PreparedUploads::Kind::content, QString(), sheet, &wm_APICallerEngine::updatesheet_act,
               std::move(complete_block));
}

void wm_APICaller::delete_sheets(const QStringList &guids, OkBlock complete_block)
{
    // The guids go as one comma-separated text and the reply's data is ignored, so the caller
    // learns only whether the request as a whole succeeded.
    send(QStringLiteral("article/delete"), QVariantMap{{kLocalId, join_guids(guids)}}, &wm_APICallerEngine::act,
         true, true, [complete_block](qint64 code, const QString &msg, const QVariant &) {
             if (complete_block)
                 complete_block(is_success(code, msg));
         });
}
