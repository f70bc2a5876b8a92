/*
 * Checks how wm_LaunchArgs turns a command line into one request, and how that request travels as
 * a one-line message. parse resolves paths and refuses bad combinations, to_message writes the
 * result, and from_message checks it again on arrival. Both directions report a refusal in the
 * same way, as the error kind with a reason in error.
 */
#include "app/wm_launch_args.h"

#include <gtest/gtest.h>

using Kind = wm_LaunchArgs::Kind;

namespace {

// Gives failures a readable name in place of a number. A value outside the enum ends as "?".
const char *kind_name(Kind k)
{
    switch (k) {
    case Kind::reopen: return "reopen";
    case Kind::open_files: return "open_files";
    case Kind::new_sheet: return "new_sheet";
    case Kind::dock_new_sheet: return "dock_new_sheet";
    case Kind::help: return "help";
    case Kind::error: return "error";
    }
    return "?";
}

} // namespace

// What a command line asks for; relative paths are taken from the start's
// folder, file URLs become paths, anything unknown is refused with a reason.
TEST(LaunchArgs, CommandLines)
{
    // "../b.txt" started in /home/u gives /home/b.txt. "--content=C=D" is split at its first "=",
    // so the value is "C=D". An option takes the next argument whatever it looks like, so "--title
    // --content" makes "--content" the title, and after "--" even "--title" is a file.
    const struct
    {
        QStringList args;
        Kind kind;
        QStringList files;
        QString title, content;
    } cases[] = {
        {{}, Kind::reopen, {}, {}, {}},
        {{"a.md"}, Kind::open_files, {"/home/u/a.md"}, {}, {}},
        {{"../b.txt", "/x/c.lumra"}, Kind::open_files, {"/home/b.txt", "/x/c.lumra"}, {}, {}},
        {{"file:///x/d%20e.md"}, Kind::open_files, {"/x/d e.md"}, {}, {}},
        {{"--", "--title"}, Kind::open_files, {"/home/u/--title"}, {}, {}},
        {{"--new-sheet"}, Kind::new_sheet, {}, {}, {}},
        {{"--new-sheet", "--title", "T", "--content", "C"}, Kind::new_sheet, {}, "T", "C"},
        {{"--content=C=D", "--new-sheet", "--title="}, Kind::new_sheet, {}, "", "C=D"},
        {{"--new-sheet", "--title", "--content"}, Kind::new_sheet, {}, "--content", {}},
        {{"--dock-new-sheet"}, Kind::dock_new_sheet, {}, {}, {}},
        {{"--dock-new-sheet", "--title", "T"}, Kind::error, {}, {}, {}},
        {{"-h"}, Kind::help, {}, {}, {}},
        {{"--bogus"}, Kind::error, {}, {}, {}},
        {{"--title", "T"}, Kind::error, {}, {}, {}},
        {{"--new-sheet", "--title"}, Kind::error, {}, {}, {}},
        {{"--new-sheet", "--title", "a", "--title", "b"}, Kind::error, {}, {}, {}},
        {{"--new-sheet", "a.md"}, Kind::error, {}, {}, {}},
        {{"https://example.org/x"}, Kind::error, {}, {}, {}},
    };
    // The fields are compared for refused rows too: with two titles given, the result is an error
    // with an empty title, not "a".
    for (const auto &c : cases) {
        const wm_LaunchArgs a = wm_LaunchArgs::parse(c.args, "/home/u");
        const std::string where = c.args.join(' ').toStdString();
        EXPECT_STREQ(kind_name(c.kind), kind_name(a.kind)) << where;
        EXPECT_EQ(c.files, a.files) << where;
        EXPECT_EQ(c.title, a.title) << where;
        EXPECT_EQ(c.content, a.content) << where;
        EXPECT_EQ(c.kind == Kind::error, !a.error.isEmpty()) << where;
    }
}

// A request survives the way to the running instance; what arrives from
// the socket is checked before anything acts on it.
TEST(LaunchArgs, MessagesRoundTripAndMalformedOnesAreRefused)
{
    for (const QStringList &args : {QStringList{}, QStringList{"/a/b.md", "/c d/e.txt"}, QStringList{"--dock-new-sheet"},
                                    QStringList{"--new-sheet", "--title", "Ti\ntle", "--content", "\"quoted\"\n\n"}}) {
        const wm_LaunchArgs sent = wm_LaunchArgs::parse(args, "/");
        const QByteArray line = sent.to_message();
        // The title holds a line break and the content two, so they have to be escaped for the
        // message to stay on one line.
        EXPECT_EQ(1, line.count('\n')) << line.toStdString();
        const wm_LaunchArgs got = wm_LaunchArgs::from_message(line);
        EXPECT_STREQ(kind_name(sent.kind), kind_name(got.kind));
        EXPECT_EQ(sent.files, got.files);
        EXPECT_EQ(sent.title, got.title);
        EXPECT_EQ(sent.content, got.content);
    }
    // Valid JSON is not enough: the request must be a known one, files a list of absolute paths,
    // and the title a string.
    const char *malformed[] = {
        "", "not json", "[1,2]", "{}", R"({"request":"format_disk"})", R"({"request":"open","files":"/a"})",
        R"({"request":"open","files":["relative.md"]})", R"({"request":"open","files":[1]})",
        R"({"request":"new_sheet","title":5})",
    };
    for (const char *m : malformed) {
        const wm_LaunchArgs got = wm_LaunchArgs::from_message(m);
        EXPECT_STREQ("error", kind_name(got.kind)) << m;
        EXPECT_TRUE(got.error.startsWith("malformed request")) << m;
    }
}
